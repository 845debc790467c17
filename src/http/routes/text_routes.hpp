#pragma once

#include <string>

#include "http/routes/route.hpp"
#include "share/text_board.hpp"

namespace tessaline::http {

// "/api/text/events": the PC's texts as server-sent events, the latest at once and every new one
// as it is posted (see TextEventStream).
RequestStart startTextEvents(const RouteCall& call);
// GET "/api/text": the PC's latest text as JSON, 204 when there is none.
RequestStart serveLatestText(const RouteCall& call);
// POST "/api/text": a text for the PC, as text/plain in UTF-8, at most TextBoard::textLimit bytes
// and a few a second from one device. Sending text is writing to the PC: the route table lets it
// in only where uploads are allowed.
RequestStart startTextIntake(const RouteCall& call);

// The JSON of a text: {"id":..,"text":..,"sent":"<local ISO time>"}.
std::string postedTextJson(const share::PostedText& text);
// The event that carries it on an event stream.
std::string postedTextEvent(const share::PostedText& text);

}  // namespace tessaline::http
