/*
 * Holds the latest posted text, wakes whoever listens for it, and bounds each address's streams
 * and sending. post stores the text before it runs the wakes, so a woken listener already finds it
 * in latest().
 */
#include "http/text_board.hpp"

#include <algorithm>
#include <vector>

namespace tessaline::http {

TextBoard::TextBoard(Limits limits) : limits_(limits) {}

const PostedText& TextBoard::post(std::string text, SystemTime sent) {
    const std::uint64_t id = latest_ ? latest_->id + 1 : 1;
    latest_ = PostedText{id, std::move(text), sent};
    // A listener may forget itself (or another) while woken: wake a copy of the list.
    std::vector<std::function<void()>> wakes;
    wakes.reserve(listeners_.size());
    for (const auto& listener : listeners_) wakes.push_back(listener.second);
    // A listener forgotten during this round is still called from the copy, so its callback must
    // bear that.
    for (const auto& wake : wakes) wake();
    return *latest_;
}

bool TextBoard::admitStream(const std::string& address) {
    auto& held = streamsByAddress_[address];
    if (held >= limits_.streamsPerAddress || streams_ >= limits_.streams) {
        // The lookup above created an entry; a refused address without streams must not leave it
        // behind.
        if (held == 0) streamsByAddress_.erase(address);
        return false;
    }
    ++held;
    ++streams_;
    return true;
}

void TextBoard::releaseStream(const std::string& address) {
    const auto found = streamsByAddress_.find(address);
    // An unknown address changes nothing, which keeps the total from dropping below zero.
    if (found == streamsByAddress_.end()) return;
    if (--found->second == 0) streamsByAddress_.erase(found);
    --streams_;
}

TextBoard::ListenerId TextBoard::listen(std::function<void()> wake) {
    const ListenerId id = nextListener_++;
    listeners_.emplace(id, std::move(wake));
    return id;
}

void TextBoard::forget(ListenerId id) { listeners_.erase(id); }

bool TextBoard::takeSendingTurn(const std::string& address, std::chrono::steady_clock::time_point now) {
    // Addresses whose bucket is full again are forgotten, so the table stays small.
    const auto refilled = [&](const Bucket& bucket) {
        const double seconds = std::chrono::duration<double>(now - bucket.filled).count();
        // With a burst of 5 and 2 per second, 1 token becomes 4 after 1.5 seconds and stops at 5
        // after 2.
        return std::min(limits_.burst, bucket.tokens + seconds * limits_.perSecond);
    };
    if (sendingTurns_.size() > 4096) std::erase_if(sendingTurns_, [&](const auto& item) { return refilled(item.second) >= limits_.burst; });
    auto [found, added] = sendingTurns_.try_emplace(address, Bucket{limits_.burst, now});
    Bucket& bucket = found->second;
    bucket.tokens = added ? limits_.burst : refilled(bucket);
    bucket.filled = now;
    // The refill is already stored, so a refused attempt costs nothing and fractions of a token
    // add up.
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

std::size_t countCharacters(std::string_view text) {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // "é" is the bytes C3 A9: C3 counts, A9 masks to 80 and does not, which makes one
        // character.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace tessaline::http
