#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/file_access.hpp"
#include "base/socket_file_sender.hpp"
#include "http/continuation.hpp"
#include "http/request.hpp"

namespace tessaline::http {

// A response whose body is a short text held in memory.
struct TextReply {
    unsigned status = 200;
    HeaderList headers;  // in sending order; Content-Type included when set
    std::string body;
};

// A response whose body is streamed from an open file: the whole file, or one part of it.
struct FileReply {
    unsigned status = 200;
    HeaderList headers;
    ReadOnlyFile file;
    std::optional<FilePart> part;
};

// A response that goes on after its route has answered (see Continuation).
using ContinuedReply = std::unique_ptr<Continuation>;

using Reply = std::variant<TextReply, FileReply, ContinuedReply>;

// A short plain-text answer.
TextReply plainReply(unsigned status, std::string body);

// Takes the body of a request that writes, piece by piece, once the request has been accepted.
class BodyWriter {
public:
    virtual ~BodyWriter() = default;
    // The body's next bytes. False when the request has failed: read no more, and finish.
    virtual bool write(std::span<const char> bytes) = 0;
    // The answer once the body has ended: `complete` when every byte of it arrived, false when
    // the connection broke or stalled first (the answer then may never reach the client).
    virtual Reply finish(bool complete) = 0;
};

// How a request goes on once its header has been read: answered, or by taking its body first.
using RequestStart = std::variant<Reply, std::unique_ptr<BodyWriter>>;

}  // namespace tessaline::http
