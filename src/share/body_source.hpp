#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tessaline::share {

// Bytes made piece by piece while they are sent, so that their size never has to fit in memory:
// the listing of a huge folder, a folder packed as an archive, the results of a search. The HTTP
// server sends them as the body of a reply.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Appends the next piece of the body to `out`, about `budget` bytes (a piece may be shorter or
    // somewhat longer). Returns false once the body is complete. Throws std::system_error when the
    // body cannot be completed; what was produced before stays valid.
    virtual bool produce(std::string& out, std::size_t budget) = 0;

    // Most bodies are made inside produce() and are ready whenever asked. A paced body is made on
    // another thread at its own pace (a search walking a folder tree): its produce() may append
    // nothing while more is on the way. The sender then passes a wake-up to whenReady instead of
    // asking again at once; the body calls it once, from any thread, when produce() has something
    // new or the body has ended (at once when that is already so), and never after the body is
    // destroyed. Destroying a paced body tells its maker to stop.
    virtual bool paced() const { return false; }
    virtual void whenReady(std::function<void()> wake) { wake(); }
};

}  // namespace tessaline::share
