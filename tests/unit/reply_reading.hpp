#pragma once

// A Reply read as a client would receive it from the server: status, headers, the whole body.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_access.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {

// A reply as the client sees it: status, headers in order, the whole body.
struct Received {
    unsigned status = 0;
    HeaderList headers;
    std::string body;
    std::optional<FilePart> part;  // of a file reply

    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& [key, value] : headers)
            if (key == name) values.push_back(value);
        return values;
    }
    // The header's only value; "" (and a failed expectation) when it is missing or repeated.
    std::string header(const std::string& name) const {
        const auto values = all(name);
        EXPECT_EQ(values.size(), 1u) << name;
        return values.size() == 1 ? values.front() : std::string();
    }
    bool has(const std::string& name) const { return !all(name).empty(); }
};

inline std::string readFile(const ReadOnlyFile& file, FilePart part) {
    std::string out;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t offset = part.first;
    while (out.size() < part.length) {
        std::error_code error;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), part.length - out.size()));
        const std::size_t n = file.readAt(offset, {buffer.data(), want}, error);
        EXPECT_FALSE(error) << error.message();
        if (error || n == 0) break;
        out.append(buffer.data(), n);
        offset += n;
    }
    return out;
}

// The whole body of a continued reply, waiting for its pieces as the connection does: a reply
// that stops coming for 20 s, or never ends, fails the test.
inline std::string readContinued(Continuation& rest) {
    std::string body;
    for (int pieces = 0; pieces < 100000; ++pieces) {
        const Continuation::Piece piece = rest.resume(64 * 1024);
        body += piece.bytes;
        switch (piece.step) {
            case Continuation::Step::end:
                return body;
            case Continuation::Step::more:
                EXPECT_TRUE(!piece.bytes.empty() || rest.manner().paced) << "a body that is ready gave nothing";
                break;
            case Continuation::Step::wait: {
                auto woken = std::make_shared<std::promise<void>>();
                auto once = std::make_shared<std::atomic<bool>>(false);
                auto ready = woken->get_future();
                rest.whenReady([woken, once] {
                    if (!once->exchange(true)) woken->set_value();
                });
                if (ready.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                    ADD_FAILURE() << "the body stopped coming";
                    return body;
                }
                break;
            }
        }
    }
    ADD_FAILURE() << "the body never ended";
    return body;
}

inline Received receive(Reply reply) {
    Received received;
    if (auto* text = std::get_if<TextReply>(&reply)) {
        received = {text->status, text->headers, text->body, std::nullopt};
    } else if (auto* file = std::get_if<FileReply>(&reply)) {
        EXPECT_TRUE(file->file.isOpen());
        const FilePart part = file->part.value_or(FilePart{0, file->file.size()});
        received = {file->status, file->headers, readFile(file->file, part), file->part};
    } else {
        Continuation& rest = *std::get<ContinuedReply>(reply);
        std::string body = readContinued(rest);
        received = {rest.status(), rest.headers(), std::move(body), std::nullopt};
    }
    return received;
}

}  // namespace tessaline::http
