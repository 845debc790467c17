/*
 * Joins the thumbnail settings from the command line with this program's own path, and hands the
 * finished maker to the shared state. Without TESSALINE_HAVE_THUMBNAILS the function body is
 * empty.
 */
#include "app/thumbnails.hpp"

#include <boost/asio/post.hpp>

#ifdef TESSALINE_HAVE_THUMBNAILS
#include "base/file_access.hpp"
#include "thumbs/thumbnail_maker.hpp"
#endif

namespace tessaline {

void provideThumbnails([[maybe_unused]] const CommandLine& commandLine, [[maybe_unused]] HomeScreenState& state) {
#ifdef TESSALINE_HAVE_THUMBNAILS
    const auto program = executablePath();
    if (!program) return;
    thumbs::ThumbnailMakerOptions options;
    options.workerCommand = {*program, "--thumbnail-worker"};
    options.cacheFolder = thumbs::defaultThumbnailFolder().value_or("");
    // No cache folder means a limit of 0. Otherwise the megabytes given become bytes (64 << 20 is
    // 67108864), or the default applies when none were given.
    options.cacheLimit = options.cacheFolder.empty() ? 0
                         : commandLine.thumbnailCacheMegabytes ? *commandLine.thumbnailCacheMegabytes << 20
                                                               : thumbs::defaultThumbnailCacheLimit;
    options.workers = thumbs::defaultThumbnailWorkers();
    // Reports come from the maker's threads; the log is the app loop's.
    auto report = [&state](std::string message) {
        // The posted handler holds `state` by reference, so `state` must outlive the app loop's
        // pending work.
        boost::asio::post(state.appLoop(), [&state, message = std::move(message)]() mutable {
            state.addLog(std::move(message), LogLevel::error);
        });
    };
    state.setThumbnailSource(std::make_shared<thumbs::ThumbnailMaker>(std::move(options), std::move(report)));
#endif
}

}  // namespace tessaline
