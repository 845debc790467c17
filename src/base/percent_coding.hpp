#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// encodeURIComponent: every byte except ASCII letters, digits and - _ . ! ~ * ' ( ) becomes %XX.
std::string percentEncodeComponent(std::string_view bytes);

// The user-information part of a URL: every byte except ASCII letters, digits and - . _ ~
// becomes %XX.
std::string percentEncodeUserInfo(std::string_view bytes);

// A path with "/" between its names: every byte except ASCII letters, digits, - . _ ~ and /
// becomes %XX.
std::string percentEncodePath(std::string_view bytes);

// Decodes %XX escapes into bytes of any kind; an escape that is malformed stays as it is.
std::string percentDecodeBytes(std::string_view text);

// Decodes %XX escapes (a plus sign stays a plus sign). Nothing when an escape is malformed or
// the decoded bytes are not valid UTF-8.
std::optional<std::string> percentDecodeUtf8(std::string_view text);

// Normalises the escapes of an encoded URI path as URI parsers do: escapes of unreserved
// characters are decoded, all others are kept with upper-case hex digits.
std::string normalizeEncodedPath(std::string_view encodedPath);

}  // namespace tessaline
