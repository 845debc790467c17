/*
 * Makes and checks expiring keys that each stand for one download. make() puts an expiry in front
 * of an HMAC and encodes both as text; opens() decodes that text, checks the expiry, computes the
 * HMAC again and compares. No record of a made key is kept, so both must feed authenticationOf()
 * the same bytes. sharePathOf() and archiveNamed() help by turning different spellings of one
 * request into one text.
 */
#include "http/download_keys.hpp"

#include <algorithm>
#include <set>

#include "base/base64.hpp"
#include "base/file_access.hpp"
#include "base/message_authentication.hpp"
#include "base/secure_random.hpp"

namespace tessaline::http {
namespace {

constexpr auto keyLife = std::chrono::hours(24);
constexpr std::size_t expiryBytes = 4;
// Four bytes of expiry and the 32 of the HMAC, in URL-safe Base64 without padding.
constexpr std::size_t keyTextLength = (expiryBytes + 32) / 3 * 4;

void appendNumber(std::string& out, std::uint32_t number) {
    // Highest byte first, the order in which opens() reads the expiry back: 3600 (0x0E10) becomes
    // 00 00 0E 10.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((number >> shift) & 0xFF);
}

// Each field with its length before it, so that no two different lists of fields read alike.
void appendField(std::string& out, std::string_view field) {
    appendNumber(out, static_cast<std::uint32_t>(field.size()));
    out += field;
}

std::uint32_t secondsOf(DownloadKeys::Clock::time_point when) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return static_cast<std::uint32_t>(std::clamp<long long>(seconds, 0, 0xFFFFFFFFLL));
}

}  // namespace

DownloadKeys::DownloadKeys(std::function<Clock::time_point()> now) : now_(std::move(now)) { fillSecureRandom(secret_); }

std::array<unsigned char, 32> DownloadKeys::authenticationOf(KeyScope scope, std::string_view what, std::uint32_t expiry,
                                                             const AccessSettings& access) const {
    // Scope and expiry have a fixed width, so they need no length before them. Username and
    // password are part of the message: changing either voids the keys made before.
    std::string message = "download key";
    message += static_cast<char>(scope);
    appendField(message, what);
    appendNumber(message, expiry);
    appendField(message, access.username);
    appendField(message, access.password);
    return hmacSha256(secret_, message);
}

std::string DownloadKeys::make(KeyScope scope, std::string_view what, const AccessSettings& access) const {
    // The end of the hour after the next 23: the same for every key of this hour.
    constexpr std::uint32_t hour = 3600;
    const std::uint32_t now = secondsOf(now_());
    // At now = 7300 the hour ends at 10800, and 23 hours more give 93600, which is 86300 seconds
    // ahead. At now = 7200 it is the full 86400, so opens() must still take a distance equal to
    // the key life.
    const std::uint32_t expiry = (now / hour + 1) * hour + static_cast<std::uint32_t>((keyLife - std::chrono::hours(1)).count() * hour);
    std::string bytes;
    appendNumber(bytes, expiry);
    const auto mac = authenticationOf(scope, what, expiry, access);
    bytes.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return base64Encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), Base64Alphabet::urlSafe);
}

bool DownloadKeys::opens(std::string_view key, KeyScope scope, std::string_view what, const AccessSettings& access) const {
    if (key.size() != keyTextLength) return false;
    const auto bytes = base64Decode(key, Base64Alphabet::urlSafe);
    if (!bytes || bytes->size() != expiryBytes + 32) return false;
    std::uint32_t expiry = 0;
    for (std::size_t i = 0; i < expiryBytes; ++i) expiry = (expiry << 8) | static_cast<unsigned char>((*bytes)[i]);
    // An expired key has to be ruled out before the subtraction, which is unsigned and would wrap
    // to a huge number.
    const std::uint32_t now = secondsOf(now_());
    // An expiry further off than a key's life was not made by this clock: a clock set back.
    if (expiry <= now || expiry - now > static_cast<std::uint32_t>(std::chrono::seconds(keyLife).count())) return false;
    const auto mac = authenticationOf(scope, what, expiry, access);
    return equalInConstantTime(mac, std::span(reinterpret_cast<const unsigned char*>(bytes->data()) + expiryBytes, 32));
}

// "/a//b/" gives "a/b". "" and "/" give an empty path, which is not the nullopt of a refused name.
std::optional<std::string> sharePathOf(std::string_view text) {
    std::string path;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        if (name.empty()) continue;
        if (!isPlainEntryName(name)) return std::nullopt;
        if (!path.empty()) path += '/';
        path += name;
    }
    return path;
}

std::optional<std::string> archiveNamed(std::string_view folder, const std::vector<std::string>& names, bool named) {
    auto what = sharePathOf(folder);
    if (!what) return std::nullopt;
    std::string text;
    appendField(text, *what);
    if (!named) return text + "whole";
    text += "names";
    // The set sorts the names and drops repeats, so b, a, b is written as a, b. An empty list with
    // `named` true still ends in "names" and differs from the whole folder.
    for (const std::string& name : std::set<std::string>(names.begin(), names.end())) appendField(text, name);
    return text;
}

}  // namespace tessaline::http
