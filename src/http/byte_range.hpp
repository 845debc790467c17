#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline::http {

// What a Range header asks of a file of a known size.
struct ByteRangeChoice {
    enum class Kind {
        whole,          // no usable Range header: send the whole file (200)
        part,           // one satisfiable range: send [first, first + length) (206)
        unsatisfiable,  // a well-formed range that lies beyond the end (416)
    };
    Kind kind = Kind::whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Reads one "bytes=a-b", "bytes=a-" or "bytes=-n" range. Anything malformed, another unit or more
// than one range is ignored (the whole file), which HTTP allows a server to do.
ByteRangeChoice chooseByteRange(std::string_view rangeHeader, std::uint64_t size);

}  // namespace tessaline::http
