#include "http/streamed_body.hpp"

#include <utility>

namespace tessaline::http {

StreamedBody::StreamedBody(unsigned status, HeaderList headers, std::string first,
                           std::unique_ptr<share::BodySource> source)
    : Continuation(status, std::move(headers)),
      first_(std::move(first)),
      source_(std::move(source)),
      paced_(source_ && source_->paced()) {}

Continuation::Step StreamedBody::resume(std::string& out, std::size_t budget) {
    if (!firstSent_) {
        firstSent_ = true;
        out += std::move(first_);
        return source_ ? Step::more : Step::end;
    }
    if (!source_) return Step::end;
    const std::size_t before = out.size();
    if (!source_->produce(out, budget)) {
        source_.reset();
        return Step::end;
    }
    return paced_ && out.size() == before ? Step::wait : Step::more;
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
