#include "share/upload_book.hpp"

#include <algorithm>

namespace tessaline::share {

bool UploadBook::atCap(std::string_view address) const {
    const auto held = std::count_if(owners_.begin(), owners_.end(), [address](const auto& entry) { return entry.second == address; });
    return static_cast<std::size_t>(held) >= capPerAddress;
}

void UploadBook::opened(const std::string& id, const std::string& address) { owners_[id] = address; }

void UploadBook::closed(const std::string& id) { owners_.erase(id); }

void UploadBook::forgetGone(const std::function<bool(const std::string& id)>& gone) {
    std::erase_if(owners_, [&](const auto& entry) { return !writing_.contains(entry.first) && gone(entry.first); });
}

void UploadBook::finished(const std::string& id, Finished facts) {
    closed(id);
    finished_.emplace_back(id, std::move(facts));
    if (finished_.size() > finishedKept) finished_.pop_front();
}

std::optional<UploadBook::Finished> UploadBook::finishedUpload(std::string_view id) const {
    for (const auto& [finishedId, facts] : finished_)
        if (finishedId == id) return facts;
    return std::nullopt;
}

bool UploadBook::startWriting(const std::string& id) { return writing_.insert(id).second; }

void UploadBook::stopWriting(const std::string& id) { writing_.erase(id); }

}  // namespace tessaline::share
