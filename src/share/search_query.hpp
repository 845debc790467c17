#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaline::share {

// The longest search taken, in characters.
inline constexpr std::size_t searchQueryLimit = 256;

// What a search looks for: the words of what the user typed, separated by spaces, each folded
// like names are (base/name_folding). A name matches when it holds every word, in any order.
class SearchQuery {
public:
    // The words of `text` (decoded from the request), or why it is refused: empty, longer than
    // searchQueryLimit characters, not UTF-8, or holding control characters.
    static std::variant<SearchQuery, std::string> parse(std::string_view text);

    // `scratch` holds the folded name, so a walk allocates it once.
    bool matches(std::string_view name, std::string& scratch) const;

    const std::vector<std::string>& words() const { return words_; }

private:
    std::vector<std::string> words_;
};

}  // namespace tessaline::share
