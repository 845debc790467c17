#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaline::share {

// What a resumable upload was created with; kept on disk beside its bytes, so a client can
// resume it after its connection, the server or the whole program went away.
struct UploadInfo {
    std::uint64_t length = 0;
    std::string folder;    // the target folder as the client named it, relative to the share
    std::string filename;  // the name the client asked for
};

// The folder at the top of one share where unfinished uploads wait: for each upload "<id>.part"
// with the bytes received so far and, for resumable ones, "<id>.info". Listings never show it.
class UploadWorkspace {
public:
    explicit UploadWorkspace(const std::string& shareRoot);

    // A fresh upload id: 32 hex digits from the secure random source.
    static std::string newId();
    // Ids come back in URLs: only what newId makes may name a file here.
    static bool isValidId(std::string_view id);

    const std::string& folder() const { return folder_; }
    std::string partPath(std::string_view id) const;

    // Creates the folder when it is missing.
    bool prepare(std::error_code& error) const;
    bool writeInfo(std::string_view id, const UploadInfo& info, std::error_code& error) const;
    // The upload's facts, or nothing when there is no such upload.
    std::optional<UploadInfo> readInfo(std::string_view id) const;
    // The bytes received so far, or nothing when the upload's data is gone.
    std::optional<std::uint64_t> receivedBytes(std::string_view id) const;
    // Removes what the upload keeps here, and the folder when it is left empty.
    void remove(std::string_view id) const;
    // Removes every upload untouched for `idle` or longer (their bytes and facts alike).
    void removeIdle(std::chrono::system_clock::duration idle) const;

private:
    std::string infoPath(std::string_view id) const;
    void removeFolderWhenEmpty() const;

    std::string folder_;
};

// How long an unfinished upload may sit untouched before it is removed.
inline constexpr std::chrono::hours unfinishedUploadLifetime{24};

}  // namespace tessaline::share
