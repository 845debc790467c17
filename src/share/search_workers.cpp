#include "share/search_workers.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaline::share {
namespace {

using Clock = std::chrono::steady_clock;

// Unsent lines beyond which the walker waits for the client to take some.
constexpr std::size_t unsentLimit = 1 << 20;

// How many searches each address has under way, and all together.
struct Places {
    std::mutex mutex;
    std::map<std::string, std::size_t> byAddress;
    std::size_t total = 0;
};

// The lines of one search between its walker and its reply's body.
class SearchChannel final : public SearchSink {
public:
    SearchChannel(std::shared_ptr<Places> places, std::string address)
        : places_(std::move(places)), address_(std::move(address)) {}

    ~SearchChannel() override {
        std::lock_guard lock(places_->mutex);
        if (auto it = places_->byAddress.find(address_); it != places_->byAddress.end() && --it->second == 0)
            places_->byAddress.erase(it);
        --places_->total;
    }

    // The walker's side.
    void deliver(std::string line, Clock::time_point deadline) override {
        std::unique_lock lock(mutex_);
        room_.wait_until(lock, deadline, [this] { return abandoned_ || unsent_.size() < unsentLimit; });
        if (abandoned_) return;
        unsent_ += line;
        wakeLocked();
    }

    bool wanted() const override {
        std::lock_guard lock(mutex_);
        return !abandoned_;
    }

    void finish(const std::string& lastLine) {
        std::lock_guard lock(mutex_);
        unsent_ += lastLine;
        finished_ = true;
        wakeLocked();
    }

    // The body's side.
    bool take(std::string& out, std::size_t budget) {
        std::lock_guard lock(mutex_);
        if (unsent_.size() <= budget) {
            out += unsent_;
            unsent_.clear();
        } else {
            // Whole lines only, so a client that reads piece by piece sees complete lines early.
            std::size_t cut = unsent_.rfind('\n', budget);
            cut = cut == std::string::npos ? budget : cut + 1;
            out.append(unsent_, 0, cut);
            unsent_.erase(0, cut);
        }
        room_.notify_all();
        return !(finished_ && unsent_.empty());
    }

    void whenReady(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
        if (finished_ || !unsent_.empty()) wakeLocked();
    }

    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        wake_ = nullptr;
        room_.notify_all();
    }

private:
    // Called with the lock held, so the body cannot be destroyed while its wake-up runs.
    void wakeLocked() {
        if (!wake_) return;
        auto wake = std::move(wake_);
        wake_ = nullptr;
        wake();
    }

    std::shared_ptr<Places> places_;
    std::string address_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::string unsent_;
    bool finished_ = false;
    bool abandoned_ = false;
    std::function<void()> wake_;
};

class SearchBody final : public BodySource {
public:
    explicit SearchBody(std::shared_ptr<SearchChannel> channel) : channel_(std::move(channel)) {}
    ~SearchBody() override { channel_->abandon(); }
    bool produce(std::string& out, std::size_t budget) override { return channel_->take(out, budget); }
    bool paced() const override { return true; }
    void whenReady(std::function<void()> wake) override { channel_->whenReady(std::move(wake)); }

private:
    std::shared_ptr<SearchChannel> channel_;
};

}  // namespace

struct SearchWorkers::State {
    Limits limits;
    std::shared_ptr<Places> places = std::make_shared<Places>();
    struct Walker {
        std::thread thread;
        std::shared_ptr<bool> done;  // set under `mutex` as the thread ends
        std::weak_ptr<SearchChannel> channel;
    };
    std::mutex mutex;
    std::vector<Walker> walkers;

    // Joins the threads that have ended; each ends moments after setting `done`.
    void reapLocked() {
        auto ended = std::partition(walkers.begin(), walkers.end(), [](const Walker& w) { return !*w.done; });
        for (auto it = ended; it != walkers.end(); ++it) it->thread.join();
        walkers.erase(ended, walkers.end());
    }
};

SearchWorkers::SearchWorkers(Limits limits) : state_(std::make_shared<State>()) { state_->limits = limits; }

SearchWorkers::~SearchWorkers() {
    std::vector<State::Walker> walkers;
    {
        std::lock_guard lock(state_->mutex);
        walkers.swap(state_->walkers);
    }
    for (auto& walker : walkers)
        if (auto channel = walker.channel.lock()) channel->abandon();
    for (auto& walker : walkers) walker.thread.join();
}

std::variant<std::unique_ptr<BodySource>, SearchWorkers::Refusal> SearchWorkers::start(const std::string& address,
                                                                                        FolderSearch search) {
    {
        Places& places = *state_->places;
        std::lock_guard lock(places.mutex);
        const auto mine = places.byAddress.find(address);
        if (mine != places.byAddress.end() && mine->second >= state_->limits.perAddress)
            return Refusal::tooManyFromAddress;
        if (places.total >= state_->limits.total) return Refusal::tooManyInAll;
        ++places.byAddress[address];
        ++places.total;
    }
    auto channel = std::make_shared<SearchChannel>(state_->places, address);
    auto done = std::make_shared<bool>(false);
    std::lock_guard lock(state_->mutex);
    state_->reapLocked();
    try {
        std::thread thread([state = state_, channel, done, search = std::move(search)]() mutable {
            const SearchOutcome outcome = search.run(*channel);
            channel->finish(searchEndLine(outcome));
            channel.reset();
            std::lock_guard lock(state->mutex);
            *done = true;
        });
        state_->walkers.push_back({std::move(thread), done, channel});
    } catch (const std::system_error&) {
        return Refusal::noThread;  // the channel, going now, gives its place back
    }
    return std::make_unique<SearchBody>(std::move(channel));
}

SearchWorkers& SearchWorkers::shared() {
    static SearchWorkers workers(Limits{});
    return workers;
}

}  // namespace tessaline::share
