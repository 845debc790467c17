/*
 * Counts failures per folder and reports them together when a timer runs out. The first count arms
 * the timer, later ones only add to the map, and a report empties it so that the next count arms
 * the timer anew.
 */
#include "http/routes/thumbnail_failures.hpp"

namespace tessaline::http {

std::string thumbnailFailureLine(const std::string& folder, unsigned count) {
    if (count == 1) return "Could not make the thumbnail of 1 file in " + folder;
    return "Could not make thumbnails of " + std::to_string(count) + " files in " + folder;
}

ThumbnailFailureTally::ThumbnailFailureTally(boost::asio::any_io_executor executor,
                                             std::function<void(std::string)> report,
                                             std::chrono::milliseconds delay)
    : state_(std::make_shared<State>(std::move(executor), std::move(report))), delay_(delay) {}

ThumbnailFailureTally::~ThumbnailFailureTally() { flush(); }

void ThumbnailFailureTally::count(const std::string& folder) {
    ++state_->counts[folder];
    if (state_->armed) return;
    state_->armed = true;
    state_->timer.expires_after(delay_);
    // The handler may run after the tally is destroyed; the weak pointer then finds no state. A
    // cancelled wait arrives as an error and reports nothing.
    state_->timer.async_wait([weak = std::weak_ptr<State>(state_)](const boost::system::error_code& error) {
        if (error) return;
        if (const auto state = weak.lock()) report(*state);
    });
}

void ThumbnailFailureTally::flush() {
    state_->timer.cancel();
    report(*state_);
}

void ThumbnailFailureTally::report(State& state) {
    state.armed = false;
    // The counts are moved out first, so a count made from inside the callback lands in the
    // emptied map and leaves this loop undisturbed.
    auto counts = std::move(state.counts);
    state.counts.clear();
    for (const auto& [folder, count] : counts)
        if (state.report) state.report(thumbnailFailureLine(folder, count));
}

}  // namespace tessaline::http
