#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "http/routes/route.hpp"

namespace tessaline::http {

// The fields of a request that changes the share: those of its address, then those of its
// application/x-www-form-urlencoded body (of at most formFieldsLimit bytes), decoded.
using FormFields = std::vector<std::pair<std::string, std::string>>;
inline constexpr std::size_t formFieldsLimit = std::size_t{1} << 20;

// Every value of `key`, in order.
std::vector<std::string> fieldValues(const FormFields& fields, std::string_view key);
// The first value of `key`; empty when there is none.
std::string fieldValue(const FormFields& fields, std::string_view key);

// Reads the fields, then answers with `answer`. A body of another type is refused (415), one too
// large too (413), before it is read.
RequestStart startWithFields(const RouteCall& call, std::function<Reply(const FormFields& fields)> answer);

}  // namespace tessaline::http
