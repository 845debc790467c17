/*
 * Collects the fields of a request from its address and, if there is one, its form body, then
 * calls the answer with all of them. Without a body the answer runs at once inside
 * startWithFields; otherwise FieldsWriter takes over the address fields, buffers the body and
 * answers in finish. The list keeps order and repeated keys, which fieldValues and fieldValue rely
 * on.
 */
#include "http/routes/form_fields.hpp"

#include <boost/url/params_view.hpp>
#include <boost/url/parse_query.hpp>
#include <charconv>

#include "base/ascii_case.hpp"

namespace tessaline::http {
namespace {

bool isFormType(std::string_view contentType) {
    // Parameters such as "; charset=UTF-8" are cut off, then blanks left before the semicolon. A
    // missing or blank type ends up empty and is no form.
    const std::string_view type = contentType.substr(0, contentType.find(';'));
    const std::size_t end = type.find_last_not_of(" \t");
    return equalsIgnoringAsciiCase(type.substr(0, end == std::string_view::npos ? 0 : end + 1),
                                   "application/x-www-form-urlencoded");
}

TextReply tooLarge() { return plainReply(413, "The form is too large: at most 1 MiB"); }

// Appends decoded copies, so the fields do not depend on the address or body text they came from.
void addFields(FormFields& fields, const boost::urls::params_view& params) {
    for (const auto& param : params) fields.emplace_back(param.key, param.value);
}

class FieldsWriter final : public BodyWriter {
public:
    FieldsWriter(FormFields fields, std::function<Reply(const FormFields&)> answer)
        : fields_(std::move(fields)), answer_(std::move(answer)) {}

    bool write(std::span<const char> bytes) override {
        // Checked before appending, so body_ never grows past the limit. The address fields do not
        // count towards it.
        if (body_.size() + bytes.size() > formFieldsLimit) {
            tooLarge_ = true;
            return false;
        }
        body_.append(bytes.data(), bytes.size());
        return true;
    }

    Reply finish(bool complete) override {
        if (tooLarge_) return tooLarge();
        if (!complete) return plainReply(400, "The form did not arrive whole");
        if (!boost::urls::parse_query(body_)) return plainReply(400, "The form cannot be read");
        boost::urls::encoding_opts options;
        // Forms write a space as a plus: "to=My+Docs" must read as "My Docs".
        options.space_as_plus = true;
        // The address fields are already in the list, so for a key given in both places fieldValue
        // returns the one from the address.
        addFields(fields_, boost::urls::params_view(body_, options));
        return answer_(fields_);
    }

private:
    FormFields fields_;
    std::function<Reply(const FormFields&)> answer_;
    std::string body_;
    bool tooLarge_ = false;
};

}  // namespace

std::vector<std::string> fieldValues(const FormFields& fields, std::string_view key) {
    std::vector<std::string> values;
    for (const auto& [name, value] : fields)
        if (name == key) values.push_back(value);
    return values;
}

// A key that is absent and one with an empty value look the same here; fieldValues tells them
// apart, giving no value or one empty value.
std::string fieldValue(const FormFields& fields, std::string_view key) {
    for (const auto& [name, value] : fields)
        if (name == key) return value;
    return {};
}

RequestStart startWithFields(const RouteCall& call, std::function<Reply(const FormFields& fields)> answer) {
    FormFields fields;
    addFields(fields, call.url.params());
    const Request& request = call.request;
    const auto length = request.header("Content-Length");
    // A chunked body has no Content-Length, so Transfer-Encoding counts as a body too. A length of
    // "0" does not, and such a request needs no form type.
    const bool hasBody = (length && *length != "0") || request.header("Transfer-Encoding");
    if (!hasBody) return answer(fields);
    if (!isFormType(request.header("Content-Type").value_or("")))
        return plainReply(415, "Send the fields in the address or as a form: application/x-www-form-urlencoded");
    if (length) {
        std::uint64_t bytes = 0;
        const auto [end, failure] = std::from_chars(length->data(), length->data() + length->size(), bytes);
        if (failure == std::errc() && end == length->data() + length->size() && bytes > formFieldsLimit) return tooLarge();
    }
    return std::make_unique<FieldsWriter>(std::move(fields), std::move(answer));
}

}  // namespace tessaline::http
