/*
 * Reduces UTF-8 names to a plain form, so that a search can compare bytes and still ignore case
 * and accents. A name is walked from left to right: ASCII is lowered on the spot, while a longer
 * sequence is decoded to a code point, which is then dropped as a combining mark, replaced from a
 * sorted table, or copied as it stood. Bytes that do not decode are copied one at a time. The
 * table is constant, so threads can fold at once, each into its own buffer. Folding loses
 * information: "Øl" and "ol" both give "ol", so the result identifies no single name.
 */
#include "base/name_folding.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tessaline {
namespace {

// One row of the table: a code point to look up and the text that takes its place. The text may be
// longer than one character, as "ae" is for U+00C6, which is why it is a string and not another
// code point. Characters that stay as they are have no row: Ð (U+00D0) leads to ð (U+00F0), and ð
// itself is not listed.
struct Folding {
    // Has to be unique and to ascend through the table, since folded() finds it by binary search
    // and takes the first and last rows as the bounds of what can be found. A row put in out of
    // order may be missed and may hide its neighbours as well.
    char32_t from;
    // Has to be fully folded already, because foldNameInto() appends it without looking at it
    // again: U+1EA4, an A with circumflex and acute, goes straight to "a" and not to "â". A zero
    // byte ends it. Letters beyond ASCII are spelled as their UTF-8 bytes: "\xCF\x83" is U+03C3,
    // the small sigma, to which both the capital U+03A3 and the word-final form U+03C2 lead, so a
    // Greek word ending in sigma matches in either case.
    const char* to;  // UTF-8
};

// Every character of U+00C0..U+024F, U+0370..U+04FF and U+1E00..U+1FFF that a search sees as
// something else: its canonical decomposition without marks, in lower case (Unicode 14), and for
// letters that have no decomposition (ø, ł, đ, ß, æ, œ, ...) the plain letters they are read as.
// Sorted by code point. A folded text folds to itself again.
constexpr Folding foldings[] = {
    {0x00C0, "a"}, {0x00C1, "a"}, {0x00C2, "a"}, {0x00C3, "a"}, {0x00C4, "a"}, {0x00C5, "a"}, {0x00C6, "ae"},
    {0x00C7, "c"}, {0x00C8, "e"}, {0x00C9, "e"}, {0x00CA, "e"}, {0x00CB, "e"}, {0x00CC, "i"}, {0x00CD, "i"},
    {0x00CE, "i"}, {0x00CF, "i"}, {0x00D0, "\xC3\xB0"}, {0x00D1, "n"}, {0x00D2, "o"}, {0x00D3, "o"}, {0x00D4, "o"},
    {0x00D5, "o"}, {0x00D6, "o"}, {0x00D8, "o"}, {0x00D9, "u"}, {0x00DA, "u"}, {0x00DB, "u"}, {0x00DC, "u"},
    {0x00DD, "y"}, {0x00DE, "\xC3\xBE"}, {0x00DF, "ss"}, {0x00E0, "a"}, {0x00E1, "a"}, {0x00E2, "a"}, {0x00E3, "a"},
    {0x00E4, "a"}, {0x00E5, "a"}, {0x00E6, "ae"}, {0x00E7, "c"}, {0x00E8, "e"}, {0x00E9, "e"}, {0x00EA, "e"},
    {0x00EB, "e"}, {0x00EC, "i"}, {0x00ED, "i"}, {0x00EE, "i"}, {0x00EF, "i"}, {0x00F1, "n"}, {0x00F2, "o"},
    {0x00F3, "o"}, {0x00F4, "o"}, {0x00F5, "o"}, {0x00F6, "o"}, {0x00F8, "o"}, {0x00F9, "u"}, {0x00FA, "u"},
    {0x00FB, "u"}, {0x00FC, "u"}, {0x00FD, "y"}, {0x00FF, "y"}, {0x0100, "a"}, {0x0101, "a"}, {0x0102, "a"},
    {0x0103, "a"}, {0x0104, "a"}, {0x0105, "a"}, {0x0106, "c"}, {0x0107, "c"}, {0x0108, "c"}, {0x0109, "c"},
    {0x010A, "c"}, {0x010B, "c"}, {0x010C, "c"}, {0x010D, "c"}, {0x010E, "d"}, {0x010F, "d"}, {0x0110, "d"},
    {0x0111, "d"}, {0x0112, "e"}, {0x0113, "e"}, {0x0114, "e"}, {0x0115, "e"}, {0x0116, "e"}, {0x0117, "e"},
    {0x0118, "e"}, {0x0119, "e"}, {0x011A, "e"}, {0x011B, "e"}, {0x011C, "g"}, {0x011D, "g"}, {0x011E, "g"},
    {0x011F, "g"}, {0x0120, "g"}, {0x0121, "g"}, {0x0122, "g"}, {0x0123, "g"}, {0x0124, "h"}, {0x0125, "h"},
    {0x0126, "h"}, {0x0127, "h"}, {0x0128, "i"}, {0x0129, "i"}, {0x012A, "i"}, {0x012B, "i"}, {0x012C, "i"},
    {0x012D, "i"}, {0x012E, "i"}, {0x012F, "i"}, {0x0130, "i"}, {0x0131, "i"}, {0x0132, "ij"}, {0x0133, "ij"},
    {0x0134, "j"}, {0x0135, "j"}, {0x0136, "k"}, {0x0137, "k"}, {0x0139, "l"}, {0x013A, "l"}, {0x013B, "l"},
    {0x013C, "l"}, {0x013D, "l"}, {0x013E, "l"}, {0x013F, "l"}, {0x0140, "l"}, {0x0141, "l"}, {0x0142, "l"},
    {0x0143, "n"}, {0x0144, "n"}, {0x0145, "n"}, {0x0146, "n"}, {0x0147, "n"}, {0x0148, "n"}, {0x014A, "\xC5\x8B"},
    {0x014C, "o"}, {0x014D, "o"}, {0x014E, "o"}, {0x014F, "o"}, {0x0150, "o"}, {0x0151, "o"}, {0x0152, "oe"},
    {0x0153, "oe"}, {0x0154, "r"}, {0x0155, "r"}, {0x0156, "r"}, {0x0157, "r"}, {0x0158, "r"}, {0x0159, "r"},
    {0x015A, "s"}, {0x015B, "s"}, {0x015C, "s"}, {0x015D, "s"}, {0x015E, "s"}, {0x015F, "s"}, {0x0160, "s"},
    {0x0161, "s"}, {0x0162, "t"}, {0x0163, "t"}, {0x0164, "t"}, {0x0165, "t"}, {0x0166, "t"}, {0x0167, "t"},
    {0x0168, "u"}, {0x0169, "u"}, {0x016A, "u"}, {0x016B, "u"}, {0x016C, "u"}, {0x016D, "u"}, {0x016E, "u"},
    {0x016F, "u"}, {0x0170, "u"}, {0x0171, "u"}, {0x0172, "u"}, {0x0173, "u"}, {0x0174, "w"}, {0x0175, "w"},
    {0x0176, "y"}, {0x0177, "y"}, {0x0178, "y"}, {0x0179, "z"}, {0x017A, "z"}, {0x017B, "z"}, {0x017C, "z"},
    {0x017D, "z"}, {0x017E, "z"}, {0x0180, "b"}, {0x0181, "b"}, {0x0182, "\xC6\x83"}, {0x0184, "\xC6\x85"},
    {0x0186, "\xC9\x94"}, {0x0187, "c"}, {0x0188, "c"}, {0x0189, "d"}, {0x018A, "d"}, {0x018B, "d"}, {0x018C, "d"},
    {0x018E, "\xC7\x9D"}, {0x018F, "\xC9\x99"}, {0x0190, "\xC9\x9B"}, {0x0191, "f"}, {0x0192, "f"}, {0x0193, "g"},
    {0x0194, "\xC9\xA3"}, {0x0195, "hv"}, {0x0196, "\xC9\xA9"}, {0x0197, "i"}, {0x0198, "k"}, {0x0199, "k"},
    {0x019A, "l"}, {0x019C, "\xC9\xAF"}, {0x019D, "\xC9\xB2"}, {0x019F, "\xC9\xB5"}, {0x01A0, "o"}, {0x01A1, "o"},
    {0x01A2, "oi"}, {0x01A3, "oi"}, {0x01A4, "p"}, {0x01A5, "p"}, {0x01A6, "\xCA\x80"}, {0x01A7, "\xC6\xA8"},
    {0x01A9, "\xCA\x83"}, {0x01AB, "t"}, {0x01AC, "t"}, {0x01AD, "t"}, {0x01AE, "t"}, {0x01AF, "u"}, {0x01B0, "u"},
    {0x01B1, "\xCA\x8A"}, {0x01B2, "\xCA\x8B"}, {0x01B3, "y"}, {0x01B4, "y"}, {0x01B5, "z"}, {0x01B6, "z"},
    {0x01B7, "\xCA\x92"}, {0x01B8, "\xC6\xB9"}, {0x01BC, "\xC6\xBD"}, {0x01C4, "dz"}, {0x01C5, "dz"},
    {0x01C6, "dz"}, {0x01C7, "lj"}, {0x01C8, "lj"}, {0x01C9, "lj"}, {0x01CA, "nj"}, {0x01CB, "nj"}, {0x01CC, "nj"},
    {0x01CD, "a"}, {0x01CE, "a"}, {0x01CF, "i"}, {0x01D0, "i"}, {0x01D1, "o"}, {0x01D2, "o"}, {0x01D3, "u"},
    {0x01D4, "u"}, {0x01D5, "u"}, {0x01D6, "u"}, {0x01D7, "u"}, {0x01D8, "u"}, {0x01D9, "u"}, {0x01DA, "u"},
    {0x01DB, "u"}, {0x01DC, "u"}, {0x01DE, "a"}, {0x01DF, "a"}, {0x01E0, "a"}, {0x01E1, "a"}, {0x01E2, "ae"},
    {0x01E3, "ae"}, {0x01E4, "\xC7\xA5"}, {0x01E6, "g"}, {0x01E7, "g"}, {0x01E8, "k"}, {0x01E9, "k"}, {0x01EA, "o"},
    {0x01EB, "o"}, {0x01EC, "o"}, {0x01ED, "o"}, {0x01EE, "\xCA\x92"}, {0x01EF, "\xCA\x92"}, {0x01F0, "j"},
    {0x01F1, "dz"}, {0x01F2, "dz"}, {0x01F3, "dz"}, {0x01F4, "g"}, {0x01F5, "g"}, {0x01F6, "hv"},
    {0x01F7, "\xC6\xBF"}, {0x01F8, "n"}, {0x01F9, "n"}, {0x01FA, "a"}, {0x01FB, "a"}, {0x01FC, "ae"},
    {0x01FD, "ae"}, {0x01FE, "o"}, {0x01FF, "o"}, {0x0200, "a"}, {0x0201, "a"}, {0x0202, "a"}, {0x0203, "a"},
    {0x0204, "e"}, {0x0205, "e"}, {0x0206, "e"}, {0x0207, "e"}, {0x0208, "i"}, {0x0209, "i"}, {0x020A, "i"},
    {0x020B, "i"}, {0x020C, "o"}, {0x020D, "o"}, {0x020E, "o"}, {0x020F, "o"}, {0x0210, "r"}, {0x0211, "r"},
    {0x0212, "r"}, {0x0213, "r"}, {0x0214, "u"}, {0x0215, "u"}, {0x0216, "u"}, {0x0217, "u"}, {0x0218, "s"},
    {0x0219, "s"}, {0x021A, "t"}, {0x021B, "t"}, {0x021C, "\xC8\x9D"}, {0x021E, "h"}, {0x021F, "h"},
    {0x0220, "\xC6\x9E"}, {0x0221, "d"}, {0x0222, "\xC8\xA3"}, {0x0224, "z"}, {0x0225, "z"}, {0x0226, "a"},
    {0x0227, "a"}, {0x0228, "e"}, {0x0229, "e"}, {0x022A, "o"}, {0x022B, "o"}, {0x022C, "o"}, {0x022D, "o"},
    {0x022E, "o"}, {0x022F, "o"}, {0x0230, "o"}, {0x0231, "o"}, {0x0232, "y"}, {0x0233, "y"}, {0x0234, "l"},
    {0x0235, "n"}, {0x0236, "t"}, {0x023A, "\xE2\xB1\xA5"}, {0x023B, "c"}, {0x023C, "c"}, {0x023D, "l"},
    {0x023E, "\xE2\xB1\xA6"}, {0x023F, "s"}, {0x0240, "z"}, {0x0241, "\xC9\x82"}, {0x0243, "b"},
    {0x0244, "\xCA\x89"}, {0x0245, "\xCA\x8C"}, {0x0246, "e"}, {0x0247, "e"}, {0x0248, "j"}, {0x0249, "j"},
    {0x024A, "\xC9\x8B"}, {0x024C, "r"}, {0x024D, "r"}, {0x024E, "y"}, {0x024F, "y"}, {0x0370, "\xCD\xB1"},
    {0x0372, "\xCD\xB3"}, {0x0374, "\xCA\xB9"}, {0x0376, "\xCD\xB7"}, {0x037E, ";"}, {0x037F, "\xCF\xB3"},
    {0x0385, "\xC2\xA8"}, {0x0386, "\xCE\xB1"}, {0x0387, "\xC2\xB7"}, {0x0388, "\xCE\xB5"}, {0x0389, "\xCE\xB7"},
    {0x038A, "\xCE\xB9"}, {0x038C, "\xCE\xBF"}, {0x038E, "\xCF\x85"}, {0x038F, "\xCF\x89"}, {0x0390, "\xCE\xB9"},
    {0x0391, "\xCE\xB1"}, {0x0392, "\xCE\xB2"}, {0x0393, "\xCE\xB3"}, {0x0394, "\xCE\xB4"}, {0x0395, "\xCE\xB5"},
    {0x0396, "\xCE\xB6"}, {0x0397, "\xCE\xB7"}, {0x0398, "\xCE\xB8"}, {0x0399, "\xCE\xB9"}, {0x039A, "\xCE\xBA"},
    {0x039B, "\xCE\xBB"}, {0x039C, "\xCE\xBC"}, {0x039D, "\xCE\xBD"}, {0x039E, "\xCE\xBE"}, {0x039F, "\xCE\xBF"},
    {0x03A0, "\xCF\x80"}, {0x03A1, "\xCF\x81"}, {0x03A3, "\xCF\x83"}, {0x03A4, "\xCF\x84"}, {0x03A5, "\xCF\x85"},
    {0x03A6, "\xCF\x86"}, {0x03A7, "\xCF\x87"}, {0x03A8, "\xCF\x88"}, {0x03A9, "\xCF\x89"}, {0x03AA, "\xCE\xB9"},
    {0x03AB, "\xCF\x85"}, {0x03AC, "\xCE\xB1"}, {0x03AD, "\xCE\xB5"}, {0x03AE, "\xCE\xB7"}, {0x03AF, "\xCE\xB9"},
    {0x03B0, "\xCF\x85"}, {0x03C2, "\xCF\x83"}, {0x03CA, "\xCE\xB9"}, {0x03CB, "\xCF\x85"}, {0x03CC, "\xCE\xBF"},
    {0x03CD, "\xCF\x85"}, {0x03CE, "\xCF\x89"}, {0x03CF, "\xCF\x97"}, {0x03D3, "\xCF\x92"}, {0x03D4, "\xCF\x92"},
    {0x03D8, "\xCF\x99"}, {0x03DA, "\xCF\x9B"}, {0x03DC, "\xCF\x9D"}, {0x03DE, "\xCF\x9F"}, {0x03E0, "\xCF\xA1"},
    {0x03E2, "\xCF\xA3"}, {0x03E4, "\xCF\xA5"}, {0x03E6, "\xCF\xA7"}, {0x03E8, "\xCF\xA9"}, {0x03EA, "\xCF\xAB"},
    {0x03EC, "\xCF\xAD"}, {0x03EE, "\xCF\xAF"}, {0x03F4, "\xCE\xB8"}, {0x03F7, "\xCF\xB8"}, {0x03F9, "\xCF\xB2"},
    {0x03FA, "\xCF\xBB"}, {0x03FD, "\xCD\xBB"}, {0x03FE, "\xCD\xBC"}, {0x03FF, "\xCD\xBD"}, {0x0400, "\xD0\xB5"},
    {0x0401, "\xD0\xB5"}, {0x0402, "\xD1\x92"}, {0x0403, "\xD0\xB3"}, {0x0404, "\xD1\x94"}, {0x0405, "\xD1\x95"},
    {0x0406, "\xD1\x96"}, {0x0407, "\xD1\x96"}, {0x0408, "\xD1\x98"}, {0x0409, "\xD1\x99"}, {0x040A, "\xD1\x9A"},
    {0x040B, "\xD1\x9B"}, {0x040C, "\xD0\xBA"}, {0x040D, "\xD0\xB8"}, {0x040E, "\xD1\x83"}, {0x040F, "\xD1\x9F"},
    {0x0410, "\xD0\xB0"}, {0x0411, "\xD0\xB1"}, {0x0412, "\xD0\xB2"}, {0x0413, "\xD0\xB3"}, {0x0414, "\xD0\xB4"},
    {0x0415, "\xD0\xB5"}, {0x0416, "\xD0\xB6"}, {0x0417, "\xD0\xB7"}, {0x0418, "\xD0\xB8"}, {0x0419, "\xD0\xB8"},
    {0x041A, "\xD0\xBA"}, {0x041B, "\xD0\xBB"}, {0x041C, "\xD0\xBC"}, {0x041D, "\xD0\xBD"}, {0x041E, "\xD0\xBE"},
    {0x041F, "\xD0\xBF"}, {0x0420, "\xD1\x80"}, {0x0421, "\xD1\x81"}, {0x0422, "\xD1\x82"}, {0x0423, "\xD1\x83"},
    {0x0424, "\xD1\x84"}, {0x0425, "\xD1\x85"}, {0x0426, "\xD1\x86"}, {0x0427, "\xD1\x87"}, {0x0428, "\xD1\x88"},
    {0x0429, "\xD1\x89"}, {0x042A, "\xD1\x8A"}, {0x042B, "\xD1\x8B"}, {0x042C, "\xD1\x8C"}, {0x042D, "\xD1\x8D"},
    {0x042E, "\xD1\x8E"}, {0x042F, "\xD1\x8F"}, {0x0439, "\xD0\xB8"}, {0x0450, "\xD0\xB5"}, {0x0451, "\xD0\xB5"},
    {0x0453, "\xD0\xB3"}, {0x0457, "\xD1\x96"}, {0x045C, "\xD0\xBA"}, {0x045D, "\xD0\xB8"}, {0x045E, "\xD1\x83"},
    {0x0460, "\xD1\xA1"}, {0x0462, "\xD1\xA3"}, {0x0464, "\xD1\xA5"}, {0x0466, "\xD1\xA7"}, {0x0468, "\xD1\xA9"},
    {0x046A, "\xD1\xAB"}, {0x046C, "\xD1\xAD"}, {0x046E, "\xD1\xAF"}, {0x0470, "\xD1\xB1"}, {0x0472, "\xD1\xB3"},
    {0x0474, "\xD1\xB5"}, {0x0476, "\xD1\xB5"}, {0x0477, "\xD1\xB5"}, {0x0478, "\xD1\xB9"}, {0x047A, "\xD1\xBB"},
    {0x047C, "\xD1\xBD"}, {0x047E, "\xD1\xBF"}, {0x0480, "\xD2\x81"}, {0x048A, "\xD2\x8B"}, {0x048C, "\xD2\x8D"},
    {0x048E, "\xD2\x8F"}, {0x0490, "\xD2\x91"}, {0x0492, "\xD2\x93"}, {0x0494, "\xD2\x95"}, {0x0496, "\xD2\x97"},
    {0x0498, "\xD2\x99"}, {0x049A, "\xD2\x9B"}, {0x049C, "\xD2\x9D"}, {0x049E, "\xD2\x9F"}, {0x04A0, "\xD2\xA1"},
    {0x04A2, "\xD2\xA3"}, {0x04A4, "\xD2\xA5"}, {0x04A6, "\xD2\xA7"}, {0x04A8, "\xD2\xA9"}, {0x04AA, "\xD2\xAB"},
    {0x04AC, "\xD2\xAD"}, {0x04AE, "\xD2\xAF"}, {0x04B0, "\xD2\xB1"}, {0x04B2, "\xD2\xB3"}, {0x04B4, "\xD2\xB5"},
    {0x04B6, "\xD2\xB7"}, {0x04B8, "\xD2\xB9"}, {0x04BA, "\xD2\xBB"}, {0x04BC, "\xD2\xBD"}, {0x04BE, "\xD2\xBF"},
    {0x04C0, "\xD3\x8F"}, {0x04C1, "\xD0\xB6"}, {0x04C2, "\xD0\xB6"}, {0x04C3, "\xD3\x84"}, {0x04C5, "\xD3\x86"},
    {0x04C7, "\xD3\x88"}, {0x04C9, "\xD3\x8A"}, {0x04CB, "\xD3\x8C"}, {0x04CD, "\xD3\x8E"}, {0x04D0, "\xD0\xB0"},
    {0x04D1, "\xD0\xB0"}, {0x04D2, "\xD0\xB0"}, {0x04D3, "\xD0\xB0"}, {0x04D4, "\xD3\x95"}, {0x04D6, "\xD0\xB5"},
    {0x04D7, "\xD0\xB5"}, {0x04D8, "\xD3\x99"}, {0x04DA, "\xD3\x99"}, {0x04DB, "\xD3\x99"}, {0x04DC, "\xD0\xB6"},
    {0x04DD, "\xD0\xB6"}, {0x04DE, "\xD0\xB7"}, {0x04DF, "\xD0\xB7"}, {0x04E0, "\xD3\xA1"}, {0x04E2, "\xD0\xB8"},
    {0x04E3, "\xD0\xB8"}, {0x04E4, "\xD0\xB8"}, {0x04E5, "\xD0\xB8"}, {0x04E6, "\xD0\xBE"}, {0x04E7, "\xD0\xBE"},
    {0x04E8, "\xD3\xA9"}, {0x04EA, "\xD3\xA9"}, {0x04EB, "\xD3\xA9"}, {0x04EC, "\xD1\x8D"}, {0x04ED, "\xD1\x8D"},
    {0x04EE, "\xD1\x83"}, {0x04EF, "\xD1\x83"}, {0x04F0, "\xD1\x83"}, {0x04F1, "\xD1\x83"}, {0x04F2, "\xD1\x83"},
    {0x04F3, "\xD1\x83"}, {0x04F4, "\xD1\x87"}, {0x04F5, "\xD1\x87"}, {0x04F6, "\xD3\xB7"}, {0x04F8, "\xD1\x8B"},
    {0x04F9, "\xD1\x8B"}, {0x04FA, "\xD3\xBB"}, {0x04FC, "\xD3\xBD"}, {0x04FE, "\xD3\xBF"}, {0x1E00, "a"},
    {0x1E01, "a"}, {0x1E02, "b"}, {0x1E03, "b"}, {0x1E04, "b"}, {0x1E05, "b"}, {0x1E06, "b"}, {0x1E07, "b"},
    {0x1E08, "c"}, {0x1E09, "c"}, {0x1E0A, "d"}, {0x1E0B, "d"}, {0x1E0C, "d"}, {0x1E0D, "d"}, {0x1E0E, "d"},
    {0x1E0F, "d"}, {0x1E10, "d"}, {0x1E11, "d"}, {0x1E12, "d"}, {0x1E13, "d"}, {0x1E14, "e"}, {0x1E15, "e"},
    {0x1E16, "e"}, {0x1E17, "e"}, {0x1E18, "e"}, {0x1E19, "e"}, {0x1E1A, "e"}, {0x1E1B, "e"}, {0x1E1C, "e"},
    {0x1E1D, "e"}, {0x1E1E, "f"}, {0x1E1F, "f"}, {0x1E20, "g"}, {0x1E21, "g"}, {0x1E22, "h"}, {0x1E23, "h"},
    {0x1E24, "h"}, {0x1E25, "h"}, {0x1E26, "h"}, {0x1E27, "h"}, {0x1E28, "h"}, {0x1E29, "h"}, {0x1E2A, "h"},
    {0x1E2B, "h"}, {0x1E2C, "i"}, {0x1E2D, "i"}, {0x1E2E, "i"}, {0x1E2F, "i"}, {0x1E30, "k"}, {0x1E31, "k"},
    {0x1E32, "k"}, {0x1E33, "k"}, {0x1E34, "k"}, {0x1E35, "k"}, {0x1E36, "l"}, {0x1E37, "l"}, {0x1E38, "l"},
    {0x1E39, "l"}, {0x1E3A, "l"}, {0x1E3B, "l"}, {0x1E3C, "l"}, {0x1E3D, "l"}, {0x1E3E, "m"}, {0x1E3F, "m"},
    {0x1E40, "m"}, {0x1E41, "m"}, {0x1E42, "m"}, {0x1E43, "m"}, {0x1E44, "n"}, {0x1E45, "n"}, {0x1E46, "n"},
    {0x1E47, "n"}, {0x1E48, "n"}, {0x1E49, "n"}, {0x1E4A, "n"}, {0x1E4B, "n"}, {0x1E4C, "o"}, {0x1E4D, "o"},
    {0x1E4E, "o"}, {0x1E4F, "o"}, {0x1E50, "o"}, {0x1E51, "o"}, {0x1E52, "o"}, {0x1E53, "o"}, {0x1E54, "p"},
    {0x1E55, "p"}, {0x1E56, "p"}, {0x1E57, "p"}, {0x1E58, "r"}, {0x1E59, "r"}, {0x1E5A, "r"}, {0x1E5B, "r"},
    {0x1E5C, "r"}, {0x1E5D, "r"}, {0x1E5E, "r"}, {0x1E5F, "r"}, {0x1E60, "s"}, {0x1E61, "s"}, {0x1E62, "s"},
    {0x1E63, "s"}, {0x1E64, "s"}, {0x1E65, "s"}, {0x1E66, "s"}, {0x1E67, "s"}, {0x1E68, "s"}, {0x1E69, "s"},
    {0x1E6A, "t"}, {0x1E6B, "t"}, {0x1E6C, "t"}, {0x1E6D, "t"}, {0x1E6E, "t"}, {0x1E6F, "t"}, {0x1E70, "t"},
    {0x1E71, "t"}, {0x1E72, "u"}, {0x1E73, "u"}, {0x1E74, "u"}, {0x1E75, "u"}, {0x1E76, "u"}, {0x1E77, "u"},
    {0x1E78, "u"}, {0x1E79, "u"}, {0x1E7A, "u"}, {0x1E7B, "u"}, {0x1E7C, "v"}, {0x1E7D, "v"}, {0x1E7E, "v"},
    {0x1E7F, "v"}, {0x1E80, "w"}, {0x1E81, "w"}, {0x1E82, "w"}, {0x1E83, "w"}, {0x1E84, "w"}, {0x1E85, "w"},
    {0x1E86, "w"}, {0x1E87, "w"}, {0x1E88, "w"}, {0x1E89, "w"}, {0x1E8A, "x"}, {0x1E8B, "x"}, {0x1E8C, "x"},
    {0x1E8D, "x"}, {0x1E8E, "y"}, {0x1E8F, "y"}, {0x1E90, "z"}, {0x1E91, "z"}, {0x1E92, "z"}, {0x1E93, "z"},
    {0x1E94, "z"}, {0x1E95, "z"}, {0x1E96, "h"}, {0x1E97, "t"}, {0x1E98, "w"}, {0x1E99, "y"}, {0x1E9B, "\xC5\xBF"},
    {0x1E9E, "ss"}, {0x1EA0, "a"}, {0x1EA1, "a"}, {0x1EA2, "a"}, {0x1EA3, "a"}, {0x1EA4, "a"}, {0x1EA5, "a"},
    {0x1EA6, "a"}, {0x1EA7, "a"}, {0x1EA8, "a"}, {0x1EA9, "a"}, {0x1EAA, "a"}, {0x1EAB, "a"}, {0x1EAC, "a"},
    {0x1EAD, "a"}, {0x1EAE, "a"}, {0x1EAF, "a"}, {0x1EB0, "a"}, {0x1EB1, "a"}, {0x1EB2, "a"}, {0x1EB3, "a"},
    {0x1EB4, "a"}, {0x1EB5, "a"}, {0x1EB6, "a"}, {0x1EB7, "a"}, {0x1EB8, "e"}, {0x1EB9, "e"}, {0x1EBA, "e"},
    {0x1EBB, "e"}, {0x1EBC, "e"}, {0x1EBD, "e"}, {0x1EBE, "e"}, {0x1EBF, "e"}, {0x1EC0, "e"}, {0x1EC1, "e"},
    {0x1EC2, "e"}, {0x1EC3, "e"}, {0x1EC4, "e"}, {0x1EC5, "e"}, {0x1EC6, "e"}, {0x1EC7, "e"}, {0x1EC8, "i"},
    {0x1EC9, "i"}, {0x1ECA, "i"}, {0x1ECB, "i"}, {0x1ECC, "o"}, {0x1ECD, "o"}, {0x1ECE, "o"}, {0x1ECF, "o"},
    {0x1ED0, "o"}, {0x1ED1, "o"}, {0x1ED2, "o"}, {0x1ED3, "o"}, {0x1ED4, "o"}, {0x1ED5, "o"}, {0x1ED6, "o"},
    {0x1ED7, "o"}, {0x1ED8, "o"}, {0x1ED9, "o"}, {0x1EDA, "o"}, {0x1EDB, "o"}, {0x1EDC, "o"}, {0x1EDD, "o"},
    {0x1EDE, "o"}, {0x1EDF, "o"}, {0x1EE0, "o"}, {0x1EE1, "o"}, {0x1EE2, "o"}, {0x1EE3, "o"}, {0x1EE4, "u"},
    {0x1EE5, "u"}, {0x1EE6, "u"}, {0x1EE7, "u"}, {0x1EE8, "u"}, {0x1EE9, "u"}, {0x1EEA, "u"}, {0x1EEB, "u"},
    {0x1EEC, "u"}, {0x1EED, "u"}, {0x1EEE, "u"}, {0x1EEF, "u"}, {0x1EF0, "u"}, {0x1EF1, "u"}, {0x1EF2, "y"},
    {0x1EF3, "y"}, {0x1EF4, "y"}, {0x1EF5, "y"}, {0x1EF6, "y"}, {0x1EF7, "y"}, {0x1EF8, "y"}, {0x1EF9, "y"},
    {0x1EFA, "\xE1\xBB\xBB"}, {0x1EFC, "\xE1\xBB\xBD"}, {0x1EFE, "\xE1\xBB\xBF"}, {0x1F00, "\xCE\xB1"},
    {0x1F01, "\xCE\xB1"}, {0x1F02, "\xCE\xB1"}, {0x1F03, "\xCE\xB1"}, {0x1F04, "\xCE\xB1"}, {0x1F05, "\xCE\xB1"},
    {0x1F06, "\xCE\xB1"}, {0x1F07, "\xCE\xB1"}, {0x1F08, "\xCE\xB1"}, {0x1F09, "\xCE\xB1"}, {0x1F0A, "\xCE\xB1"},
    {0x1F0B, "\xCE\xB1"}, {0x1F0C, "\xCE\xB1"}, {0x1F0D, "\xCE\xB1"}, {0x1F0E, "\xCE\xB1"}, {0x1F0F, "\xCE\xB1"},
    {0x1F10, "\xCE\xB5"}, {0x1F11, "\xCE\xB5"}, {0x1F12, "\xCE\xB5"}, {0x1F13, "\xCE\xB5"}, {0x1F14, "\xCE\xB5"},
    {0x1F15, "\xCE\xB5"}, {0x1F18, "\xCE\xB5"}, {0x1F19, "\xCE\xB5"}, {0x1F1A, "\xCE\xB5"}, {0x1F1B, "\xCE\xB5"},
    {0x1F1C, "\xCE\xB5"}, {0x1F1D, "\xCE\xB5"}, {0x1F20, "\xCE\xB7"}, {0x1F21, "\xCE\xB7"}, {0x1F22, "\xCE\xB7"},
    {0x1F23, "\xCE\xB7"}, {0x1F24, "\xCE\xB7"}, {0x1F25, "\xCE\xB7"}, {0x1F26, "\xCE\xB7"}, {0x1F27, "\xCE\xB7"},
    {0x1F28, "\xCE\xB7"}, {0x1F29, "\xCE\xB7"}, {0x1F2A, "\xCE\xB7"}, {0x1F2B, "\xCE\xB7"}, {0x1F2C, "\xCE\xB7"},
    {0x1F2D, "\xCE\xB7"}, {0x1F2E, "\xCE\xB7"}, {0x1F2F, "\xCE\xB7"}, {0x1F30, "\xCE\xB9"}, {0x1F31, "\xCE\xB9"},
    {0x1F32, "\xCE\xB9"}, {0x1F33, "\xCE\xB9"}, {0x1F34, "\xCE\xB9"}, {0x1F35, "\xCE\xB9"}, {0x1F36, "\xCE\xB9"},
    {0x1F37, "\xCE\xB9"}, {0x1F38, "\xCE\xB9"}, {0x1F39, "\xCE\xB9"}, {0x1F3A, "\xCE\xB9"}, {0x1F3B, "\xCE\xB9"},
    {0x1F3C, "\xCE\xB9"}, {0x1F3D, "\xCE\xB9"}, {0x1F3E, "\xCE\xB9"}, {0x1F3F, "\xCE\xB9"}, {0x1F40, "\xCE\xBF"},
    {0x1F41, "\xCE\xBF"}, {0x1F42, "\xCE\xBF"}, {0x1F43, "\xCE\xBF"}, {0x1F44, "\xCE\xBF"}, {0x1F45, "\xCE\xBF"},
    {0x1F48, "\xCE\xBF"}, {0x1F49, "\xCE\xBF"}, {0x1F4A, "\xCE\xBF"}, {0x1F4B, "\xCE\xBF"}, {0x1F4C, "\xCE\xBF"},
    {0x1F4D, "\xCE\xBF"}, {0x1F50, "\xCF\x85"}, {0x1F51, "\xCF\x85"}, {0x1F52, "\xCF\x85"}, {0x1F53, "\xCF\x85"},
    {0x1F54, "\xCF\x85"}, {0x1F55, "\xCF\x85"}, {0x1F56, "\xCF\x85"}, {0x1F57, "\xCF\x85"}, {0x1F59, "\xCF\x85"},
    {0x1F5B, "\xCF\x85"}, {0x1F5D, "\xCF\x85"}, {0x1F5F, "\xCF\x85"}, {0x1F60, "\xCF\x89"}, {0x1F61, "\xCF\x89"},
    {0x1F62, "\xCF\x89"}, {0x1F63, "\xCF\x89"}, {0x1F64, "\xCF\x89"}, {0x1F65, "\xCF\x89"}, {0x1F66, "\xCF\x89"},
    {0x1F67, "\xCF\x89"}, {0x1F68, "\xCF\x89"}, {0x1F69, "\xCF\x89"}, {0x1F6A, "\xCF\x89"}, {0x1F6B, "\xCF\x89"},
    {0x1F6C, "\xCF\x89"}, {0x1F6D, "\xCF\x89"}, {0x1F6E, "\xCF\x89"}, {0x1F6F, "\xCF\x89"}, {0x1F70, "\xCE\xB1"},
    {0x1F71, "\xCE\xB1"}, {0x1F72, "\xCE\xB5"}, {0x1F73, "\xCE\xB5"}, {0x1F74, "\xCE\xB7"}, {0x1F75, "\xCE\xB7"},
    {0x1F76, "\xCE\xB9"}, {0x1F77, "\xCE\xB9"}, {0x1F78, "\xCE\xBF"}, {0x1F79, "\xCE\xBF"}, {0x1F7A, "\xCF\x85"},
    {0x1F7B, "\xCF\x85"}, {0x1F7C, "\xCF\x89"}, {0x1F7D, "\xCF\x89"}, {0x1F80, "\xCE\xB1"}, {0x1F81, "\xCE\xB1"},
    {0x1F82, "\xCE\xB1"}, {0x1F83, "\xCE\xB1"}, {0x1F84, "\xCE\xB1"}, {0x1F85, "\xCE\xB1"}, {0x1F86, "\xCE\xB1"},
    {0x1F87, "\xCE\xB1"}, {0x1F88, "\xCE\xB1"}, {0x1F89, "\xCE\xB1"}, {0x1F8A, "\xCE\xB1"}, {0x1F8B, "\xCE\xB1"},
    {0x1F8C, "\xCE\xB1"}, {0x1F8D, "\xCE\xB1"}, {0x1F8E, "\xCE\xB1"}, {0x1F8F, "\xCE\xB1"}, {0x1F90, "\xCE\xB7"},
    {0x1F91, "\xCE\xB7"}, {0x1F92, "\xCE\xB7"}, {0x1F93, "\xCE\xB7"}, {0x1F94, "\xCE\xB7"}, {0x1F95, "\xCE\xB7"},
    {0x1F96, "\xCE\xB7"}, {0x1F97, "\xCE\xB7"}, {0x1F98, "\xCE\xB7"}, {0x1F99, "\xCE\xB7"}, {0x1F9A, "\xCE\xB7"},
    {0x1F9B, "\xCE\xB7"}, {0x1F9C, "\xCE\xB7"}, {0x1F9D, "\xCE\xB7"}, {0x1F9E, "\xCE\xB7"}, {0x1F9F, "\xCE\xB7"},
    {0x1FA0, "\xCF\x89"}, {0x1FA1, "\xCF\x89"}, {0x1FA2, "\xCF\x89"}, {0x1FA3, "\xCF\x89"}, {0x1FA4, "\xCF\x89"},
    {0x1FA5, "\xCF\x89"}, {0x1FA6, "\xCF\x89"}, {0x1FA7, "\xCF\x89"}, {0x1FA8, "\xCF\x89"}, {0x1FA9, "\xCF\x89"},
    {0x1FAA, "\xCF\x89"}, {0x1FAB, "\xCF\x89"}, {0x1FAC, "\xCF\x89"}, {0x1FAD, "\xCF\x89"}, {0x1FAE, "\xCF\x89"},
    {0x1FAF, "\xCF\x89"}, {0x1FB0, "\xCE\xB1"}, {0x1FB1, "\xCE\xB1"}, {0x1FB2, "\xCE\xB1"}, {0x1FB3, "\xCE\xB1"},
    {0x1FB4, "\xCE\xB1"}, {0x1FB6, "\xCE\xB1"}, {0x1FB7, "\xCE\xB1"}, {0x1FB8, "\xCE\xB1"}, {0x1FB9, "\xCE\xB1"},
    {0x1FBA, "\xCE\xB1"}, {0x1FBB, "\xCE\xB1"}, {0x1FBC, "\xCE\xB1"}, {0x1FBE, "\xCE\xB9"}, {0x1FC1, "\xC2\xA8"},
    {0x1FC2, "\xCE\xB7"}, {0x1FC3, "\xCE\xB7"}, {0x1FC4, "\xCE\xB7"}, {0x1FC6, "\xCE\xB7"}, {0x1FC7, "\xCE\xB7"},
    {0x1FC8, "\xCE\xB5"}, {0x1FC9, "\xCE\xB5"}, {0x1FCA, "\xCE\xB7"}, {0x1FCB, "\xCE\xB7"}, {0x1FCC, "\xCE\xB7"},
    {0x1FCD, "\xE1\xBE\xBF"}, {0x1FCE, "\xE1\xBE\xBF"}, {0x1FCF, "\xE1\xBE\xBF"}, {0x1FD0, "\xCE\xB9"},
    {0x1FD1, "\xCE\xB9"}, {0x1FD2, "\xCE\xB9"}, {0x1FD3, "\xCE\xB9"}, {0x1FD6, "\xCE\xB9"}, {0x1FD7, "\xCE\xB9"},
    {0x1FD8, "\xCE\xB9"}, {0x1FD9, "\xCE\xB9"}, {0x1FDA, "\xCE\xB9"}, {0x1FDB, "\xCE\xB9"},
    {0x1FDD, "\xE1\xBF\xBE"}, {0x1FDE, "\xE1\xBF\xBE"}, {0x1FDF, "\xE1\xBF\xBE"}, {0x1FE0, "\xCF\x85"},
    {0x1FE1, "\xCF\x85"}, {0x1FE2, "\xCF\x85"}, {0x1FE3, "\xCF\x85"}, {0x1FE4, "\xCF\x81"}, {0x1FE5, "\xCF\x81"},
    {0x1FE6, "\xCF\x85"}, {0x1FE7, "\xCF\x85"}, {0x1FE8, "\xCF\x85"}, {0x1FE9, "\xCF\x85"}, {0x1FEA, "\xCF\x85"},
    {0x1FEB, "\xCF\x85"}, {0x1FEC, "\xCF\x81"}, {0x1FED, "\xC2\xA8"}, {0x1FEE, "\xC2\xA8"}, {0x1FEF, "`"},
    {0x1FF2, "\xCF\x89"}, {0x1FF3, "\xCF\x89"}, {0x1FF4, "\xCF\x89"}, {0x1FF6, "\xCF\x89"}, {0x1FF7, "\xCF\x89"},
    {0x1FF8, "\xCE\xBF"}, {0x1FF9, "\xCE\xBF"}, {0x1FFA, "\xCF\x89"}, {0x1FFB, "\xCF\x89"}, {0x1FFC, "\xCF\x89"},
    {0x1FFD, "\xC2\xB4"},
};

// Covers just U+0300..U+036F, both ends included. Dropping these makes a decomposed name equal to
// a composed one: "e" followed by U+0301 loses the mark and leaves "e", which is also the table's
// answer for U+00E9. Marks of other blocks, such as U+20D0, are not caught here and stay in the
// folded name.
bool isCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Decodes one well-formed UTF-8 sequence at the start of `text`; its length, or 0 when the bytes
// there are not one.
std::size_t decode(std::string_view text, char32_t& c) {
    // Reads through unsigned char because plain char may be signed; 0xC3 would then come out as
    // -61 and miss the ranges and masks below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Needs at least one byte in `text`; foldNameInto() calls only while its index is short of the
    // end.
    const unsigned lead = byte(0);
    std::size_t length = 0;
    // The lowest code point that needs this many bytes. A value below it was written longer than
    // necessary, which UTF-8 forbids, and is refused at the end.
    char32_t smallest = 0;
    // Two-byte leads start at 0xC2, as 0xC0 and 0xC1 could only spell values under 0x80. Bytes
    // 0x80..0xBF are continuations and cannot lead. ASCII ends up in the refusing branch too, so
    // the caller has to deal with it before decoding.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        // The mask strips the length marker and keeps the payload: five bits here, four for
        // three-byte leads and three for four-byte leads. For é, stored as C3 A9, 0xC3 & 0x1F
        // leaves 3.
        c = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        smallest = 0x10000;
    } else {
        // Reached by leads from 0xF5 up as well, whose values would start at 0x140000, beyond the
        // last code point U+10FFFF.
        return 0;
    }
    // A sequence cut off by the end of the name is refused before its missing bytes are read. With
    // E2 82 at the end, `length` is 3 but two bytes are left; the caller then copies E2, and after
    // it 82, unchanged.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        // A continuation byte has 10 as its top two bits. Anything else, such as an ASCII letter
        // right after the lead, means that the sequence is broken.
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Makes room for six more bits and puts this byte's payload there. For C3 A9, 3 << 6 is
        // 0xC0 and 0xA9 & 0x3F is 0x29, which together give U+00E9.
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Catches what the bit patterns alone let through: E0 80 80 gives 0, below 0x800; F4 90 80 80
    // gives 0x110000, past the end of Unicode; ED A0 80 gives 0xD800, a surrogate. Two-byte
    // sequences cannot fall short, as the smallest, C2 80, is 0x80 already. `c` has been written
    // to by now, so it means something to the caller only when the result is not 0.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// Looks up the replacement for one code point. A nullptr means that the character stays as it is,
// not that something failed. Otherwise the pointer is to a string literal, which lives for the
// whole run and is not to be freed.
const char* folded(char32_t c) {
    // Spares the search for characters outside the table's span of U+00C0 to U+1FFD, CJK
    // ideographs for one. The bounds are taken from the rows themselves, so they follow when rows
    // are added at either end.
    if (c < foldings[0].from || c > std::prev(std::end(foldings))->from) return nullptr;
    // Finds the first row whose code point is not below `c`, which may well be the row of a later
    // character. The comparison takes the row first and the wanted code point second, because that
    // is the order in which lower_bound passes them.
    const auto found = std::lower_bound(std::begin(foldings), std::end(foldings), c,
                                        [](const Folding& f, char32_t wanted) { return f.from < wanted; });
    // The equality test tells a hit from a gap. For U+00D7, the multiplication sign, the search
    // stops at the row of U+00D8, and without the test the sign would turn into "o".
    return found != std::end(foldings) && found->from == c ? found->to : nullptr;
}

}  // namespace

// `text` must not point into `out`, since clearing and appending would change the bytes still to
// be read. One pass of the loop takes an ASCII byte, a whole sequence or a single undecodable
// byte, so `i` grows every time and the loop ends. An empty name gives an empty `out`.
void foldNameInto(std::string_view text, std::string& out) {
    out.clear();
    // A starting size, not a limit: U+023A and U+023E take two bytes in the name but three when
    // folded, and the string then grows by itself.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char byte = text[i];
        // Without the cast a byte such as 0xC3 would be negative where char is signed, and would
        // pass for ASCII. A zero byte takes this branch too and is copied, since the end comes
        // from the view's size and not from a terminator.
        if (static_cast<unsigned char>(byte) < 0x80) {
            // Lowered by arithmetic, so the result does not hang on the locale: 'R' is 82, and 82
            // - 65 + 97 is 114, 'r'. Together with the table this brings I, i, İ (U+0130) and ı
            // (U+0131) all to "i", whatever the language of the name.
            out += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
            ++i;
            continue;
        }
        char32_t c = 0;
        // The view from `i` onwards shares the name's memory, so nothing is copied, and its size
        // tells decode() how many bytes are really left.
        const std::size_t length = decode(text.substr(i), c);
        // Takes one byte only, not the length that the lead byte promised, because a good
        // character may follow at once: in C3 41 the C3 is copied and the 'A' is lowered on the
        // next pass. A name in some other encoding thus still gets its ASCII letters folded.
        if (length == 0) {
            out += byte;
            ++i;
            continue;
        }
        // A mark adds nothing to `out`, yet `i` still moves past it below. It is dropped wherever
        // it stands, even without a letter before it, so a name made up of such marks alone folds
        // to an empty string.
        if (!isCombiningMark(c)) {
            // With no row in the table, the character's own bytes are copied from the name, so
            // nothing has to be encoded back to UTF-8. Letters already in folded form, such as a
            // small Greek alpha, go this way too.
            if (const char* to = folded(c))
                out += to;
            else
                out.append(text.substr(i, length));
        }
        // Counts the bytes read, not those written: U+1E9E takes three bytes in the name and puts
        // the two of "ss" into `out`.
        i += length;
    }
}

// Starts from a fresh string on every call, which suits a single name such as the search term.
// Composed, "Résumé.pdf" is 12 bytes: 'R' is lowered, the two C3 A9 pairs become "e" and the rest
// is copied. Decomposed it is 14 bytes, with CC 81 after each plain "e" being dropped. Both end as
// the ten bytes of "resume.pdf".
std::string foldName(std::string_view text) {
    std::string out;
    foldNameInto(text, out);
    return out;
}

}  // namespace tessaline
