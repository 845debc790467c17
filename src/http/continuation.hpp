#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "http/request.hpp"

namespace tessaline::http {

// The rest of a reply that is not whole when its route answers: a body made while it is sent (a
// big listing, an archive, a search's results as the walk finds them), a thumbnail still being
// made, a page's event stream of texts. The connection asks it for the next bytes, sends them and
// asks again; when nothing is ready it waits for the continuation's wake-up, watching the client
// meanwhile. It is the one kind of long reply the connection knows.
class Continuation {
public:
    virtual ~Continuation() = default;
    Continuation(const Continuation&) = delete;
    Continuation& operator=(const Continuation&) = delete;

    enum class Step {
        more,  // the bytes go out, then the connection asks again
        wait,  // nothing is ready (no bytes): ask again once woken
        end,   // the bytes end the reply
    };
    // The next bytes of the body, about `budget` of them (a piece may be shorter or somewhat
    // longer), valid until the continuation is resumed again or destroyed: bytes it keeps anyway
    // (a text's event, made once for every page) are not copied.
    struct Piece {
        Step step = Step::end;
        std::string_view bytes;
    };
    // Throws std::system_error when the reply cannot be completed: the client then sees the body
    // end early.
    virtual Piece resume(std::size_t budget) = 0;
    // After `wait`: `wake` is called, from any thread, when resume has something new or the reply
    // has ended (at once when that is already so), and never after the continuation is destroyed.
    // Destroying a continuation that waits tells its maker to stop.
    virtual void whenReady(std::function<void()> wake) { wake(); }

    // The status and headers, valid once the first resume did not wait (a thumbnail knows them
    // only when it has been made). The body goes out with Content-Length when that first resume
    // ended it, otherwise in chunks (to an HTTP/1.0 client: up to the closing of the connection).
    unsigned status() const { return status_; }
    const HeaderList& headers() const { return headers_; }

    // How the connection treats it.
    struct Manner {
        // Its pieces come at their own pace (made on another thread, or when something happens):
        // each goes out at once instead of filling whole packets.
        bool paced = false;
        // The server's close ends it while it waits: a reply not yet begun, or one that never ends.
        bool endsWithServer = false;
        // An event stream: its body has neither a length nor chunks and ends with the connection
        // (said in HTTP/1.1 whatever the request's version); a client that sends anything is done
        // with it; `quietLine` goes out whenever it has waited HttpServerOptions::textKeepAlive.
        bool eventStream = false;
        std::string_view quietLine;
    };
    virtual Manner manner() const { return {}; }

protected:
    Continuation(unsigned status, HeaderList headers) : status_(status), headers_(std::move(headers)) {}
    unsigned status_;
    HeaderList headers_;
};

}  // namespace tessaline::http
