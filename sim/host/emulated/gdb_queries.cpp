// q and Q packets: what the server supports, the target description, the
// thread list, and monitor commands.
#include <algorithm>
#include <cstdio>

#include "host/emulated/gdb_encoding.h"
#include "host/emulated/gdb_server.h"

namespace sim {

using namespace gdb;

namespace {

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

std::string GdbServer::query(const std::string &p)
{
    if (starts_with(p, "qSupported"))
        return supported(p);
    if (p == "QStartNoAckMode")
        return "OK"; // acknowledged, and no more acknowledgements after it
    if (starts_with(p, "qXfer:features:read:"))
        return read_features(p);
    if (p == "qC") {
        char t[16];
        std::snprintf(t, sizeof t, "QC%x", stop_.tid);
        return t;
    }
    if (p == "qfThreadInfo" || p == "qsThreadInfo")
        return list_threads(p);
    if (starts_with(p, "qThreadExtraInfo,"))
        return thread_extra_info(p);
    if (p == "qAttached" || starts_with(p, "qAttached:"))
        return "1"; // the run goes on without gdb, as after a detach
    if (p == "qSymbol::")
        return "OK";
    if (starts_with(p, "qRcmd,"))
        return monitor_command(p);
    return ""; // the many optional queries gdb tries
}

std::string GdbServer::supported(const std::string &p)
{
    swbreak_ = p.find("swbreak+") != std::string::npos;
    return "PacketSize=4000;QStartNoAckMode+;qXfer:features:read+;swbreak+;hwbreak+;"
           "vContSupported+";
}

// qXfer:features:read:ANNEX:OFFSET,LENGTH, of the one annex target.xml.
std::string GdbServer::read_features(const std::string &p)
{
    const size_t annex = 20; // past "qXfer:features:read:"
    const size_t colon = p.find(':', annex);
    size_t pos = colon == std::string::npos ? p.size() : colon + 1;
    uint32_t offset = 0, len = 0;
    if (colon == std::string::npos || !hex_pair(p, pos, offset, len) || pos != p.size())
        return malformed(p, "wants ANNEX:OFFSET,LENGTH");
    if (p.substr(annex, colon - annex) != "target.xml")
        return "E00";
    const std::string xml = target_.target_xml();
    if (offset >= xml.size())
        return "l";
    const std::string part = xml.substr(offset, std::min<size_t>(len, max_memory_reply));
    return (offset + part.size() >= xml.size() ? "l" : "m") + escaped(part);
}

// qfThreadInfo lists every thread at once; the qsThreadInfo that follows
// ends the list.
std::string GdbServer::list_threads(const std::string &p)
{
    if (p == "qfThreadInfo")
        listed_ = target_.threads();
    if (listed_.empty())
        return "l";
    std::string out = "m";
    for (size_t i = 0; i < listed_.size(); ++i) {
        char t[16];
        std::snprintf(t, sizeof t, "%s%x", i ? "," : "", listed_[i]);
        out += t;
    }
    listed_.clear();
    return out;
}

std::string GdbServer::thread_extra_info(const std::string &p)
{
    int tid = 0;
    if (!thread_id(p.substr(17), tid) || tid <= 0) // past "qThreadExtraInfo,"
        return malformed(p, "wants a thread");
    return hex_of(target_.thread_state(tid));
}

// qRcmd,HEX: the output goes to gdb's console before the OK.
std::string GdbServer::monitor_command(const std::string &p)
{
    std::vector<uint8_t> text;
    if (!bytes_of(p.substr(6), text)) // past "qRcmd,"
        return malformed(p, "the command is no hex");
    const std::string command(text.begin(), text.end());
    std::string out;
    if (!target_.monitor(command, out))
        out = "no monitor command '" + command + "'\n";
    send_packet("O" + hex_of(out));
    return "OK";
}

} // namespace sim
