#pragma once

#include <cstddef>
#include <string>

namespace tessaline::http {

// A response body made while it is sent, piece by piece, so that its size never has to fit in
// memory: a listing of a huge folder, a folder packed as an archive.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Appends the next piece of the body to `out`, about `budget` bytes (a piece may be shorter or
    // somewhat longer). Returns false once the body is complete. Throws std::system_error when the
    // body cannot be completed; what was produced before stays valid.
    virtual bool produce(std::string& out, std::size_t budget) = 0;
};

}  // namespace tessaline::http
