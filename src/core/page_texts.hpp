#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/time_format.hpp"
#include "core/activity_log.hpp"
#include "core/notification_kind.hpp"
#include "share/text_board.hpp"

namespace tessaline {

// A text a page sent to the PC.
struct ReceivedText {
    std::uint64_t id = 0;  // grows with every text received
    std::string text;
    std::string address;  // of the device that sent it
    SystemTime received{};
};

// The texts between the PC and the pages, kept in memory only: the board the pages read the PC's
// latest text from, and the last texts the pages sent. Lives on the app loop.
class PageTexts {
public:
    struct Listener {
        std::function<void(std::string message, LogLevel level)> log;
        std::function<void(const std::string& text, NotificationKind kind)> notify;
        std::function<void()> changed;
        // The newest of received(), as it arrives.
        std::function<void(const ReceivedText& received)> received;
    };

    static constexpr std::size_t receivedTextsKept = 50;

    explicit PageTexts(Listener listener) : listener_(std::move(listener)) {}

    // Shows a text on every open page and on pages opened later. Why it cannot be sent (empty, over
    // 64 KiB, not UTF-8), or nothing when it was.
    std::optional<std::string> sendToPages(std::string text);
    const std::optional<share::PostedText>& sentToPages() const { return board_->latest(); }
    // A text a page sent: logged (who and how long, never what), kept, and told to the listener.
    void receive(std::string_view address, std::string text);
    // The last texts the pages sent, the newest first.
    const std::deque<ReceivedText>& received() const { return received_; }
    // What the HTTP server's text routes read and write.
    const std::shared_ptr<share::TextBoard>& board() const { return board_; }

private:
    Listener listener_;
    std::shared_ptr<share::TextBoard> board_ = std::make_shared<share::TextBoard>();
    std::deque<ReceivedText> received_;
    std::uint64_t textsReceived_ = 0;
};

}  // namespace tessaline
