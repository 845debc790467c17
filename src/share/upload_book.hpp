#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessaline::share {

// What the server remembers of uploads while it runs: which address created each unfinished one
// (for the cap per address), which are being written right now (one request at a time), and the
// last ones that finished, so a client whose answer to the last chunk was lost can still ask.
// Used on the server's one thread only.
class UploadBook {
public:
    // Unfinished uploads one address may hold at once.
    static constexpr std::size_t capPerAddress = 32;

    bool atCap(std::string_view address) const;
    void opened(const std::string& id, const std::string& address);
    // The upload finished, was cancelled or expired.
    void closed(const std::string& id);
    // Forgets the uploads whose data is gone (removed while idle, say).
    void forgetGone(const std::function<bool(const std::string& id)>& gone);

    struct Finished {
        std::uint64_t length = 0;
        std::string savedAs;  // the file's URL under /files/
    };
    static constexpr std::size_t finishedKept = 256;
    void finished(const std::string& id, Finished facts);
    std::optional<Finished> finishedUpload(std::string_view id) const;

    // Marks the upload as being written; false when another request writes it already.
    bool startWriting(const std::string& id);
    void stopWriting(const std::string& id);

private:
    std::map<std::string, std::string, std::less<>> owners_;  // id -> address
    std::set<std::string, std::less<>> writing_;
    std::deque<std::pair<std::string, Finished>> finished_;  // oldest first
};

}  // namespace tessaline::share
