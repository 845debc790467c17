#pragma once

#include <string>
#include <string_view>

namespace tessaline {

// Names as a search compares them: lower case and without accents, so "resume" finds
// "Résumé.pdf" whether the name on disk is composed (NFC) or decomposed (NFD). Latin letters
// (with Latin Extended Additional), Greek (with its polytonic letters) and Cyrillic lose their
// marks and case; combining marks U+0300..U+036F are dropped; ß, æ, œ and the like become the
// letters they are written with. Everything else is kept as it is, invalid UTF-8 byte by byte.
std::string foldName(std::string_view text);

// The same into `out`, which is cleared first (a walk reuses one buffer for every name).
void foldNameInto(std::string_view text, std::string& out);

}  // namespace tessaline
