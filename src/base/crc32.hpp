#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline {

// The CRC-32 of ZIP, gzip and PNG (polynomial 0xEDB88320, reflected). Feed a running value:
// crc32Update(crc32Update(0, a), b) == crc32Update(0, a + b).
std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes);

}  // namespace tessaline
