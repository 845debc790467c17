#include "share/trash_book.hpp"

#include "base/secure_random.hpp"

namespace tessaline::share {

std::string TrashBook::keep(Kept kept) {
    std::string token = secureRandomHex(16);
    const std::lock_guard lock(mutex_);
    while (order_.size() >= limit) {
        records_.erase(order_.front());
        order_.pop_front();
    }
    records_.emplace(token, std::move(kept));
    order_.push_back(token);
    return token;
}

std::variant<TrashBook::Kept, TrashBook::Refusal> TrashBook::take(const std::string& token) {
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(token);
    if (found == records_.end()) return Refusal::unknown;
    if (!found->second) return Refusal::used;
    Kept kept = std::move(*found->second);
    found->second.reset();
    return kept;
}

void TrashBook::giveBack(const std::string& token, Kept kept) {
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(token);
    if (found != records_.end()) found->second = std::move(kept);
}

}  // namespace tessaline::share
