#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "base/recycle_bin.hpp"

namespace tessaline::share {

// What the page's Undo names: each entry the page deleted to the PC's trash, under a token that
// nobody can guess, for as long as the server runs. A token is taken once; the oldest are
// forgotten beyond `limit`. Thread-safe.
class TrashBook {
public:
    static constexpr std::size_t limit = 100'000;

    // An entry in the trash, and how the client named it ("Docs/a.txt").
    struct Kept {
        TrashRecord record;
        std::string shown;
    };

    // The token of an entry just put in the trash.
    std::string keep(Kept kept);

    enum class Refusal { unknown, used };
    // The entry under `token`, once: asked again, it is `used`.
    std::variant<Kept, Refusal> take(const std::string& token);

    // Undoes a take whose restoring failed for a passing reason, so that Undo may be tried again.
    void giveBack(const std::string& token, Kept kept);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::optional<Kept>> records_;
    std::deque<std::string> order_;
};

}  // namespace tessaline::share
