#include "base/port_holding.hpp"

#include <winsock2.h>

namespace tessaline {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void holdPortAlone(tcp::acceptor& acceptor, boost::system::error_code& ec) {
    BOOL exclusive = TRUE;
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0)
        ec.assign(::WSAGetLastError(), asio::error::get_system_category());
}

}  // namespace tessaline
