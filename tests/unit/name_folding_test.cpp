// How a search sees names: lower case, without accents, the same whether a name is composed or
// decomposed, and the same for the query as for the names it is compared with.
#include <gtest/gtest.h>

#include <string>

#include "base/name_folding.hpp"
#include "share/search_query.hpp"

using namespace tessaline;
using namespace tessaline::share;

// Each name is folded twice, because folding a folded name must change nothing. Folded text can
// differ in length from the name, as when "ß" becomes "ss", so a position in one is not a position
// in the other.
TEST(NameFolding, LettersLoseCaseAndMarksInEveryScriptTheTableCovers) {
    // Combining marks are written as bytes, since on screen they would look the same as the
    // composed letters. In the invalid row 0xC3 opens a two-byte sequence but "(" cannot continue
    // it, so the bytes stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"Tax 2025.PDF", "tax 2025.pdf"},
        {"Résumé.pdf", "resume.pdf"},
        {"Re\xCC\x81sume\xCC\x81.pdf", "resume.pdf"},  // decomposed: e + U+0301
        {"ÀÁÂÃÄÅàáâãäå", "aaaaaaaaaaaa"},
        {"Ærø Œuvre Straße Ĳssel", "aero oeuvre strasse ijssel"},
        {"Łódź Đakovo Ħamrun", "lodz dakovo hamrun"},
        {"ǄǅǆǇǈǉ", "dzdzdzljljlj"},
        {"Ḁḁ Ẁ ỳ Ỹ Ệ", "aa w y y e"},  // Latin Extended Additional
        {"Nguyễn Văn Đức", "nguyen van duc"},
        {"ΑΘΗΝΑ Ἀθῆναι Άλφα ϊ ΐ", "αθηνα αθηναι αλφα ι ι"},
        {"ΟΔΥΣΣΕΥΣ Οδυσσεύς", "οδυσσευσ οδυσσευσ"},  // final sigma is sigma
        {"ЁЛКА Ёлка Йод й", "елка елка иод и"},
        {"Ѓ Ї Ў Ӓ", "г і у а"},
        {"ДОКУМЕНТЫ", "документы"},
        {"İstanbul", "istanbul"},
        {"日本語 ﬁ €", "日本語 ﬁ €"},  // outside the table: kept
        {"a\xCC\xA7\xCC\x81", "a"},  // marks alone vanish
        {"bad\xFF\xC3(", "bad\xFF\xC3("},  // invalid UTF-8 stays byte for byte
        {"", ""},
    };
    for (const auto& [name, folded] : cases) {
        EXPECT_EQ(foldName(name), folded) << name;
        EXPECT_EQ(foldName(folded), folded) << "folding twice changes nothing: " << folded;
    }
}

TEST(NameFolding, ComposedAndDecomposedNamesFoldAlike) {
    // A \x escape takes in every hex digit that follows it, so a new row must not put a letter
    // from a to f straight after one. The last two rows carry two marks on one letter.
    const std::pair<std::string, std::string> forms[] = {
        {"Ångström", "A\xCC\x8Angstro\xCC\x88m"},
        {"Ελληνικά", "Ελληνικα\xCC\x81"},
        {"Йошкар-Ола", "И\xCC\x86ошкар-Ола"},
        {"Ёж", "Е\xCC\x88ж"},
        {"Ṩ", "S\xCC\xA3\xCC\x87"},
        {"ǖ", "u\xCC\x88\xCC\x84"},
    };
    for (const auto& [composed, decomposed] : forms) EXPECT_EQ(foldName(composed), foldName(decomposed)) << composed;
}

TEST(SearchQuery, WordsMustAllAppearInAnyOrder) {
    struct Case {
        std::string query, name;
        bool matches;
    };
    // Words match as parts of a name, not as whole words: "ax 20" is found in "tax 2025" because
    // "ax" lies in "tax" and "20" in "2025". One missing word is enough to refuse, as 2024 shows.
    const Case cases[] = {
        {"tax", "Docs tax 2025.pdf", true},
        {"TAX", "tax.pdf", true},
        {"tax 2025", "2025 Tax return.pdf", true},
        {"2025 tax", "tax-2025.pdf", true},
        {"tax 2024", "tax 2025.pdf", false},
        {"  tax   return ", "Tax Return.pdf", true},
        {"resume", "Résumé.pdf", true},
        {"résumé", "Re\xCC\x81sume\xCC\x81.pdf", true},
        {"RÉSUMÉ", "resume.txt", true},
        {"ax 20", "tax 2025", true},
        {"tax+2025", "tax 2025", false},  // a plus sign is a character here; the address decodes it
        {"έγγραφα", "ΕΓΓΡΑΦΑ", true},
        {"елка", "Ёлка.jpg", true},
    };
    for (const auto& c : cases) {
        // parse returns either a query or the text of its refusal. The kind is asserted first
        // because std::get throws on the wrong one.
        const auto parsed = SearchQuery::parse(c.query);
        ASSERT_TRUE(std::holds_alternative<SearchQuery>(parsed)) << c.query;
        std::string scratch;
        EXPECT_EQ(std::get<SearchQuery>(parsed).matches(c.name, scratch), c.matches) << c.query << " in " << c.name;
    }
}

TEST(SearchQuery, EmptyLongAndControlQueriesAreRefusedWithTheirReason) {
    // The limit counts characters, not bytes: the accented string takes two bytes for each letter
    // and is still accepted at the same count. The expected message spells out 256, so it has to
    // change together with searchQueryLimit.
    const std::string longest(searchQueryLimit, 'a');
    std::string longestAccented;
    for (std::size_t i = 0; i < searchQueryLimit; ++i) longestAccented += "é";
    // A lone accent folds to nothing and so counts as an empty search. The length 3 keeps the text
    // after the null byte, and \xC2\x85 is one control character in two bytes, which a check of
    // single bytes below 0x20 would miss.
    const std::pair<std::string, std::string> refused[] = {
        {"", "Empty search: give a part of a name to look for"},
        {"   ", "Empty search: give a part of a name to look for"},
        {"\xCC\x81", "Empty search: give a part of a name to look for"},
        {longest + "a", "The search is too long: at most 256 characters"},
        {longestAccented + "e", "The search is too long: at most 256 characters"},
        {std::string("a\0b", 3), "The search may not hold control characters"},
        {"a\tb", "The search may not hold control characters"},
        {"line\n", "The search may not hold control characters"},
        {"del\x7F", "The search may not hold control characters"},
        {"c1\xC2\x85", "The search may not hold control characters"},
        {"bad\xFF", "The search must be UTF-8 text"},
    };
    for (const auto& [query, reason] : refused) {
        const auto parsed = SearchQuery::parse(query);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << query;
        EXPECT_EQ(std::get<std::string>(parsed), reason) << query;
    }
    // The longest queries allowed, one character short of the refused ones above.
    for (const std::string& accepted : {longest, longestAccented, std::string("ok")})
        EXPECT_TRUE(std::holds_alternative<SearchQuery>(SearchQuery::parse(accepted))) << accepted.size();
}
