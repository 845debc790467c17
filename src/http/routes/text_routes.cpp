/*
 * Carries texts both ways between pages and the PC. Pages read from the text board, either the
 * latest text as one JSON reply or a lasting event stream. A text from a page passes the header
 * checks and the sending limit in startTextIntake, which returns a TextIntake to gather the body;
 * its finish checks the whole text and hands it to the request context. The handlers use the board
 * without a null check, relying on the route table's needsTexts flag.
 */
#include "http/routes/text_routes.hpp"

#include <boost/json.hpp>
#include <chrono>

#include "base/ascii_case.hpp"
#include "base/utf8.hpp"
#include "http/routes/text_event_stream.hpp"

namespace tessaline::http {
namespace {

constexpr std::string_view tooLarge = "The text is larger than 64 KiB";

// Takes a text a page sends, up to the limit, and hands it to the PC once it is whole and valid.
class TextIntake final : public BodyWriter {
public:
    // The address is copied, but the context is held by reference and must outlive the intake.
    TextIntake(RequestContext& context, std::string_view address) : context_(context), address_(address) {}

    // Checks the size before appending, so text_ never grows past the limit. This also stops a
    // body that declared no length, which the check in startTextIntake cannot catch.
    bool write(std::span<const char> bytes) override {
        if (text_.size() + bytes.size() > share::TextBoard::textLimit) {
            overLimit_ = true;
            return false;
        }
        text_.append(bytes.data(), bytes.size());
        return true;
    }

    Reply finish(bool complete) override {
        // Comes before the test for completeness: a body cut off at the limit is not whole either,
        // and would get 400 instead of 413.
        if (overLimit_) return plainReply(413, std::string(tooLarge));
        if (!complete) return plainReply(400, "The text did not arrive whole");
        // Checked on the whole text and not in write, since a character of several bytes may be
        // split between two writes.
        if (!isValidUtf8(text_)) return plainReply(400, "The text is not valid UTF-8");
        // A NUL means nothing to a reader and cuts the text short in many places it is shown.
        std::string text;
        text.reserve(text_.size());
        for (const char c : text_) {
            // Each NUL becomes the three bytes of U+FFFD, so the text handed on can be longer than
            // textLimit.
            if (c == '\0')
                text += "\xEF\xBF\xBD";
            else
                text += c;
        }
        if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return plainReply(400, "The text is empty");
        context_.receiveText(address_, std::move(text));
        return TextReply{201, {{"Content-Type", "text/plain; charset=utf-8"}}, "Text received\n"};
    }

private:
    RequestContext& context_;
    std::string address_;
    std::string text_;
    bool overLimit_ = false;
};

// text/plain, in UTF-8 or with no charset said (a browser's fetch of a string says UTF-8).
bool isPlainUtf8Text(std::string_view contentType) {
    // The views below point into this string, so it has to live until the function returns. For
    // example, Text/Plain ; charset="UTF-8" is lowered, its media type trimmed to text/plain and
    // its charset unquoted to utf-8, and is accepted.
    const std::string type = toLowerAscii(contentType);
    const auto semicolon = type.find(';');
    std::string_view media = std::string_view(type).substr(0, semicolon);
    while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
    if (media != "text/plain") return false;
    if (semicolon == std::string::npos) return true;
    std::string_view rest = std::string_view(type).substr(semicolon + 1);
    const auto charset = rest.find("charset=");
    if (charset == std::string_view::npos) return true;
    std::string_view value = rest.substr(charset + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value == "utf-8" || value == "utf8";
}

}  // namespace

std::string postedTextJson(const share::PostedText& text) {
    boost::json::object object;
    object["id"] = text.id;
    object["text"] = text.text;
    object["sent"] = formatIsoLocal(text.sent);
    return boost::json::serialize(object);
}

std::string postedTextEvent(const share::PostedText& text) {
    // The JSON holds no line break, so it is one data line.
    return "event: text\nid: " + std::to_string(text.id) + "\ndata: " + postedTextJson(text) + "\n\n";
}

RequestStart startTextEvents(const RouteCall& call) {
    const std::shared_ptr<share::TextBoard> board = call.context.texts();
    // The place admitted here is given back by the destructor of the TextEventStream that takes
    // the id.
    const auto stream = board->admitStream(std::string(call.request.peer));
    if (!stream) {
        TextReply reply = plainReply(503, "Too many pages are waiting for text; close some and try again");
        reply.headers.emplace_back("Retry-After", "10");
        return reply;
    }
    return ContinuedReply(std::make_unique<TextEventStream>(board, *stream));
}

RequestStart serveLatestText(const RouteCall& call) {
    const std::shared_ptr<share::TextBoard> board = call.context.texts();
    if (!board->latest()) return TextReply{204, {}, {}};
    return TextReply{200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     postedTextJson(*board->latest())};
}

RequestStart startTextIntake(const RouteCall& call) {
    const Request& request = call.request;
    if (!isPlainUtf8Text(request.header("Content-Type").value_or("")))
        return plainReply(415, "Send the text as text/plain; charset=utf-8");
    if (const auto length = request.header("Content-Length")) {
        std::uint64_t bytes = 0;
        // Digits stop being added once the value reaches 2^40, so a long row of them cannot
        // overflow 64 bits and still ends above the limit. "70000" is read as 70000.
        for (const char c : *length) bytes = c >= '0' && c <= '9' && bytes < (1ULL << 40) ? bytes * 10 + (c - '0') : bytes;
        if (bytes > share::TextBoard::textLimit) return plainReply(413, std::string(tooLarge));
    }
    // The turn is taken after the header checks, so a request refused for its type or declared
    // length uses none up.
    if (!call.context.texts()->takeSendingTurn(std::string(request.peer), std::chrono::steady_clock::now())) {
        TextReply reply = plainReply(429, "Too many texts from this device; wait a moment and send again");
        reply.headers.emplace_back("Retry-After", "1");
        return reply;
    }
    return std::make_unique<TextIntake>(call.context, request.peer);
}

}  // namespace tessaline::http
