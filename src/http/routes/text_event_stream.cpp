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

Continuation::Step TextEventStream::resume(std::string& out, std::size_t) {
    if (!opened_) {
        opened_ = true;
        out += "retry: 3000\n\n";
        if (const auto& latest = board_->latest()) {
            out += *latest->event;
            sent_ = latest->id;
        }
        return Step::more;
    }
    if (board_->streamEnded(id_)) return Step::end;
    // Only while this stream waits can a text be posted (one thread): one posted while the last
    // was sent is seen here.
    if (const auto& latest = board_->latest(); latest && latest->id != sent_) {
        out += *latest->event;
        sent_ = latest->id;
        return Step::more;
    }
    return Step::wait;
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
