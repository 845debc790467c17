#pragma once

#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "base/file_access.hpp"
#include "ftp/write_place.hpp"

namespace tessaline::ftp {

// A file that a client stores: its bytes go to a partial file beside the target (a hidden name in
// the same folder) that takes the target's name in one step once they are all in, so two stores
// to one name never mix and the last to finish wins, whole.
class IncomingFile {
public:
    // Nothing, with `error` set, when the partial file cannot be made.
    static std::unique_ptr<IncomingFile> begin(WritePlace place, std::error_code& error);
    // A partial file never put in place is removed.
    ~IncomingFile();
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    bool write(std::span<const char> bytes, std::error_code& error);
    // Every byte is in: the file is closed and replaces the target, keeping the replaced file's
    // permissions. False with `error` set when it cannot be (then as breakOff()).
    bool complete(std::error_code& error);
    // The transfer ended early: a file that was at the target stays as it was; when there was
    // none, what came in is kept under the target's name, unless something has taken the name
    // meanwhile.
    void breakOff();

private:
    IncomingFile(WritePlace place, std::string partialName, WriteOnlyFile file, bool replacesAnEntry);

    WritePlace place_;
    std::string partialName_;
    WriteOnlyFile file_;
    bool replacesAnEntry_;
    bool settled_ = false;
};

}  // namespace tessaline::ftp
