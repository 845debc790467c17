#include "app/headless_app.hpp"
#include "app/thumbnails.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "app/shared_folder.hpp"
#ifdef TESSALINE_HAVE_QRCODEGEN
#include "app/terminal_qr.hpp"
#endif
#include "core/home_screen_state.hpp"
#include "core/links.hpp"
#include "core/settings.hpp"
#include "os/single_instance.hpp"

#ifdef _WIN32
#include "app/windows_console.hpp"
#else
#include <unistd.h>
#endif

namespace tessaline {
namespace {

namespace asio = boost::asio;

// Shows the sharing state on the terminal: every log entry as a line, and the links once the
// servers run. Lines are flushed in batches so a burst of requests costs few writes.
class TerminalView : public HomeScreenObserver {
public:
    // `firstStartFailed` is called once when the first start cannot listen (HTTP or FTP), so that
    // a script or a service manager learns it from the exit code.
    TerminalView(asio::io_context& io, const HomeScreenState& state, std::function<void()> firstStartFailed)
        : state_(state), flushTimer_(io), firstStartFailed_(std::move(firstStartFailed)) {}

    void logAppended(const LogEntry& entry) override {
        std::cout << formatForConsole(entry) << '\n';
        // The FTP server reports its start after the HTTP server's: then the first start is over.
        if (entry.level == LogLevel::success && entry.message.starts_with("Server started on port "))
            watchingFirstStart_ = false;
        scheduleFlush();
    }

    void stateChanged() override {
        const HomeScreenSnapshot shown = state_.snapshot();
        // The links are shown once the HTTP server listens, with the port it really got.
        if (!shown.httpListening || shown.httpLink == shownHttpLink_) return;
        shownHttpLink_ = shown.httpLink;
        if (shownHttpLink_.empty()) return;
        std::cout << "HTTP link: " << shownHttpLink_ << '\n' << qrCode(shown.httpLink);
        // The FTP link's password never goes to the terminal as text.
        std::cout << "FTP link: " << maskLinkPassword(shown.ftpLink) << '\n' << qrCode(shown.ftpLink);
        // The first address is the links' own.
        for (std::size_t i = 1; i < shown.addresses.size(); ++i)
            std::cout << "Also reachable at " << shown.addresses[i].address << " (" << shown.addresses[i].label << ")\n";
        const SharingConfig& served = shown.running ? *shown.running : shown.config;
        if (served.allowAnonymous) {
            std::cout << "Anyone on the network can open it: anonymous access is on.\n";
        } else {
            std::cout << "User name: " << served.username << "; password: "
                      << (std::getenv("TESSALINE_PASSWORD") ? std::string("the one in TESSALINE_PASSWORD")
                                                            : "see " + settingsFilePath().value_or("the settings file"))
                      << '\n';
        }
        scheduleFlush();
    }

    void notify(const std::string& text, NotificationKind kind) override {
        std::cout << text << '\n';
        scheduleFlush();
        const bool startFailed = text.starts_with("Server start failed: ") || text.starts_with("FTP Server error: ");
        if (!watchingFirstStart_ || kind != NotificationKind::error || !startFailed) return;
        watchingFirstStart_ = false;
        // Without a network the program waits for one, as the window does.
        if (text != "Server start failed: Could not determine local IP address" && firstStartFailed_) firstStartFailed_();
    }

    // A text from a page, as a block between two marked lines, each of its lines after "| ": no
    // line of the text can pass for a marked line.
    void textReceived(const ReceivedText& received) override {
        std::string block = "| ";
        for (const char c : terminalSafe(received.text)) {
            block += c;
            if (c == '\n') block += "| ";
        }
        std::cout << "--- Text from " << received.address << " at " << formatClockLocal(received.received) << " ---\n"
                  << block << "\n--- End of text ---\n";
        scheduleFlush();
    }

private:
    // Control characters other than tabs and line breaks (escape sequences could move the cursor,
    // recolour or retitle the terminal) and the bidirectional embeddings, overrides and isolates
    // (which reorder what follows them on the line) are shown as U+FFFD.
    static std::string terminalSafe(const std::string& text) {
        std::string shown;
        shown.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // a Windows line break
            const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
            // U+202A..U+202E (E2 80 AA..AE) and U+2066..U+2069 (E2 81 A6..A9)
            const bool bidi = c == 0xE2 && ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                                            (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9));
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1 || bidi) {
                shown += "\xEF\xBF\xBD";
                if (c1) ++i;
                if (bidi) i += 2;
            } else {
                shown += static_cast<char>(c);
            }
        }
        return shown;
    }

    static std::string qrCode(const std::string& link) {
#ifdef TESSALINE_HAVE_QRCODEGEN
        return renderTerminalQr(link, terminalTakesColours());
#else
        (void)link;
        return {};
#endif
    }

    static bool terminalTakesColours() {
#ifdef _WIN32
        return consoleTakesColours();
#else
        return ::isatty(STDOUT_FILENO) != 0;
#endif
    }

    void scheduleFlush() {
        if (flushPending_) return;
        flushPending_ = true;
        flushTimer_.expires_after(std::chrono::milliseconds(20));
        flushTimer_.async_wait([this](const boost::system::error_code&) {
            flushPending_ = false;
            std::cout.flush();
        });
    }

    const HomeScreenState& state_;
    asio::steady_timer flushTimer_;
    bool flushPending_ = false;
    std::string shownHttpLink_;
    std::function<void()> firstStartFailed_;
    bool watchingFirstStart_ = true;
};

}  // namespace

int runHeadless(const CommandLine& commandLine) {
    // The loop outlives everything below that has sockets on it.
    asio::io_context appLoop(1);
    const auto instance = os::SingleInstance::create();
    if (!instance->claim()) {
        // Another instance runs: it takes over the folder, and this launch is done.
        if (commandLine.folder) instance->sendToExistingInstance(absoluteFolder(*commandLine.folder));
        return 0;
    }

    const std::optional<std::string> folder =
        commandLine.folder ? std::optional(absoluteFolder(*commandLine.folder)) : profileFolder();
    // A folder that cannot be shared is an error to the one who typed it, not a running server.
    if (folder) {
        if (const auto refusal = sharedDirectoryRefusal(*folder)) {
            std::cout << "Server start failed: " << *refusal << std::endl;
            return 1;
        }
    }

    SharingConfig config = initialConfig(commandLine, loadDefaultPassword());
    for (std::string& name : loadAllowedHosts()) config.allowedHosts.push_back(std::move(name));
    config.sharedDirectory = folder;
    HomeScreenState state(appLoop, std::move(config));
    provideThumbnails(commandLine, state);
    int exitCode = 0;
    TerminalView view(appLoop, state, [&] {
        exitCode = 1;
        state.stopServers([&appLoop] { appLoop.stop(); });
    });
    state.setObserver(&view);

    asio::signal_set signals(appLoop, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (ec) return;
        state.stopServers([&appLoop] { appLoop.stop(); });
    });

    if (const auto why = instance->listen(appLoop, [&state](std::string path) { state.receivePath(std::move(path)); }))
        state.addLog("Cannot receive folders from later launches: " + *why, LogLevel::error);
    state.startServers();
    appLoop.run();
    state.setObserver(nullptr);
    std::cout.flush();
    return exitCode;
}

}  // namespace tessaline
