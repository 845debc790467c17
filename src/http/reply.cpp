/*
 * Packs a status and a moved-in body into an in-memory UTF-8 text answer.
 */
#include "http/reply.hpp"

namespace tessaline::http {

TextReply plainReply(unsigned status, std::string body) {
    return TextReply{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

}  // namespace tessaline::http
