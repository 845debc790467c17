#pragma once

#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The part of a request the handler looks at.
struct Request {
    std::string_view method;
    std::string_view target;                       // as sent: path and query, still encoded
    std::vector<std::string_view> authorization;  // every Authorization header value
    // Conditional and partial requests: each header's value when it was sent exactly once.
    std::optional<std::string_view> range;
    std::optional<std::string_view> ifRange;
    std::optional<std::string_view> ifNoneMatch;
    std::string_view peer;  // the client's address
    bool http11 = true;     // HTTP/1.1 rather than HTTP/1.0
    // Every header as sent, for the routes that read more than the above.
    std::vector<std::pair<std::string_view, std::string_view>> fields;

    // A header's value when it was sent exactly once (names compare without case).
    std::optional<std::string_view> header(std::string_view name) const;
    // Every value of a header, in the order sent.
    std::vector<std::string_view> values(std::string_view name) const;
};

// A query parameter's decoded value; "" when it is absent.
std::string queryParameter(const boost::urls::url_view& url, std::string_view key);

}  // namespace tessaline::http
