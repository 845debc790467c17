#include "http/routes/text_event_stream.hpp"

#include <string>
#include <utility>

namespace tessaline::http {

TextEventStream::TextEventStream(std::shared_ptr<share::TextBoard> board, share::TextBoard::StreamId id)
    : Continuation(200,
                   {{"Content-Type", "text/event-stream; charset=utf-8"},
                    {"Cache-Control", "no-store"},
                    {"X-Content-Type-Options", "nosniff"}}),
      board_(std::move(board)),
      id_(id) {}

TextEventStream::~TextEventStream() {
    board_->setWake(id_, nullptr);
    board_->releaseStream(id_);
}

bool TextEventStream::hasNews() const {
    return board_->streamEnded(id_) || (board_->latest() && board_->latest()->id != sent_);
}

Continuation::Piece TextEventStream::resume(std::size_t) {
    // The opening: how soon to come back, and the latest text when there is one.
    if (!opened_) {
        opened_ = true;
        opening_ = "retry: 3000\n\n";
        if (const auto& latest = board_->latest()) {
            opening_ += *latest->event;
            sent_ = latest->id;
        }
        return {Step::more, opening_};
    }
    std::string().swap(opening_);
    event_.reset();
    if (board_->streamEnded(id_)) return {Step::end, {}};
    // Only while this stream waits can a text be posted (one thread): one posted while the last
    // was sent is seen here.
    if (const auto& latest = board_->latest(); latest && latest->id != sent_) {
        event_ = latest->event;
        sent_ = latest->id;
        return {Step::more, *event_};
    }
    return {Step::wait, {}};
}

void TextEventStream::whenReady(std::function<void()> wake) {
    if (hasNews()) {
        wake();
        return;
    }
    board_->setWake(id_, std::move(wake));
}

Continuation::Manner TextEventStream::manner() const {
    return {.paced = true, .endsWithServer = true, .eventStream = true, .quietLine = ": still here\n\n"};
}

}  // namespace tessaline::http
