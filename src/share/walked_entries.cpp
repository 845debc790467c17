/*
 * Settles an entry's kind from the listing when possible and spends a status read only on unknown
 * ones.
 */
#include "share/walked_entries.hpp"

#include <system_error>

namespace tessaline::share {

DirectoryReader::ListedKind ownKind(const DirectoryReader& reader, const DirectoryReader::Listed& entry) {
    using ListedKind = DirectoryReader::ListedKind;
    if (entry.kind != ListedKind::unknown) return entry.kind;
    std::error_code error;
    const FileStatus status = reader.entryStatus(entry.name, false, error);
    // An entry that vanished after it was listed stays unknown, so callers must expect that value.
    if (error || status.kind == FileKind::missing) return ListedKind::unknown;
    if (status.kind == FileKind::directory) return ListedKind::directory;
    return status.kind == FileKind::regular ? ListedKind::regular : ListedKind::other;
}

}  // namespace tessaline::share
