#pragma once

#include <memory>
#include <string>

#include "http/continuation.hpp"
#include "share/body_source.hpp"

namespace tessaline::http {

// A reply whose body a BodySource makes while it is sent, after `first`, the piece its route
// made before answering (so that a folder that cannot be read is still answered with an error
// status). Always in chunks: a body that fits in its first piece is a TextReply instead.
class StreamedBody final : public Continuation {
public:
    StreamedBody(unsigned status, HeaderList headers, std::string first, std::unique_ptr<share::BodySource> source);

    Piece resume(std::size_t budget) override;
    void whenReady(std::function<void()> wake) override;
    Manner manner() const override;

private:
    std::string piece_;  // the first piece, then each one made
    bool firstSent_ = false;
    std::unique_ptr<share::BodySource> source_;
    const bool paced_;
};

}  // namespace tessaline::http
