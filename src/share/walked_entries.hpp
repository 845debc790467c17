#pragma once

#include "base/file_access.hpp"

namespace tessaline::share {

// The kind of a folder's entry itself, a link being a link and not what it leads to: what the
// listing told where it told it, otherwise the entry's status read without following it (a link
// then reads as `other`). The walks through a folder's tree (search, archives) decide by it
// whether an entry is a link.
DirectoryReader::ListedKind ownKind(const DirectoryReader& reader, const DirectoryReader::Listed& entry);

}  // namespace tessaline::share
