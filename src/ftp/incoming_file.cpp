#include "ftp/incoming_file.hpp"

#include "base/secure_random.hpp"

namespace tessaline::ftp {

namespace {

constexpr int partialNameTries = 4;

std::string newPartialName() { return ".tessaline-" + secureRandomHex(8) + ".part"; }

}  // namespace

IncomingFile::IncomingFile(WritePlace place, std::string partialName, WriteOnlyFile file, bool replacesAnEntry)
    : place_(std::move(place)),
      partialName_(std::move(partialName)),
      file_(std::move(file)),
      replacesAnEntry_(replacesAnEntry) {}

std::unique_ptr<IncomingFile> IncomingFile::begin(WritePlace place, std::error_code& error) {
    const bool replacesAnEntry = place.folder.status(place.name, error).kind != FileKind::missing;
    if (error) return nullptr;
    for (int attempt = 0; attempt < partialNameTries; ++attempt) {
        std::string partialName = newPartialName();
        WriteOnlyFile file = place.folder.createFile(partialName, error);
        if (file.isOpen())
            return std::unique_ptr<IncomingFile>(
                new IncomingFile(std::move(place), std::move(partialName), std::move(file), replacesAnEntry));
        if (error != std::errc::file_exists) break;
    }
    return nullptr;
}

IncomingFile::~IncomingFile() {
    if (settled_) return;
    file_.close();
    std::error_code ignored;
    place_.folder.removeFile(partialName_, ignored);
}

bool IncomingFile::write(std::span<const char> bytes, std::error_code& error) { return file_.writeAll(bytes, error); }

bool IncomingFile::complete(std::error_code& error) {
    if (!file_.finish(error)) {
        breakOff();
        return false;
    }
    std::error_code ignored;
    const FileStatus replaced = place_.folder.status(place_.name, ignored);
    if (replaced.kind == FileKind::regular) place_.folder.setPermissions(partialName_, replaced.permissions, ignored);
    place_.folder.replace(partialName_, place_.name, error);
    if (error) {
        breakOff();
        return false;
    }
    settled_ = true;
    return true;
}

void IncomingFile::breakOff() {
    if (settled_) return;
    settled_ = true;
    file_.close();
    std::error_code ignored;
    if (!replacesAnEntry_ && place_.folder.renameWithoutReplacing(partialName_, place_.name, ignored)) return;
    place_.folder.removeFile(partialName_, ignored);
}

}  // namespace tessaline::ftp
