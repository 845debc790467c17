/*
 * Gathers a form body in memory and gives its decoded fields to a callback. startFormBody judges
 * the headers alone and either refuses or returns a writer, which collects the pieces and makes
 * the reply in finish. The length header only allows an early refusal; the limit itself is kept in
 * write.
 */
#include "http/routes/form_body.hpp"

#include <boost/url/parse_query.hpp>
#include <charconv>
#include <cstdint>
#include <string>

#include "base/ascii_case.hpp"

namespace tessaline::http {
namespace {

TextReply formTooLarge() { return plainReply(413, "The form is too large: at most 1 MiB"); }

class FormBodyWriter final : public BodyWriter {
public:
    explicit FormBodyWriter(FormAnswer answer) : answer_(std::move(answer)) {}

    bool write(std::span<const char> bytes) override {
        // A body of exactly formBodyLimit is accepted. With 1,048,000 bytes held, a piece of 576
        // still fits, while one of 577 is dropped whole.
        if (body_.size() + bytes.size() > formBodyLimit) {
            tooLarge_ = true;
            return false;
        }
        body_.append(bytes.data(), bytes.size());
        return true;
    }

    Reply finish(bool complete) override {
        // Checked first, because a body cut off at the limit may also be incomplete and should be
        // answered 413, not 400.
        if (tooLarge_) return formTooLarge();
        if (!complete) return plainReply(400, "The form did not arrive whole");
        // The params_view constructor throws on malformed text, so the body is checked before it
        // is built.
        if (!boost::urls::parse_query(body_)) return plainReply(400, "The form cannot be read");
        boost::urls::encoding_opts options;
        options.space_as_plus = true;
        // The view points into body_, so the callback must copy whatever it wants to keep.
        return answer_(boost::urls::params_view(body_, options));
    }

private:
    FormAnswer answer_;
    std::string body_;
    bool tooLarge_ = false;
};

}  // namespace

bool isForm(std::string_view contentType) {
    const std::string_view type = contentType.substr(0, contentType.find(';'));
    const std::size_t end = type.find_last_not_of(" \t");
    return equalsIgnoringAsciiCase(type.substr(0, end == std::string_view::npos ? 0 : end + 1),
                                   "application/x-www-form-urlencoded");
}

RequestStart startFormBody(const Request& request, std::string_view notAFormRefusal, FormAnswer answer) {
    if (!isForm(request.header("Content-Type").value_or(""))) return plainReply(415, std::string(notAFormRefusal));
    if (const auto length = request.header("Content-Length")) {
        std::uint64_t bytes = 0;
        const auto [end, failure] = std::from_chars(length->data(), length->data() + length->size(), bytes);
        // A length that is no plain number, or overflows, is not refused here; write counts the
        // real bytes.
        if (failure == std::errc() && end == length->data() + length->size() && bytes > formBodyLimit)
            return formTooLarge();
    }
    return std::make_unique<FormBodyWriter>(std::move(answer));
}

}  // namespace tessaline::http
