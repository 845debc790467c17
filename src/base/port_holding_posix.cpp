#include "base/port_holding.hpp"

namespace tessaline {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void holdPortAlone(tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
}

}  // namespace tessaline
