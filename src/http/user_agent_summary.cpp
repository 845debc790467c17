#include "http/user_agent_summary.hpp"

#include <utility>
#include <vector>

#include "base/ascii_case.hpp"

namespace tessaline::http {
namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view deviceOf(std::string_view ua) {
    if (has(ua, "iphone")) return "iPhone";
    if (has(ua, "ipad")) return "iPad";
    if (has(ua, "android")) return has(ua, "mobile") ? "Android phone" : "Android tablet";
    if (has(ua, "cros ")) return "Chromebook";
    if (has(ua, "windows")) return "Windows PC";
    if (has(ua, "macintosh") || has(ua, "mac os x")) return "Mac";
    if (has(ua, "linux") || has(ua, "x11")) return "Linux PC";
    return {};
}

// Browsers that carry another's name come first: Edge and Opera say "Chrome", Chrome says "Safari".
std::string_view browserOf(std::string_view ua) {
    static const std::vector<std::pair<std::string_view, std::string_view>> browsers = {
        {"edg/", "Edge"},        {"edga/", "Edge"},     {"edgios/", "Edge"},  {"edge/", "Edge"},  {"opr/", "Opera"},     {"samsungbrowser", "Samsung Internet"},
        {"firefox/", "Firefox"}, {"fxios", "Firefox"},  {"crios", "Chrome"},
        {"chrome/", "Chrome"},   {"chromium", "Chrome"}, {"safari/", "Safari"},
    };
    for (const auto& [mark, name] : browsers)
        if (has(ua, mark)) return name;
    return {};
}

// Programs that are no browser, by the first word of their header.
std::string_view programOf(std::string_view ua) {
    static const std::vector<std::pair<std::string_view, std::string_view>> programs = {
        {"curl/", "curl"},        {"wget/", "Wget"},      {"python", "Python"}, {"go-http-client", "Go program"},
        {"okhttp", "Android app"}, {"rclone", "rclone"},   {"lftp", "lftp"},     {"java", "Java program"},
        {"node", "Node.js program"}, {"microsoft-webdav", "Windows Explorer"},
    };
    for (const auto& [mark, name] : programs)
        if (ua.starts_with(mark)) return name;
    // PowerShell says "Mozilla/5.0 (Windows NT ...) PowerShell/7.4".
    if (has(ua, "powershell/")) return "PowerShell";
    return {};
}

}  // namespace

std::string summarizeUserAgent(std::string_view userAgent) {
    // Only the start is read: a real header says all of this in its first few hundred bytes.
    const std::string ua = toLowerAscii(userAgent.substr(0, 512));
    if (const auto program = programOf(ua); !program.empty()) return std::string(program);
    const auto device = deviceOf(ua);
    const auto browser = browserOf(ua);
    if (!device.empty() && !browser.empty()) return std::string(device) + ", " + std::string(browser);
    if (!device.empty()) return std::string(device);
    if (!browser.empty()) return std::string(browser);
    return ua.empty() ? "no browser named" : "unknown browser";
}

}  // namespace tessaline::http
