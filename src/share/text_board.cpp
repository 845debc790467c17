#include "share/text_board.hpp"

#include <algorithm>
#include <vector>

namespace tessaline::share {

TextBoard::TextBoard(Limits limits) : limits_(limits) {}

const PostedText& TextBoard::post(std::string text, SystemTime sent,
                                  const std::function<std::string(const PostedText&)>& event) {
    const std::uint64_t id = latest_ ? latest_->id + 1 : 1;
    latest_ = PostedText{id, std::move(text), sent, nullptr};
    latest_->event = std::make_shared<const std::string>(event(*latest_));
    // A wake only cancels a timer; the streams run when this returns.
    for (const auto& entry : streams_)
        if (entry.second.wake) entry.second.wake();
    return *latest_;
}

std::optional<TextBoard::StreamId> TextBoard::admitStream(const std::string& address) {
    std::string device = deviceOf(address);
    auto& open = streamsByDevice_[device];
    if (open.size() >= limits_.streamsPerAddress && !open.empty()) {
        Stream& oldest = streams_.at(open.front());
        oldest.ended = true;
        if (oldest.wake) oldest.wake();
        open.pop_front();
    } else if (streams_.size() >= limits_.streams) {
        if (open.empty()) streamsByDevice_.erase(device);
        return std::nullopt;
    }
    const StreamId id = nextStream_++;
    open.push_back(id);
    streams_.emplace(id, Stream{std::move(device), nullptr, false});
    return id;
}

void TextBoard::releaseStream(StreamId id) {
    const auto found = streams_.find(id);
    if (found == streams_.end()) return;
    if (const auto device = streamsByDevice_.find(found->second.device); device != streamsByDevice_.end()) {
        std::erase(device->second, id);
        if (device->second.empty()) streamsByDevice_.erase(device);
    }
    streams_.erase(found);
}

void TextBoard::setWake(StreamId id, std::function<void()> wake) {
    if (const auto found = streams_.find(id); found != streams_.end()) found->second.wake = std::move(wake);
}

bool TextBoard::streamEnded(StreamId id) const {
    const auto found = streams_.find(id);
    return found == streams_.end() || found->second.ended;
}

bool TextBoard::takeSendingTurn(const std::string& address, std::chrono::steady_clock::time_point now) {
    // Addresses whose bucket is full again are forgotten, so the table stays small.
    const auto refilled = [&](const Bucket& bucket) {
        const double seconds = std::chrono::duration<double>(now - bucket.filled).count();
        return std::min(limits_.burst, bucket.tokens + seconds * limits_.perSecond);
    };
    if (sendingTurns_.size() > 4096) std::erase_if(sendingTurns_, [&](const auto& item) { return refilled(item.second) >= limits_.burst; });
    auto [found, added] = sendingTurns_.try_emplace(deviceOf(address), Bucket{limits_.burst, now});
    Bucket& bucket = found->second;
    bucket.tokens = added ? limits_.burst : refilled(bucket);
    bucket.filled = now;
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

std::size_t countCharacters(std::string_view text) {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace tessaline::share
