#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/file_access.hpp"
#include "ftp/incoming_file.hpp"
#include "ftp/virtual_tree.hpp"

namespace tessaline::ftp {

// What a RETR or STOR opens before its data connection is taken: a refusal is answered instead
// of the 150, never after it.
struct TransferFiles {
    std::optional<ReadOnlyFile> source;      // RETR
    std::unique_ptr<IncomingFile> incoming;  // STOR
};

// "550 Error creating file or directory: " and the reason.
std::string storeFailure(const std::string& reason);

// The file a RETR sends, or its refusal as the reply says it.
std::variant<ReadOnlyFile, std::string> openForRetrieve(const VirtualTree& tree, const VirtualPath& current,
                                                        const std::string& argument);

// The file a STOR receives into (see IncomingFile), the folders on the way made, or its refusal
// as the reply says it.
std::variant<std::unique_ptr<IncomingFile>, std::string> openForStore(const VirtualTree& tree,
                                                                      const VirtualPath& current,
                                                                      const std::string& argument);

}  // namespace tessaline::ftp
