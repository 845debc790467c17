#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessaline::http {

// Thumbnails that could not be made, counted per folder and reported in one line per folder a
// moment after the first, instead of one line per picture. Lives on the server's thread.
class ThumbnailFailureTally {
public:
    ThumbnailFailureTally(boost::asio::any_io_executor executor, std::function<void(std::string)> report,
                          std::chrono::milliseconds delay = std::chrono::seconds(2));
    ~ThumbnailFailureTally();

    void count(const std::string& folder);
    // Reports what is counted now.
    void flush();

private:
    struct State {
        std::map<std::string, unsigned> counts;
        std::function<void(std::string)> report;
        boost::asio::steady_timer timer;
        bool armed = false;
        State(boost::asio::any_io_executor executor, std::function<void(std::string)> r)
            : report(std::move(r)), timer(std::move(executor)) {}
    };
    static void report(State& state);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds delay_;
};

// "Could not make thumbnails of 3 files in /Trip".
std::string thumbnailFailureLine(const std::string& folder, unsigned count);

}  // namespace tessaline::http
