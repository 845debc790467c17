#pragma once

#include <boost/url/url_view.hpp>
#include <string>
#include <string_view>

#include "http/request_handler.hpp"

namespace tessaline::http {

class UploadBook;

// True for the routes that change the share or drive an upload: PUT under /files/, and every
// method of /api/mkdir and of the resumable-upload routes under /api/upload. Other methods on the
// reading routes read, as they always have.
bool isWriteRoute(std::string_view method, std::string_view path);

// Answers a writing request that has passed the login, or takes its body: refused while uploads
// are turned off and when a browser says another site sent it.
RequestStart startWrite(const Request& request, const std::string& path, const boost::urls::url_view& url,
                        const SharingSnapshot& sharing, RequestContext& context, UploadBook& uploads);

}  // namespace tessaline::http
