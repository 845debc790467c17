/*
 * Keeps thumbnails as files named by a hash of their identity, in subfolders named by the hash's
 * first two digits. Storing runs under one lock: the first store walks the folder to count what is
 * there, later ones add to that count, and the folder is walked again when room is needed. Lookups
 * take no lock and rely on a file getting its final name only once it is completely written.
 */
#include "thumbs/thumbnail_cache.hpp"

#include <algorithm>
#include <boost/uuid/detail/sha1.hpp>
#include <vector>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/secure_random.hpp"
#include "base/user_folders.hpp"

namespace tessaline::thumbs {
namespace {

constexpr std::string_view partialSuffix = ".partial";

std::string hexDigest(std::string_view text) {
    boost::uuids::detail::sha1 hash;
    hash.process_bytes(text.data(), text.size());
    boost::uuids::detail::sha1::digest_type digest;
    hash.get_digest(digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Each word gives eight digits, highest first, with leading zeros kept: 0x2a becomes 0000002a.
    for (unsigned word : digest)
        for (int shift = 28; shift >= 0; shift -= 4) out += hex[(word >> shift) & 0xF];
    return out;
}

struct KeptFile {
    std::string path;
    std::uint64_t size;
    SystemTime modified;
};

}  // namespace

std::optional<std::string> defaultThumbnailFolder() {
    const auto folder = userFolder(UserFolder::cache);
    if (!folder) return std::nullopt;
    return joinPath(*folder, "thumbnails");
}

ThumbnailCache::ThumbnailCache(std::string folder, std::uint64_t limitBytes,
                               std::function<void(std::string)> reportError)
    : folder_(std::move(folder)), limit_(limitBytes), reportError_(std::move(reportError)) {}

std::string ThumbnailCache::fileFor(std::string_view identity) const {
    const std::string digest = hexDigest(identity);
    // A digest starting ab12 gives ab/ab12 and so on, ending in .jpg, whatever characters the
    // identity holds.
    return joinPath(joinPath(folder_, digest.substr(0, 2)), digest + ".jpg");
}

std::optional<std::string> ThumbnailCache::find(std::string_view identity) const {
    std::string file = fileFor(identity);
    std::error_code error;
    // A later trim can remove the file after its path is returned, so the caller must cope with
    // its absence. A lookup does not renew the file's time: removal goes by age, not by last use.
    if (statNoFollow(file, error).kind != FileKind::regular) return std::nullopt;
    return file;
}

bool ThumbnailCache::writeFile(const std::string& target, std::string_view jpeg, std::error_code& error) {
    std::uint64_t nonce = 0;
    fillSecureRandom({reinterpret_cast<unsigned char*>(&nonce), sizeof nonce});
    const std::string partial = target + "." + std::to_string(nonce) + std::string(partialSuffix);
    WriteOnlyFile file = WriteOnlyFile::open(partial, WriteMode::createNew, error);
    if (error) return false;
    const bool written = file.writeAll({jpeg.data(), jpeg.size()}, error) && file.finish(error);
    std::error_code ignored;
    if (!written) {
        file.close();
        removeFile(partial, ignored);
        return false;
    }
    // Another thread may have kept the same thumbnail meanwhile; either copy will do.
    if (!renameWithoutReplacing(partial, target, error) && error != std::errc::file_exists) {
        removeFile(partial, ignored);
        return false;
    }
    // An error left at this point can only be that the target exists, so the partial copy is
    // surplus and the call still counts as a success.
    if (error) removeFile(partial, ignored);
    error.clear();
    return true;
}

void ThumbnailCache::store(std::string_view identity, std::string_view jpeg) {
    std::lock_guard lock(mutex_);
    if (unwritable_ || limit_ == 0) return;
    scanOnce();
    // Trims a tenth below the limit so that the next stores need no new walk. With a limit of
    // 1000, 980 used and 50 to add, it trims to 850. The min keeps the unsigned subtraction from
    // wrapping: 950 to add gives a target of 0.
    if (used_ + jpeg.size() > limit_) trimTo(limit_ - std::min<std::uint64_t>(limit_, limit_ / 10 + jpeg.size()));
    const std::string target = fileFor(identity);
    std::error_code error;
    createDirectories(target.substr(0, target.size() - baseName(target).size() - 1), error);
    if (!error && writeFile(target, jpeg, error)) {
        used_ += jpeg.size();
        return;
    }
    if (error == std::errc::no_space_on_device) {
        trimTo(used_ / 2);
        error.clear();
        if (writeFile(target, jpeg, error)) {
            used_ += jpeg.size();
            return;
        }
        // A full disk may pass, so it does not set unwritable_, which is never cleared again.
        if (error == std::errc::no_space_on_device) return;  // the next thumbnail tries again
    }
    unwritable_ = true;
    // Called with the lock held, so the callback must not call store on this cache.
    if (reportError_)
        reportError_("Thumbnails cannot be kept in " + folder_ + ": " + error.message() +
                     "; they are made each time instead");
}

void ThumbnailCache::scanOnce() {
    if (scanned_) return;
    scanned_ = true;
    // One walk does three things: it sets used_, clears leftover partial files and shrinks a
    // folder kept under a larger limit.
    trimTo(limit_);
}

// Removes the oldest kept thumbnails until at most `bytes` remain, and what an interrupted
// write left behind. Counts what is kept.
void ThumbnailCache::trimTo(std::uint64_t bytes) {
    std::vector<KeptFile> kept;
    std::error_code error;
    DirectoryReader top(folder_, error);
    while (!error) {
        const auto bucket = top.next(error);
        if (!bucket) break;
        const std::string bucketPath = joinPath(folder_, *bucket);
        // Separate from the outer error, so a subfolder that cannot be read does not end the whole
        // walk.
        std::error_code bucketError;
        DirectoryReader files(bucketPath, bucketError);
        while (!bucketError) {
            const auto name = files.next(bucketError);
            if (!name) break;
            const FileStatus status = files.entryStatus(*name, false, bucketError);
            if (bucketError || status.kind != FileKind::regular) continue;
            const std::string path = joinPath(bucketPath, *name);
            std::error_code ignored;
            // The caller holds the lock that covers writing too, so this is not a file the same
            // cache is still writing.
            if (name->ends_with(partialSuffix)) {
                removeFile(path, ignored);
                continue;
            }
            kept.push_back({path, status.size, status.modified});
        }
    }
    std::uint64_t total = 0;
    for (const auto& file : kept) total += file.size;
    if (total > bytes) {
        std::sort(kept.begin(), kept.end(), [](const KeptFile& a, const KeptFile& b) { return a.modified < b.modified; });
        for (const auto& file : kept) {
            if (total <= bytes) break;
            std::error_code ignored;
            removeFile(file.path, ignored);
            // A file that could not be removed still counts, and the next oldest is tried instead.
            if (!ignored) total -= file.size;
        }
    }
    used_ = total;
}

}  // namespace tessaline::thumbs
