#include "http/routes/text_routes.hpp"

#include <boost/json.hpp>
#include <chrono>

#include "base/ascii_case.hpp"
#include "base/utf8.hpp"
#include "http/cross_site.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

constexpr std::string_view textRoute = "/api/text";
constexpr std::string_view eventsRoute = "/api/text/events";
constexpr std::string_view tooLarge = "The text is larger than 64 KiB";

// Takes a text a page sends, up to the limit, and hands it to the PC once it is whole and valid.
class TextIntake final : public BodyWriter {
public:
    TextIntake(RequestContext& context, std::string_view address) : context_(context), address_(address) {}

    bool write(std::span<const char> bytes) override {
        if (text_.size() + bytes.size() > TextBoard::textLimit) {
            overLimit_ = true;
            return false;
        }
        text_.append(bytes.data(), bytes.size());
        return true;
    }

    Reply finish(bool complete) override {
        if (overLimit_) return plainReply(413, std::string(tooLarge));
        if (!complete) return plainReply(400, "The text did not arrive whole");
        if (!isValidUtf8(text_)) return plainReply(400, "The text is not valid UTF-8");
        // A NUL means nothing to a reader and cuts the text short in many places it is shown.
        std::string text;
        text.reserve(text_.size());
        for (const char c : text_) {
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

RequestStart startSending(const Request& request, const SharingSnapshot& sharing, RequestContext& context,
                          TextBoard& board) {
    if (!sharing.uploadsAllowed) return plainReply(403, "Uploads are turned off");
    if (comesFromAnotherSite(request)) return plainReply(403, "Requests from other sites cannot send text to the PC");
    if (!isPlainUtf8Text(request.header("Content-Type").value_or("")))
        return plainReply(415, "Send the text as text/plain; charset=utf-8");
    if (const auto length = request.header("Content-Length")) {
        std::uint64_t bytes = 0;
        for (const char c : *length) bytes = c >= '0' && c <= '9' && bytes < (1ULL << 40) ? bytes * 10 + (c - '0') : bytes;
        if (bytes > TextBoard::textLimit) return plainReply(413, std::string(tooLarge));
    }
    if (!board.takeSendingTurn(std::string(request.peer), std::chrono::steady_clock::now())) {
        TextReply reply = plainReply(429, "Too many texts from this device; wait a moment and send again");
        reply.headers.emplace_back("Retry-After", "1");
        return reply;
    }
    return std::make_unique<TextIntake>(context, request.peer);
}

}  // namespace

std::string postedTextJson(const PostedText& text) {
    boost::json::object object;
    object["id"] = text.id;
    object["text"] = text.text;
    object["sent"] = formatIsoLocal(text.sent);
    return boost::json::serialize(object);
}

std::string postedTextEvent(const PostedText& text) {
    // The JSON holds no line break, so it is one data line.
    return "event: text\nid: " + std::to_string(text.id) + "\ndata: " + postedTextJson(text) + "\n\n";
}

std::string TextEventStream::opening(const TextBoard& board) {
    std::string opening = "retry: 3000\n\n";
    if (board.latest()) opening += *board.latest()->event;
    return opening;
}

bool isTextRoute(std::string_view path) { return path == textRoute || path == eventsRoute; }

RequestStart startTextRequest(const Request& request, std::string_view path, const SharingSnapshot& sharing,
                              RequestContext& context) {
    const std::shared_ptr<TextBoard> board = context.texts();
    if (!board) return plainReply(404, "Not found");
    if (path == eventsRoute) {
        if (request.method != "GET") return plainReply(405, "Method not allowed");
        const auto stream = board->admitStream(std::string(request.peer));
        if (!stream) {
            TextReply reply = plainReply(503, "Too many pages are waiting for text; close some and try again");
            reply.headers.emplace_back("Retry-After", "10");
            return reply;
        }
        return TextEventStream(board, *stream);
    }
    if (request.method == "POST") return startSending(request, sharing, context, *board);
    if (request.method != "GET" && request.method != "HEAD") return plainReply(405, "Method not allowed");
    if (!board->latest()) return TextReply{204, {}, {}};
    return TextReply{200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     postedTextJson(*board->latest())};
}

}  // namespace tessaline::http
