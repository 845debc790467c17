/*
 * Computes a running CRC-32 by the fastest way the processor offers. Where carry-less
 * multiplication is compiled in and present, it takes the leading whole 16-byte blocks of inputs
 * of at least 64 bytes; the tables take the remainder, or everything otherwise. Both routines work
 * on the same inverted register, so one can continue where the other stopped, and the inversion
 * happens only in crc32Update.
 */
#include "base/crc32.hpp"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TESSALINE_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace tessaline {
namespace {

// Sixteen tables: sixteen bytes are folded into the CRC per step instead of one.
using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

// Table 0 holds the CRC step for a single byte. Entry i of table t is the effect of byte i
// followed by t zero bytes, which is why each table is derived from the one before it.
constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // One step per bit, lowest bit first, because the polynomial is reflected.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t t = 1; t < tables.size(); ++t)
        for (std::size_t i = 0; i < 256; ++i)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    return tables;
}

constexpr Tables tables = makeTables();

// Assembling the value from bytes keeps it independent of the machine's byte order and of the
// alignment of p.
std::uint32_t loadLittleEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The CRC register (already inverted) advanced over n bytes, sixteen at a time by the tables.
std::uint32_t updateWithTables(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    while (n >= 16) {
        // The register only affects the next four bytes, so it is mixed into the first word alone.
        const std::uint32_t a = loadLittleEndian(p) ^ crc;
        const std::uint32_t b = loadLittleEndian(p + 4);
        const std::uint32_t c = loadLittleEndian(p + 8);
        const std::uint32_t d = loadLittleEndian(p + 12);
        // Each byte uses the table numbered by how many bytes of the block follow it: the first
        // has 15 after it, the last none.
        crc = tables[15][a & 0xFF] ^ tables[14][(a >> 8) & 0xFF] ^ tables[13][(a >> 16) & 0xFF] ^ tables[12][a >> 24] ^
              tables[11][b & 0xFF] ^ tables[10][(b >> 8) & 0xFF] ^ tables[9][(b >> 16) & 0xFF] ^ tables[8][b >> 24] ^
              tables[7][c & 0xFF] ^ tables[6][(c >> 8) & 0xFF] ^ tables[5][(c >> 16) & 0xFF] ^ tables[4][c >> 24] ^
              tables[3][d & 0xFF] ^ tables[2][(d >> 8) & 0xFF] ^ tables[1][(d >> 16) & 0xFF] ^ tables[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n-- > 0) crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef TESSALINE_CRC32_CLMUL
// Folding with carry-less multiplication (PCLMULQDQ), four 16-byte lanes at a time, then a
// Barrett reduction to 32 bits: several times the speed of the tables. n >= 64 and a multiple of
// 16; the constants are powers of x modulo the ZIP polynomial, bit-reflected.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    // 0x00 multiplies the low halves and 0x11 the high halves. Together they carry x forward to
    // the position of `next`, so k must match that distance.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t updateWithClmul(std::uint32_t crc, const unsigned char* p,
                                                                        std::size_t n) {
    const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // k1k2 carries a lane 64 bytes forward, k3k4 carries it 16 bytes.
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    // As in the table routine, the register goes into the first four bytes of input.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    // The lanes lie 16 bytes apart, so they must be merged in this order with the 16-byte
    // constants.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k3k4, load(p));

    // 128 bits to 64, then to 32 and the Barrett reduction.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i reduced = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    reduced = _mm_clmulepi64_si128(_mm_and_si128(reduced, mask32), poly, 0x00);
    // The XOR cancels the lowest 32 bits, and the remainder is left in the second 32-bit element.
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(reduced, x1), 1));
}

bool clmulAvailable() {
    // The processor is asked once; later calls read the stored answer.
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}
#endif

}  // namespace

// Inverting on entry undoes the inversion of the previous result, which is what lets calls be
// chained. An empty input returns `crc` unchanged.
std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    crc = ~crc;
#ifdef TESSALINE_CRC32_CLMUL
    if (n >= 64 && clmulAvailable()) {
        // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and 4 are left to the
        // tables.
        const std::size_t folded = n & ~std::size_t{15};
        crc = updateWithClmul(crc, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    return ~updateWithTables(crc, p, n);
}

}  // namespace tessaline
