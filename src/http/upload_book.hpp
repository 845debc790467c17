#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tessaline::http {

// What the server remembers of unfinished uploads while it runs: which address created each one
// (for the cap per address) and which are being written right now (one request at a time).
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

    // Marks the upload as being written; false when another request writes it already.
    bool startWriting(const std::string& id);
    void stopWriting(const std::string& id);

private:
    std::map<std::string, std::string, std::less<>> owners_;  // id -> address
    std::set<std::string, std::less<>> writing_;
};

}  // namespace tessaline::http
