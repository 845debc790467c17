#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/client_device.hpp"
#include "base/time_format.hpp"

namespace tessaline::share {

// A text sent from the PC to the open pages.
struct PostedText {
    std::uint64_t id = 0;  // grows with every text posted
    std::string text;
    SystemTime sent{};
    // The event that carries it on a stream, made once for every stream.
    std::shared_ptr<const std::string> event;
};

// Texts passed between the PC and the phones, kept in memory only. The PC's latest text, what the
// pages' event streams wait on, how many of those streams each address holds, and how often each
// address may send a text. Lives on the app loop with the HTTP server: not thread-safe.
class TextBoard {
public:
    static constexpr std::size_t textLimit = 64 * 1024;  // bytes of UTF-8, either way

    struct Limits {
        std::size_t streamsPerAddress = 8;
        std::size_t streams = 512;
        // Texts an address may send in a burst, and how many more each second after it.
        double burst = 5;
        double perSecond = 2;
    };
    explicit TextBoard(Limits limits);
    TextBoard() : TextBoard(Limits{}) {}

    // Posts the PC's text and wakes every stream; `event` is what the streams send for it.
    const PostedText& post(std::string text, SystemTime sent, const std::function<std::string(const PostedText&)>& event);
    const std::optional<PostedText>& latest() const { return latest_; }

    // The pages' event streams. A stream opens unless all `streams` are open; a device at its
    // bound ends its oldest stream instead (a phone that dropped off the network without closing
    // its streams would otherwise be shut out until the system gives them up). Devices are told
    // apart by their IPv4 address, or the first half (/64) of their IPv6 one. Each admitted stream
    // is let go with releaseStream().
    using StreamId = std::uint64_t;
    std::optional<StreamId> admitStream(const std::string& address);
    void releaseStream(StreamId id);
    std::size_t openStreams() const { return streams_.size(); }
    // Called at every post, and when the stream is ended to make room.
    void setWake(StreamId id, std::function<void()> wake);
    bool streamEnded(StreamId id) const;

    // Whether `address` may send a text now (and counts it when it may).
    bool takeSendingTurn(const std::string& address, std::chrono::steady_clock::time_point now);

private:
    struct Stream {
        std::string device;
        std::function<void()> wake;
        bool ended = false;
    };
    Limits limits_;
    std::optional<PostedText> latest_;
    std::map<StreamId, Stream> streams_;
    std::map<std::string, std::deque<StreamId>> streamsByDevice_;  // the open ones, the oldest first
    StreamId nextStream_ = 1;
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
    };
    std::map<std::string, Bucket> sendingTurns_;
};

// How many characters (Unicode code points) a valid UTF-8 text holds.
std::size_t countCharacters(std::string_view text);

}  // namespace tessaline::share
