#include "base/percent_coding.hpp"

#include "base/utf8.hpp"

namespace tessaline {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(unsigned char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Keep>
std::string encode(std::string_view bytes, Keep keep) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Needed before the shift: a plain char may be negative, and so would be the index. Byte
        // 0xE9 gives digits 14 and 9, that is "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += hexDigits[c >> 4];
            out += hexDigits[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string percentEncodeComponent(std::string_view bytes) {
    return encode(bytes, [](unsigned char c) {
        return isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' ||
               c == '*' || c == '\'' || c == '(' || c == ')';
    });
}

std::string percentEncodeUserInfo(std::string_view bytes) { return encode(bytes, isUnreserved); }

std::string percentEncodePath(std::string_view bytes) {
    return encode(bytes, [](unsigned char c) { return isUnreserved(c) || c == '/'; });
}

std::string percentDecodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> percentDecodeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: "%41" passes with 2 < 3, "%4" fails with 2 >= 2.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, because one character may span several escapes, as in "%C3%A9".
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// "%7e%2f" becomes "~%2F". Output is not scanned again, and "%25" stays escaped, so "%2541" keeps
// its meaning instead of turning into "%41".
std::string normalizeEncodedPath(std::string_view encodedPath) {
    std::string out;
    out.reserve(encodedPath.size());
    for (std::size_t i = 0; i < encodedPath.size(); ++i) {
        const int high = i + 2 < encodedPath.size() ? hexValue(encodedPath[i + 1]) : -1;
        const int low = i + 2 < encodedPath.size() ? hexValue(encodedPath[i + 2]) : -1;
        if (encodedPath[i] != '%' || high < 0 || low < 0) {
            out += encodedPath[i];
            continue;
        }
        const auto decoded = static_cast<unsigned char>(high * 16 + low);
        if (isUnreserved(decoded)) {
            out += static_cast<char>(decoded);
        } else {
            out += '%';
            out += hexDigits[high];
            out += hexDigits[low];
        }
        i += 2;
    }
    return out;
}

}  // namespace tessaline
