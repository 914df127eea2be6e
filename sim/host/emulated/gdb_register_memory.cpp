// The packets that read or change the stopped program: registers (g, G, p,
// P), memory (m, M, X) and break- and watchpoints (Z, z).
#include <algorithm>

#include "host/emulated/gdb_encoding.h"
#include "host/emulated/gdb_server.h"

namespace sim {

using namespace gdb;

std::string GdbServer::read_registers(const std::string &p)
{
    if (p.size() != 1)
        return malformed(p, "no arguments");
    const int tid = thread_or(g_thread_);
    std::string out;
    for (int r = 0; r < target_.register_count(); ++r) {
        uint32_t v = 0;
        out += target_.read_register(tid, r, v) ? register_hex(v) : "xxxxxxxx";
    }
    return out;
}

// A register gdb writes with the value it already has is left alone: a
// target may refuse to write registers it shows.
std::string GdbServer::write_if_changed(int tid, int regno, uint32_t value)
{
    uint32_t now = 0;
    if (target_.read_register(tid, regno, now) && now == value)
        return "";
    return target_.write_register(tid, regno, value);
}

// G: every register, "xxxxxxxx" for one to leave alone.
std::string GdbServer::write_registers(const std::string &p)
{
    const int n = target_.register_count();
    if (p.size() - 1 != size_t(n) * 8)
        return malformed(p, "not " + std::to_string(n) + " registers");
    const int tid = thread_or(g_thread_);
    for (int r = 0; r < n; ++r) {
        uint32_t v = 0;
        const std::string hex = p.substr(1 + size_t(r) * 8, 8);
        if (hex == "xxxxxxxx")
            continue;
        if (!register_value(hex, v))
            return malformed(p, "register " + std::to_string(r) + " is no hex number");
        const std::string refused = write_if_changed(tid, r, v);
        if (!refused.empty())
            return malformed(p, refused);
    }
    return "OK";
}

std::string GdbServer::read_register(const std::string &p)
{
    uint32_t r = 0, v = 0;
    if (!hex_whole(p.substr(1), r) || r >= uint32_t(target_.register_count()))
        return malformed(p, "no such register");
    return target_.read_register(thread_or(g_thread_), int(r), v) ? register_hex(v) : "xxxxxxxx";
}

std::string GdbServer::write_register(const std::string &p)
{
    const size_t eq = p.find('=');
    uint32_t r = 0, v = 0;
    if (eq == std::string::npos || !hex_whole(p.substr(1, eq - 1), r) ||
        r >= uint32_t(target_.register_count()) || !register_value(p.substr(eq + 1), v))
        return malformed(p, "wants P REGISTER=VALUE, a known register and 8 hex digits");
    const std::string refused = write_if_changed(thread_or(g_thread_), int(r), v);
    return refused.empty() ? "OK" : malformed(p, refused);
}

// m ADDRESS,LENGTH: as much as one reply carries, up to the first byte that
// cannot be read.
std::string GdbServer::read_memory(const std::string &p)
{
    size_t pos = 1;
    uint32_t addr = 0, len = 0;
    if (!hex_pair(p, pos, addr, len) || pos != p.size() || len == 0)
        return malformed(p, "wants m ADDRESS,LENGTH");
    std::vector<uint8_t> bytes(std::min<size_t>(len, max_memory_reply));
    const size_t got = target_.read_memory(addr, bytes.data(), bytes.size());
    return got ? hex_of(bytes.data(), got) : "E14";
}

// M ADDRESS,LENGTH:HEX or X ADDRESS,LENGTH:BINARY.
std::string GdbServer::write_memory(const std::string &p)
{
    size_t pos = 1;
    uint32_t addr = 0, len = 0;
    if (!hex_pair(p, pos, addr, len) || pos >= p.size() || p[pos] != ':')
        return malformed(p, "wants ADDRESS,LENGTH:DATA");
    const std::string data = p.substr(pos + 1);
    std::vector<uint8_t> bytes;
    if (p[0] == 'X')
        bytes = unescaped(data);
    else if (!bytes_of(data, bytes))
        return malformed(p, "the data is no hex");
    if (bytes.size() != len)
        return malformed(p, "the data is not LENGTH bytes");
    if (len == 0)
        return "OK";
    return target_.write_memory(addr, bytes.data(), len) == len ? "OK" : "E14";
}

// Z TYPE,ADDRESS,KIND inserts, z removes; an empty reply: not supported.
std::string GdbServer::point(const std::string &p)
{
    size_t pos = 1;
    uint32_t type = 0, addr = 0, len = 0;
    if (!hex_number(p, pos, type) || pos >= p.size() || p[pos] != ',' ||
        !hex_pair(p, ++pos, addr, len) || (pos != p.size() && p[pos] != ';') || type > 4)
        return malformed(p, "wants TYPE,ADDRESS,KIND with a type from 0 to 4");
    const bool ok = p[0] == 'Z' ? target_.insert_point(int(type), addr, len)
                                : target_.remove_point(int(type), addr, len);
    return ok ? "OK" : "";
}

} // namespace sim
