#pragma once

// Reads the small archives the folder and selection downloads make, through their central
// directory, the way an unzip tool finds their members.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessaline {

// One entry of a ZIP archive, read through its central directory.
struct ZipMember {
    std::string name;
    bool utf8Name = false;
    std::uint16_t method = 0;
    std::string data;
};

inline std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The members of a small archive (no ZIP64 records), in the order of its central directory.
inline std::vector<ZipMember> unzip(const std::string& zip) {
    std::vector<ZipMember> members;
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > zip.size()) {
        ADD_FAILURE() << "no end record";
        return members;
    }
    const std::uint32_t count = little(zip, end + 10, 2);
    std::size_t at = little(zip, end + 16, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (little(zip, at, 4) != 0x02014b50) {
            ADD_FAILURE() << "no central header at " << at;
            break;
        }
        ZipMember member;
        member.utf8Name = little(zip, at + 8, 2) & 0x800;
        member.method = static_cast<std::uint16_t>(little(zip, at + 10, 2));
        const std::uint32_t stored = little(zip, at + 20, 4);
        const std::uint32_t nameLength = little(zip, at + 28, 2);
        const std::uint32_t extraLength = little(zip, at + 30, 2);
        const std::uint32_t commentLength = little(zip, at + 32, 2);
        const std::size_t local = little(zip, at + 42, 4);
        member.name = zip.substr(at + 46, nameLength);
        EXPECT_EQ(little(zip, local, 4), 0x04034b50u) << member.name;
        EXPECT_EQ(zip.substr(local + 30, little(zip, local + 26, 2)), member.name);
        const std::size_t data = local + 30 + little(zip, local + 26, 2) + little(zip, local + 28, 2);
        member.data = zip.substr(data, stored);
        members.push_back(std::move(member));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return members;
}

}  // namespace tessaline
