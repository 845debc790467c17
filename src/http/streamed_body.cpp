/*
 * Hands out a body one piece per resume: first the ready-made one, then whatever the source
 * produces, until the source is done and released.
 */
#include "http/streamed_body.hpp"

#include <utility>

namespace tessaline::http {

StreamedBody::StreamedBody(unsigned status, HeaderList headers, std::string first,
                           std::unique_ptr<share::BodySource> source)
    : Continuation(status, std::move(headers)),
      piece_(std::move(first)),
      source_(std::move(source)),
      paced_(source_ && source_->paced()) {}

Continuation::Piece StreamedBody::resume(std::size_t budget) {
    if (!firstSent_) {
        firstSent_ = true;
        return {source_ ? Step::more : Step::end, piece_};
    }
    piece_.clear();
    if (!source_) return {Step::end, {}};
    if (!source_->produce(piece_, budget)) {
        // The last call may still have filled the piece, so it goes out with the end.
        source_.reset();
        return {Step::end, piece_};
    }
    // Only a paced source may wait; another that made nothing is simply asked again.
    return {paced_ && piece_.empty() ? Step::wait : Step::more, piece_};
}

void StreamedBody::whenReady(std::function<void()> wake) {
    if (source_)
        source_->whenReady(std::move(wake));
    else
        wake();
}

Continuation::Manner StreamedBody::manner() const {
    return {.paced = paced_, .endsWithServer = false, .eventStream = false, .quietLine = {}};
}

}  // namespace tessaline::http
