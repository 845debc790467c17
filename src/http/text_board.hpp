#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/time_format.hpp"

namespace tessaline::http {

// A text sent from the PC to the open pages.
struct PostedText {
    std::uint64_t id = 0;  // grows with every text posted
    std::string text;
    SystemTime sent{};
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

    // Posts the PC's text and wakes every stream.
    const PostedText& post(std::string text, SystemTime sent);
    const std::optional<PostedText>& latest() const { return latest_; }

    // An event stream of `address` may open: false beyond the bounds. Each admitted stream is let
    // go with release().
    bool admitStream(const std::string& address);
    void releaseStream(const std::string& address);
    std::size_t openStreams() const { return streams_; }

    // Called at every post until forgotten.
    using ListenerId = std::uint64_t;
    ListenerId listen(std::function<void()> wake);
    void forget(ListenerId id);

    // Whether `address` may send a text now (and counts it when it may).
    bool takeSendingTurn(const std::string& address, std::chrono::steady_clock::time_point now);

private:
    Limits limits_;
    std::optional<PostedText> latest_;
    std::map<std::string, std::size_t> streamsByAddress_;
    std::size_t streams_ = 0;
    std::map<ListenerId, std::function<void()>> listeners_;
    ListenerId nextListener_ = 1;
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
    };
    std::map<std::string, Bucket> sendingTurns_;
};

// How many characters (Unicode code points) a valid UTF-8 text holds.
std::size_t countCharacters(std::string_view text);

}  // namespace tessaline::http
