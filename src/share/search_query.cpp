#include "share/search_query.hpp"

#include "base/name_folding.hpp"
#include "base/utf8.hpp"

namespace tessaline::share {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::variant<SearchQuery, std::string> SearchQuery::parse(std::string_view text) {
    if (!isValidUtf8(text)) return std::string("The search must be UTF-8 text");
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead;
        if (length == 2) c = static_cast<char32_t>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
        if (isControl(c)) return std::string("The search may not hold control characters");
        i += length;
    }
    if (characters > searchQueryLimit)
        return "The search is too long: at most " + std::to_string(searchQueryLimit) + " characters";
    SearchQuery query;
    const std::string folded = foldName(text);
    std::size_t start = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find(' ', start);
        if (end == std::string::npos) end = folded.size();
        if (end > start) query.words_.emplace_back(folded, start, end - start);
        start = end + 1;
    }
    if (query.words_.empty()) return std::string("Empty search: give a part of a name to look for");
    return query;
}

bool SearchQuery::matches(std::string_view name, std::string& scratch) const {
    foldNameInto(name, scratch);
    for (const std::string& word : words_)
        if (scratch.find(word) == std::string::npos) return false;
    return true;
}

}  // namespace tessaline::share
