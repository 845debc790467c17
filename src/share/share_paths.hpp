#pragma once

#include <optional>
#include <string>

namespace tessaline::share {

// The normalised local path that request text names under the shared directory, or nothing when
// it would leave it or reach where unfinished uploads wait. Read routes follow links from there, as the share's owner made them.
std::optional<std::string> confine(const std::string& sharedDirectory, const std::string& requested);

// Whether `path`, normalised, is the folder where unfinished uploads wait in the share at `root`,
// or lies inside it.
bool namesUploadWorkspace(const std::string& root, const std::string& path);

// Whether `real`, a path with every link resolved, lies inside the share whose real path is
// `realRoot`, and not where unfinished uploads wait.
bool isRealPathInShare(const std::string& realRoot, const std::string& real);
// The same for an existing `path`, its links resolved first. False when that cannot be told.
bool isReallyInside(const std::string& realRoot, const std::string& path);

}  // namespace tessaline::share
