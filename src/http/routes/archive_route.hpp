#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/routes/form_body.hpp"
#include "http/routes/route.hpp"

namespace tessaline::http {

// The most names one archive request may pick, and the largest form that may carry them.
inline constexpr std::size_t archiveNameLimit = 10000;
inline constexpr std::size_t archiveFormLimit = formBodyLimit;

// "/api/zip?path=Photos": the folder and everything below it as one ZIP, with the folder at the
// archive's top. With "&name=a.jpg&name=Trip": only those entries of it, at the archive's top.
// Either is named after the folder ("Photos.zip"). Every name must be an entry of the folder
// (400 otherwise, before anything is sent); a name given twice is packed once.
RequestStart serveArchive(const RouteCall& call);

// POST /api/zip: the same, with `path` and `name` fields in an application/x-www-form-urlencoded
// body of at most archiveFormLimit bytes, for selections too long for an address.
// Without the login, a download key in its address must open the ZIP that the form names.
RequestStart startArchiveForm(const RouteCall& call);
// What opens "/api/zip?…" without the login: a key made for the ZIP it names.
std::vector<KeyTarget> archiveKeyTargets(const RouteCall& call);

// "/api/zip-key?path=…&name=…" (or POST with the same form): {"key":"…"}, the download key that
// opens that ZIP's address without the login, for the page to hand the address on; {} when the
// share has no login.
RequestStart serveArchiveKey(const RouteCall& call);
RequestStart startArchiveKeyForm(const RouteCall& call);

}  // namespace tessaline::http
