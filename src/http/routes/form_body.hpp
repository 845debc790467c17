#pragma once

#include <boost/url/params_view.hpp>
#include <cstddef>
#include <functional>
#include <string_view>

#include "http/routes/route.hpp"

namespace tessaline::http {

// The most an application/x-www-form-urlencoded body may bring.
inline constexpr std::size_t formBodyLimit = std::size_t{1} << 20;

// Whether a Content-Type names an application/x-www-form-urlencoded body.
bool isForm(std::string_view contentType);

using FormAnswer = std::function<Reply(const boost::urls::params_view& fields)>;

// Takes the request's form body, then gives its fields to `answer`; or refuses it at once: 415
// with `notAFormRefusal` when it is no form, 413 when it says it is above formBodyLimit.
RequestStart startFormBody(const Request& request, std::string_view notAFormRefusal, FormAnswer answer);

}  // namespace tessaline::http
