/*
 * Reads and builds sync packets byte by byte, so tests can check the program's packets against an
 * independent copy of the layout. Decode and Encode mirror each other, with multi-byte fields low
 * byte first.
 */
#include "support/sync_layout.h"

#include <cstring>

namespace np::test {

Decoded Decode(const std::vector<std::uint8_t>& b) {
    Decoded d;
    d.size = b.size();
    // 7 header bytes plus 10 fixed sync bytes; a shorter packet keeps the defaults, with only size
    // filled in.
    if (b.size() < 17) return d;
    d.magic.assign(b.begin(), b.begin() + 4);
    d.packet_type = b[4];
    d.data_length = b[5] | (b[6] << 8);
    d.sync_type = b[7];
    d.file_type = b[8];
    d.frame = std::uint32_t(b[9]) | std::uint32_t(b[10]) << 8 | std::uint32_t(b[11]) << 16 |
              std::uint32_t(b[12]) << 24;
    const std::uint32_t bits = std::uint32_t(b[13]) | std::uint32_t(b[14]) << 8 |
                               std::uint32_t(b[15]) << 16 | std::uint32_t(b[16]) << 24;
    std::memcpy(&d.seconds, &bits, 4);
    d.name.assign(b.begin() + 17, b.end());
    d.name_ends_with_nul = !d.name.empty() && d.name.back() == '\0';
    if (d.name_ends_with_nul) d.name.pop_back();
    return d;
}

std::vector<std::uint8_t> Encode(int sync_type, std::uint32_t frame, float seconds,
                                 const std::string& name, int file_type) {
    std::vector<std::uint8_t> b = {
        'F', 'P', 'P', 'D', 1, 0, 0, std::uint8_t(sync_type), std::uint8_t(file_type)};
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(frame >> (8 * i)));
    std::uint32_t bits;
    std::memcpy(&bits, &seconds, 4);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(bits >> (8 * i)));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    // The length leaves out the 7-byte header: a 6-character name gives 10 + 6 + 1 = 17, stored as
    // 17, 0.
    const std::size_t length = b.size() - 7;
    b[5] = std::uint8_t(length);
    b[6] = std::uint8_t(length >> 8);
    return b;
}

}  // namespace np::test
