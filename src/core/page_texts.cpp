/*
 * Carries texts both ways between the PC and the pages. A text going out is checked, posted on the
 * board and then reported to the listener; a refused one changes nothing but brings an error
 * notification. A text coming in is logged, put at the front of a bounded queue and handed to the
 * listener from there.
 */
#include "core/page_texts.hpp"

#include <chrono>

#include "base/utf8.hpp"
#include "http/routes/text_routes.hpp"

namespace tessaline {

namespace {

std::optional<std::string> sendingRefusal(const std::string& text) {
    // The size limit counts bytes, not characters. NUL needs its own test because it is valid
    // UTF-8.
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return "There is no text to send";
    if (text.size() > share::TextBoard::textLimit) return "The text is longer than 64 KiB";
    if (!isValidUtf8(text)) return "The text is not valid UTF-8";
    if (text.find('\0') != std::string::npos) return "The text holds a NUL character";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> PageTexts::sendToPages(std::string text) {
    if (auto refusal = sendingRefusal(text)) {
        listener_.notify(*refusal, NotificationKind::error);
        return refusal;
    }
    // Counted now, since the post below moves the text away.
    const std::size_t characters = share::countCharacters(text);
    board_->post(std::move(text), std::chrono::system_clock::now(), http::postedTextEvent);
    listener_.log("Text sent to the open pages (" + std::to_string(characters) + " characters)", LogLevel::info);
    listener_.notify("Text sent to the open pages", NotificationKind::success);
    listener_.changed();
    return std::nullopt;
}

void PageTexts::receive(std::string_view address, std::string text) {
    // The log says who sent how much, never what: a text may be a password.
    listener_.log("Text received from " + std::string(address) + " (" + std::to_string(share::countCharacters(text)) +
                      " characters)",
                  LogLevel::info);
    // The counter is raised before use, so the first text gets id 1.
    received_.push_front(ReceivedText{++textsReceived_, std::move(text), std::string(address),
                                      std::chrono::system_clock::now()});
    // One text enters per call, so removing one from the back is enough to hold the limit.
    if (received_.size() > receivedTextsKept) received_.pop_back();
    listener_.received(received_.front());
}

}  // namespace tessaline
