#include "base/descriptor_budget.hpp"

#include <limits>

namespace tessaline {

// Windows has no per-process limit on handles that a raise would lift.
void raiseOpenFileLimit() {}

std::size_t descriptorBudget() { return std::numeric_limits<std::size_t>::max(); }

}  // namespace tessaline
