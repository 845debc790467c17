#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// The answer that asks for the share's login.
TextReply loginChallenge();

// "/login": the right credentials are answered with a fresh cookie and a redirect to the page,
// anything else with the challenge. A share open to everyone has no login.
RequestStart serveLogin(const RouteCall& call);

}  // namespace tessaline::http
