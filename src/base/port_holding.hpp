#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace tessaline {

// Makes a listening socket the port's one holder: on Windows no other socket may bind the port
// beside it (SO_EXCLUSIVEADDRUSE); on POSIX, where a second listener is refused anyway, the port
// can be taken again at once after a stop (SO_REUSEADDR).
void holdPortAlone(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace tessaline
