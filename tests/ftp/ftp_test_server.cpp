// Runs the FTP server component alone for the FTP tests:
//   ftp_test_server [--port N] [--user U] [--password P] [--anonymous] [--passive-wait-ms N]
//                   [--idle-timeout-ms N] [--login-timeout-ms N] [--stall-timeout-ms N]
//                   [--max-sessions N] DIR...
// Prints "listening on PORT" once the listener is open; stops on SIGINT or SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <string>

#include "ftp/ftp_server.hpp"

// Turns the arguments into one config, starts a server on an io_context and runs that context on
// the main thread until a signal arrives. Results and errors go to standard output, and a failed
// start or an exception while the server runs ends the program with exit code 1.
int main(int argc, char** argv) {
    tessaline::ftp::FtpServerConfig config;
    // Port 0 asks the system for a free port, so the line printed after the start takes the number
    // from the server, not from the config.
    config.port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Taking a value moves i on as well, so the loop does not see it again: with "--port 2121
        // DIR", i goes from 1 to 2 here and the loop then reads DIR at 3.
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--port") config.port = static_cast<unsigned short>(std::stoi(next()));
        else if (arg == "--user") config.username = next();
        else if (arg == "--password") config.password = next();
        else if (arg == "--anonymous") config.anonymous = true;
        else if (arg == "--passive-wait-ms") config.passiveWait = std::chrono::milliseconds(std::stoi(next()));
        else if (arg == "--idle-timeout-ms") config.idleTimeout = std::chrono::milliseconds(std::stoi(next()));
        else if (arg == "--login-timeout-ms") config.loginTimeout = std::chrono::milliseconds(std::stoi(next()));
        else if (arg == "--stall-timeout-ms") config.stallTimeout = std::chrono::milliseconds(std::stoi(next()));
        else if (arg == "--max-sessions") config.maxSessions = static_cast<std::size_t>(std::stoul(next()));
        else config.sharedDirectories.push_back(arg);
    }
    config.reportError = [](const std::string& text) { std::cout << "error: " << text << std::endl; };
    boost::asio::io_context io;
    try {
        tessaline::ftp::FtpServer server(io, config);
        boost::system::error_code error;
        server.start(error);
        if (error) {
            std::cout << "start failed: " << error.message() << std::endl;
            return 1;
        }
        std::cout << "listening on " << server.port() << std::endl;
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code&, int) {
            server.stop();
            io.stop();
        });
        // The pending signal wait counts as work, so run() does not return merely because no
        // client is connected.
        io.run();
    } catch (const std::exception& error) {
        std::cout << "error: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
