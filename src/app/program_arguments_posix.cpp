#include "app/program_arguments.hpp"

namespace tessaline {

std::vector<std::string> programArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace tessaline
