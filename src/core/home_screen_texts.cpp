#include <chrono>

#include "base/utf8.hpp"
#include "core/home_screen_state.hpp"
#include "http/routes/text_routes.hpp"

namespace tessaline {

namespace {

std::optional<std::string> sendingRefusal(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return "There is no text to send";
    if (text.size() > share::TextBoard::textLimit) return "The text is longer than 64 KiB";
    if (!isValidUtf8(text)) return "The text is not valid UTF-8";
    if (text.find('\0') != std::string::npos) return "The text holds a NUL character";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> HomeScreenState::sendTextToPages(std::string text) {
    if (auto refusal = sendingRefusal(text)) {
        notify(*refusal, NotificationKind::error);
        return refusal;
    }
    const std::size_t characters = share::countCharacters(text);
    textBoard_->post(std::move(text), std::chrono::system_clock::now(), http::postedTextEvent);
    addLog("Text sent to the open pages (" + std::to_string(characters) + " characters)", LogLevel::info);
    notify("Text sent to the open pages", NotificationKind::success);
    changed();
    return std::nullopt;
}

void HomeScreenState::receiveText(std::string_view address, std::string text) {
    // The log says who sent how much, never what: a text may be a password.
    addLog("Text received from " + std::string(address) + " (" + std::to_string(share::countCharacters(text)) +
               " characters)",
           LogLevel::info);
    receivedTexts_.push_front(ReceivedText{++textsReceived_, std::move(text), std::string(address),
                                           std::chrono::system_clock::now()});
    if (receivedTexts_.size() > receivedTextsKept) receivedTexts_.pop_back();
    if (observer_) observer_->textReceived(receivedTexts_.front());
}

}  // namespace tessaline
