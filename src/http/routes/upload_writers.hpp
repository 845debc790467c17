#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_access.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {

// Where a finished upload goes: a folder of the share it was sent to, under the name the client
// asked for (or the next free numbered one).
struct UploadTarget {
    std::string shareRoot;
    std::string folder;  // as the client named it, relative to the share
    std::string name;
};

// The URL under /files/ of a file that landed in a folder named as the client named it.
std::string savedFileUrl(const std::string& folder, const std::string& name);

// The body of a PUT: the whole file. It lands when its last byte is in; a body cut short is
// removed.
std::unique_ptr<BodyWriter> makePutWriter(RequestContext& context, UploadTarget target, std::string id,
                                          WriteOnlyFile part);

// The body of a PATCH to a resumable upload that holds `received` of its `length` bytes. What
// arrives before a cut stays for the client to resume; the upload lands with its last byte.
std::unique_ptr<BodyWriter> makePatchWriter(RequestContext& context, share::UploadBook& uploads, UploadTarget target,
                                            std::string id, std::uint64_t length, std::uint64_t received,
                                            WriteOnlyFile part);

}  // namespace tessaline::http
