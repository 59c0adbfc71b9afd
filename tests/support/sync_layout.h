#pragma once

// MultiSync control packets as the published layout gives them, read and written here without
// the program's own reader and builder.
#include <cstdint>
#include <string>
#include <vector>

namespace np::test {

// "FPPD", packet type u8, data length u16 LE; sync data: sync type u8, file type u8, frame
// u32 LE, seconds float32 LE, file name NUL-terminated.
struct Decoded {
    std::string magic;
    int packet_type = -1;
    int data_length = -1;
    int sync_type = -1, file_type = -1;
    std::uint32_t frame = 0;
    float seconds = 0;
    std::string name;
    bool name_ends_with_nul = false;
    std::size_t size = 0;
};

Decoded Decode(const std::vector<std::uint8_t>& packet);

std::vector<std::uint8_t> Encode(int sync_type, std::uint32_t frame, float seconds,
                                 const std::string& name, int file_type = 0);

}  // namespace np::test
