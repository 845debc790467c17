/*
 * Finds headers and query parameters by linear scan; header results are views, valid only while
 * the request's text lives.
 */
#include "http/request.hpp"

#include "base/ascii_case.hpp"

namespace tessaline::http {

std::vector<std::string_view> Request::values(std::string_view name) const {
    std::vector<std::string_view> found;
    for (const auto& [fieldName, value] : fields)
        if (equalsIgnoringAsciiCase(fieldName, name)) found.push_back(value);
    return found;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    std::optional<std::string_view> found;
    for (const auto& [fieldName, value] : fields) {
        if (!equalsIgnoringAsciiCase(fieldName, name)) continue;
        // A repeat, even of an equal value, yields nothing: two Range fields read as none.
        if (found) return std::nullopt;
        found = value;
    }
    return found;
}

std::string queryParameter(const boost::urls::url_view& url, std::string_view key) {
    // The first match wins: "a=1&a=2" gives "1" for "a".
    for (const auto& param : url.params())
        if (param.key == key) return param.value;
    return {};
}

}  // namespace tessaline::http
