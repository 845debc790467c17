#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/continuation.hpp"
#include "share/text_board.hpp"

namespace tessaline::http {

// One page's event stream of the PC's texts: the opening (how soon to come back, and the latest
// text), then every text posted, and a comment line whenever it has been quiet for a while, so
// that routers and the browser keep the connection. It ends when the board ends it to make room
// for a newer stream of the same device; the connection ends it when the client hangs up or sends
// anything, and when the server closes. It holds its place among the streams the board admits
// until it is destroyed.
class TextEventStream final : public Continuation {
public:
    TextEventStream(std::shared_ptr<share::TextBoard> board, share::TextBoard::StreamId id);
    ~TextEventStream() override;

    Piece resume(std::size_t budget) override;
    void whenReady(std::function<void()> wake) override;
    Manner manner() const override;

private:
    bool hasNews() const;

    std::shared_ptr<share::TextBoard> board_;
    share::TextBoard::StreamId id_;
    bool opened_ = false;
    std::string opening_;  // while it goes out
    std::uint64_t sent_ = 0;                     // the id of the latest text sent
    std::shared_ptr<const std::string> event_;  // that text's event, while it goes out
};

}  // namespace tessaline::http
