#pragma once

#include <string_view>

#include "http/request_handler.hpp"

namespace tessaline::http {

// "/api/text": GET gives the PC's latest text as JSON (204 when there is none), POST sends a text
// to the PC where uploads are allowed (sending text is writing to the PC). "/api/text/events":
// the PC's texts as server-sent events, the latest at once and every new one as it is posted.
bool isTextRoute(std::string_view path);
RequestStart startTextRequest(const Request& request, std::string_view path, const SharingSnapshot& sharing,
                              RequestContext& context);

// The JSON of a text: {"id":..,"text":..,"sent":"<local ISO time>"}.
std::string postedTextJson(const PostedText& text);
// The event that carries it on an event stream.
std::string postedTextEvent(const PostedText& text);

}  // namespace tessaline::http
