#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// The routes that change the share or drive an upload. They are reached only while uploads are
// allowed, and never from another site when their method writes (see the route table).

// POST /api/mkdir?path=a/b: the folder and those above it that are missing.
RequestStart makeFolder(const RouteCall& call);

// PUT /files/<folder>/<name>: a whole file in the request's body.
RequestStart startPut(const RouteCall& call);

// /api/upload: resumable uploads (tus). POST creates one; OPTIONS says what the server speaks.
RequestStart startUploadCreation(const RouteCall& call);
// /api/upload/<id>: HEAD asks where the upload is, PATCH adds the next bytes, DELETE cancels it.
RequestStart startUploadRequest(const RouteCall& call);

}  // namespace tessaline::http
