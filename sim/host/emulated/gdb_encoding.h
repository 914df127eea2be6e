// How values travel in the GDB remote protocol's packets: hex numbers and
// bytes, registers in the target's (little-endian) byte order, escaped
// binary data, thread ids, the checksum, and a packet as a sim: line shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::gdb {

// What gdb may send in one packet, and how much of a memory read one reply
// carries (two hex digits a byte, within the packet size).
inline constexpr size_t packet_size = 0x4000;
inline constexpr size_t max_memory_reply = 0x1F00;
// Bytes without a packet's end before they are taken for noise.
inline constexpr size_t max_pending = 2 * packet_size + 64;

// A hex digit's value, or -1.
int hex_value(char c);
// A hex number at s[pos...], at most 8 digits; pos moves past it.
bool hex_number(const std::string &s, size_t &pos, uint32_t &v);
// The whole of s as one hex number.
bool hex_whole(const std::string &s, uint32_t &v);
// "NUMBER,NUMBER" from s[pos...] on; pos moves past the second.
bool hex_pair(const std::string &s, size_t &pos, uint32_t &first, uint32_t &second);

std::string hex_of(const uint8_t *p, size_t n);
std::string hex_of(const std::string &s);
// Two hex digits a byte; false for an odd length or a non-digit.
bool bytes_of(const std::string &hex, std::vector<uint8_t> &out);

// A register as gdb reads and writes it: the target's four bytes in hex.
std::string register_hex(uint32_t v);
bool register_value(const std::string &hex, uint32_t &v);

// Binary data in a reply: '#', '$', '}' and '*' go escaped.
std::string escaped(const std::string &data);
// An X packet's data with its escapes undone.
std::vector<uint8_t> unescaped(const std::string &data);

// A thread id: hex, or -1 for all threads (0 for any).
bool thread_id(const std::string &s, int &tid);

// The packet checksum: the sum of the payload's bytes, modulo 256.
uint8_t checksum(const std::string &payload);

// A packet as a sim: line shows it: printable, cut short.
std::string shown(const std::string &packet);

} // namespace sim::gdb
