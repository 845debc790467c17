/*
 * Puts a reply on the socket in the way its kind needs. writeReply chooses: a text goes out in one
 * message, a file as a header from Beast followed by its bytes through sendFileBody, and a
 * continued reply through writeContinuedReply. The writers here return whether the connection can
 * take another request, so a failed write and a framing without keep-alive both give false.
 */
#include "http/server/reply_writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

#include "base/socket_file_sender.hpp"
#include "base/transfer_gauge.hpp"
#include "http/server/continued_reply.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {
// Errors come back as values, so a client that went away is an ordinary false and not an
// exception.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// HTTP allows no body with 1xx, 204 and 304.
bool hasBody(unsigned status) { return status >= 200 && status != 204 && status != 304; }


asio::awaitable<bool> writeFile(beast::tcp_stream& stream, FileReply& reply, ReplyFraming framing,
                                const HttpServerOptions& options) {
    bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), framing.version};
    addHeaders(response, reply.headers);
    response.keep_alive(framing.keepAlive);
    const FilePart part = reply.part.value_or(FilePart{0, reply.file.size()});
    // Set for a HEAD request too, which is told the length although no body follows. A part of 500
    // bytes announces 500, whatever the file's size.
    response.content_length(part.length);
    const bool sendBody = !framing.headersOnly && hasBody(reply.status) && part.length > 0;
    BodyCork cork(stream.socket(), sendBody);
    stream.expires_after(options.writeTimeout);
    bhttp::response_serializer<bhttp::empty_body> serializer{response};
    auto [ec, written] = co_await bhttp::async_write_header(stream, serializer, useTuple);
    if (ec) co_return false;
    // The write timeout was for the header alone. A large file may rightly take longer, so its
    // body is bounded by the stall timeout instead.
    stream.expires_never();
    if (!sendBody) co_return framing.keepAlive;
    const TransferGauge::Mark transfer(part.length >= TransferGauge::largeBytes);
    // The body is awaited first. If it fails, fewer bytes went out than the header announced, so
    // the connection cannot be kept.
    co_return co_await sendFileBody(stream.socket(), reply.file, part, options.sendStallTimeout) && framing.keepAlive;
}

}  // namespace

void addHeaders(bhttp::fields& response, const HeaderList& headers) {
    // insert keeps an earlier field of the same name where set would replace it, so a reply can
    // carry one header several times.
    for (const auto& [name, value] : headers) response.insert(name, value);
    // Nothing that the page or a shown file links to learns which address it came from: a
    // download address may carry a key.
    if (response.find("Referrer-Policy") == response.end())
        response.set("Referrer-Policy", "no-referrer");
}

asio::awaitable<bool> writeWholeReply(beast::tcp_stream& stream, unsigned status, const HeaderList& headers,
                                      std::string_view body, ReplyFraming framing, const HttpServerOptions& options) {
    using Body = bhttp::span_body<const char>;
    bhttp::response<Body> response{static_cast<bhttp::status>(status), framing.version};
    addHeaders(response, headers);
    response.keep_alive(framing.keepAlive);
    if (hasBody(status)) response.content_length(body.size());
    // The span only points at the caller's bytes, which must stay in place until the write has
    // ended.
    if (!framing.headersOnly) response.body() = Body::value_type(body.data(), body.size());
    stream.expires_after(options.writeTimeout);
    bhttp::response_serializer<Body> serializer{response};
    // For HEAD only the header is written, still with the length set above.
    auto [ec, written] = framing.headersOnly ? co_await bhttp::async_write_header(stream, serializer, useTuple)
                                             : co_await bhttp::async_write(stream, serializer, useTuple);
    co_return !ec && framing.keepAlive;
}

asio::awaitable<bool> writeReply(ReplyConnection& connection, Reply& reply, ReplyFraming framing,
                                 const HttpServerOptions& options, FailureReport& report) {
    if (auto* text = std::get_if<TextReply>(&reply))
        co_return co_await writeWholeReply(connection.stream, text->status, text->headers, text->body, framing, options);
    if (auto* file = std::get_if<FileReply>(&reply)) co_return co_await writeFile(connection.stream, *file, framing, options);
    // The pointer is followed without a test, so a continued reply must not be null.
    co_return co_await writeContinuedReply(connection, *std::get<ContinuedReply>(reply), framing, options, report);
}

void reportServingFailure(FailureReport& report, const std::string& what) {
    report.reportRepeatedError("serving " + what, "Error serving request: " + what);
}

}  // namespace tessaline::http
