#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "share/body_source.hpp"
#include "share/folder_search.hpp"

namespace tessaline::share {

// Runs searches away from the network threads, each on a thread of its own, a few at a time.
//
// A search's lines travel through a channel shared by its walking thread and the body of its
// reply: the walker appends lines (waiting while too many are unsent), the body hands them to
// the connection. The body is a paced one (see BodySource): when no line is ready the
// connection does not ask again but leaves a wake-up with the channel, which the walker calls
// when it adds a line or ends, and meanwhile watches its socket. When the body is dropped,
// because the client went away or the answer was sent, the channel is marked abandoned and the
// walker stops at its next entry. A search's place counts until both sides are done with it,
// so lines waiting for a client that does not read are bounded too.
class SearchWorkers {
public:
    struct Limits {
        std::size_t perAddress = 4;
        std::size_t total = 16;
    };
    enum class Refusal { tooManyFromAddress, tooManyInAll, noThread };

    explicit SearchWorkers(Limits limits);
    // Asks every search still running to stop and waits for their threads.
    ~SearchWorkers();
    SearchWorkers(const SearchWorkers&) = delete;
    SearchWorkers& operator=(const SearchWorkers&) = delete;

    // Starts the search for a client at `address`; the body of its reply streams the lines as
    // they are found, then searchEndLine. Refused when that address, or everybody, already has
    // as many searches under way as allowed.
    std::variant<std::unique_ptr<BodySource>, Refusal> start(const std::string& address, FolderSearch search);

    // The process's searches: what the request handler uses.
    static SearchWorkers& shared();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaline::share
