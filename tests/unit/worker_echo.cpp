// A stand-in for a decoding child in the worker process tests. For each line it reads:
// "echo TEXT" answers TEXT; "bytes N" answers "ok N" and N bytes; "hang" never answers; "exit"
// ends at once without answering.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("echo ")) {
            std::cout << line.substr(5) << std::endl;
        } else if (line.starts_with("bytes ")) {
            const std::size_t count = std::stoul(line.substr(6));
            std::cout << "ok " << count << '\n' << std::string(count, 'x') << std::flush;
        } else if (line == "hang") {
            std::this_thread::sleep_for(std::chrono::hours(1));
        } else if (line == "exit") {
            return 3;
        }
    }
    return 0;
}
