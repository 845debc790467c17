#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_access.hpp"
#include "http/auth.hpp"

namespace tessaline::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The part of a request the handler looks at.
struct Request {
    std::string_view method;
    std::string_view target;                       // as sent: path and query, still encoded
    std::vector<std::string_view> authorization;  // every Authorization header value
};

// A response whose body is a short text held in memory.
struct TextReply {
    unsigned status = 200;
    HeaderList headers;  // in sending order; Content-Type included when set
    std::string body;
};

// A response whose body is streamed from an open file.
struct FileReply {
    unsigned status = 200;
    HeaderList headers;
    ReadOnlyFile file;
};

using Reply = std::variant<TextReply, FileReply>;

// What the handler needs from the sharing state, read afresh for every request.
struct SharingSnapshot {
    std::string sharedDirectory;
    AccessSettings access;
};

class RequestContext {
public:
    virtual ~RequestContext() = default;
    // Records "HTTP Request: <method> <path>" in the activity log.
    virtual void logRequest(std::string message) = 0;
    virtual SharingSnapshot sharing() = 0;
    // A problem worth the user's attention, for the activity log at level error.
    virtual void reportError(std::string message) { (void)message; }
};

Reply handleRequest(const Request& request, RequestContext& context);

}  // namespace tessaline::http
