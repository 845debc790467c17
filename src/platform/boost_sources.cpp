// Boost.URL and Boost.JSON compiled into the program, for builds without Boost's libraries.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
