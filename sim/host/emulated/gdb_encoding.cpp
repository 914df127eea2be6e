/*
 * Turns values into packet text and back, with no state kept between calls. The hex parsers rest
 * on hex_value, hand their result out through a reference and return false on bad input, when that
 * result may hold a partial value. The writers go through hex_of on raw bytes, so registers and
 * strings share one digit format. A caller that walks a packet carries the position from one call
 * to the next.
 */
#include "host/emulated/gdb_encoding.h"

#include <cstdio>

namespace sim::gdb {

namespace {

const char hex_digits[] = "0123456789abcdef";

} // namespace

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_number(const std::string &s, size_t &pos, uint32_t &v)
{
    v = 0;
    size_t n = 0;
    for (; pos < s.size() && hex_value(s[pos]) >= 0; ++pos, ++n) {
        // A ninth digit fails the call, even after leading zeros, because the shift would push the
        // top digit out of 32 bits.
        if (n == 8)
            return false;
        v = v << 4 | uint32_t(hex_value(s[pos]));
    }
    return n > 0;
}

bool hex_whole(const std::string &s, uint32_t &v)
{
    size_t pos = 0;
    return hex_number(s, pos, v) && pos == s.size();
}

bool hex_pair(const std::string &s, size_t &pos, uint32_t &first, uint32_t &second)
{
    // The tests run left to right, so pos is on the comma when ++pos steps over it: "10,4" gives
    // 0x10 and 4 and leaves pos at 4.
    return hex_number(s, pos, first) && pos < s.size() && s[pos] == ',' &&
           hex_number(s, ++pos, second);
}

std::string hex_of(const uint8_t *p, size_t n)
{
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += hex_digits[p[i] >> 4];
        out += hex_digits[p[i] & 15];
    }
    return out;
}

std::string hex_of(const std::string &s)
{
    return hex_of(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

bool bytes_of(const std::string &hex, std::vector<uint8_t> &out)
{
    if (hex.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // Bytes decoded before a bad digit stay in out when the call fails.
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string register_hex(uint32_t v)
{
    // Lowest byte first, whatever the host's own order: 0x12345678 becomes "78563412".
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return hex_of(b, 4);
}

bool register_value(const std::string &hex, uint32_t &v)
{
    std::vector<uint8_t> b;
    // Exactly eight digits, so b has the four bytes indexed below.
    if (hex.size() != 8 || !bytes_of(hex, b))
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

std::string escaped(const std::string &data)
{
    std::string out;
    for (const char c : data) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            // '}' (0x7D) goes out as "}]", since 0x7D ^ 0x20 is 0x5D; the same XOR undoes it.
            out += char(c ^ 0x20);
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<uint8_t> unescaped(const std::string &data)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < data.size(); ++i) {
        // A '}' at the very end has nothing to undo and is kept as a plain byte.
        if (data[i] == '}' && i + 1 < data.size())
            bytes.push_back(uint8_t(data[++i] ^ 0x20));
        else
            bytes.push_back(uint8_t(data[i]));
    }
    return bytes;
}

bool thread_id(const std::string &s, int &tid)
{
    if (s == "-1") {
        tid = -1;
        return true;
    }
    uint32_t v = 0;
    // The limit keeps a parsed id from turning negative as an int and passing for -1.
    if (!hex_whole(s, v) || v > 0x7FFFFFFF)
        return false;
    tid = int(v);
    return true;
}

uint8_t checksum(const std::string &payload)
{
    uint8_t sum = 0;
    for (const char c : payload)
        sum = uint8_t(sum + static_cast<unsigned char>(c));
    return sum;
}

std::string shown(const std::string &packet)
{
    std::string out;
    for (const char c : packet.substr(0, 40)) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02x", static_cast<unsigned char>(c));
            out += e;
        }
    }
    // The cut counts packet bytes; one unprintable byte takes four characters in out.
    return packet.size() > 40 ? out + "..." : out;
}

} // namespace sim::gdb
