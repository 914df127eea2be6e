#include "host/emulated/gdb_server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

// What gdb may send in one packet, and how much of a memory read one reply
// carries (two hex digits a byte, within the packet size).
constexpr size_t packet_size = 0x4000;
constexpr size_t max_memory_reply = 0x1F00;
// Bytes without a packet's end before they are taken for noise.
constexpr size_t max_pending = 2 * packet_size + 64;

const char hex_digits[] = "0123456789abcdef";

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

// A hex number at s[pos...], at most 8 digits; pos moves past it.
bool hex_number(const std::string &s, size_t &pos, uint32_t &v)
{
    v = 0;
    size_t n = 0;
    for (; pos < s.size() && hex_value(s[pos]) >= 0; ++pos, ++n) {
        if (n == 8)
            return false;
        v = v << 4 | uint32_t(hex_value(s[pos]));
    }
    return n > 0;
}

// The whole of s as one hex number.
bool hex_whole(const std::string &s, uint32_t &v)
{
    size_t pos = 0;
    return hex_number(s, pos, v) && pos == s.size();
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
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

// A register as gdb reads it: the target's bytes (little-endian) in hex.
std::string register_hex(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return hex_of(b, 4);
}

bool register_value(const std::string &hex, uint32_t &v)
{
    std::vector<uint8_t> b;
    if (hex.size() != 8 || !bytes_of(hex, b))
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Binary data in a reply: '#', '$', '}' and '*' go escaped.
std::string escaped(const std::string &data)
{
    std::string out;
    for (const char c : data) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            out += char(c ^ 0x20);
        } else {
            out += c;
        }
    }
    return out;
}

// A packet as a sim: line shows it: printable, cut short.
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
    return packet.size() > 40 ? out + "..." : out;
}

// A thread id: hex, or -1 for all threads (0 for any).
bool thread_id(const std::string &s, int &tid)
{
    if (s == "-1") {
        tid = -1;
        return true;
    }
    uint32_t v = 0;
    if (!hex_whole(s, v) || v > 0x7FFFFFFF)
        return false;
    tid = int(v);
    return true;
}

} // namespace

GdbServer::GdbServer(GdbTarget &target, std::function<void(const std::string &)> say)
    : target_(target), say_(std::move(say))
{
    if (!say_)
        say_ = [](const std::string &line) { std::fprintf(stderr, "sim: %s\n", line.c_str()); };
}

GdbServer::~GdbServer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void GdbServer::attach(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    in_.clear();
    last_sent_.clear();
    ack_ = true;
    waiting_ = false;
    g_thread_ = c_thread_ = 0;
}

void GdbServer::drop(const std::string &why)
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    say_("gdb: " + why + "; the run goes on");
}

void GdbServer::send_raw(const std::string &bytes)
{
    for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            drop("the debugger's connection broke");
            return;
        }
        done += size_t(n);
    }
}

void GdbServer::send_packet(const std::string &payload)
{
    uint8_t sum = 0;
    for (const char c : payload)
        sum = uint8_t(sum + static_cast<unsigned char>(c));
    std::string p = "$" + payload + "#";
    p += hex_digits[sum >> 4];
    p += hex_digits[sum & 15];
    last_sent_ = p;
    send_raw(p);
}

GdbServer::Input GdbServer::next(std::string &packet, bool block)
{
    for (;;) {
        while (!in_.empty()) {
            const char c = in_[0];
            if (c == '+' || (c != '$' && c != '-' && c != 0x03)) {
                in_.erase(0, 1); // an acknowledgement, or noise between packets
                continue;
            }
            if (c == '-') {
                in_.erase(0, 1);
                if (!last_sent_.empty())
                    send_raw(last_sent_);
                continue;
            }
            if (c == 0x03) {
                in_.erase(0, 1);
                return Input::interrupt;
            }
            const size_t end = in_.find('#');
            const size_t restart = in_.find('$', 1);
            if (restart != std::string::npos && restart < end) {
                say_("gdb: packet cut short ignored: " + shown(in_.substr(0, restart)));
                in_.erase(0, restart);
                continue;
            }
            if (end == std::string::npos || in_.size() < end + 3) {
                if (in_.size() > max_pending) {
                    say_("gdb: packet too long ignored: " + shown(in_));
                    in_.clear();
                }
                break;
            }
            const std::string payload = in_.substr(1, end - 1);
            const int hi = hex_value(in_[end + 1]), lo = hex_value(in_[end + 2]);
            in_.erase(0, end + 3);
            uint8_t sum = 0;
            for (const char ch : payload)
                sum = uint8_t(sum + static_cast<unsigned char>(ch));
            if (hi < 0 || lo < 0 || sum != uint8_t(hi << 4 | lo)) {
                say_("gdb: packet with a bad checksum ignored: " + shown(payload));
                if (ack_)
                    send_raw("-");
                continue;
            }
            if (ack_)
                send_raw("+");
            packet = payload;
            return Input::packet;
        }
        if (fd_ < 0)
            return Input::gone;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, block ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && !block && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Input::none;
        // A signal while gdb holds the program is for the simulator (SIGINT,
        // SIGTERM): the program goes on, to act on it.
        drop(n == 0 || errno == ECONNRESET ? "the debugger has gone"
             : errno == EINTR
                 ? "interrupted by a signal, the debugger lets go"
                 : std::string("the debugger's connection broke: ") + std::strerror(errno));
        return Input::gone;
    }
}

GdbResume GdbServer::stopped(const GdbStop &stop)
{
    stop_ = stop;
    GdbResume resume;
    resume.kind = GdbResume::Kind::detach;
    if (fd_ < 0)
        return resume;
    if (waiting_) {
        for (size_t at = 0; at < stop.note.size(); at += 400)
            send_packet("O" + hex_of(stop.note.substr(at, 400)));
        send_packet(stop_reply());
        waiting_ = false;
    }
    for (;;) {
        std::string packet;
        switch (next(packet, true)) {
        case Input::gone: return resume;
        case Input::none:
        case Input::interrupt: continue; // already stopped
        case Input::packet: break;
        }
        GdbResume r;
        if (dispatch(packet, r)) {
            if (r.kind == GdbResume::Kind::detach) {
                ::close(fd_);
                fd_ = -1;
            }
            return r;
        }
    }
}

bool GdbServer::interrupt_requested()
{
    if (fd_ < 0)
        return false;
    for (;;) {
        std::string packet;
        switch (next(packet, false)) {
        case Input::interrupt: return true;
        case Input::none:
        case Input::gone: return false;
        case Input::packet:
            // Only a stopped program answers; gdb waits for the stop first.
            say_("gdb: packet while the program runs ignored: " + shown(packet));
            continue;
        }
    }
}

void GdbServer::run_ended(int status, int signal)
{
    if (fd_ < 0)
        return;
    if (waiting_) {
        char reply[8];
        std::snprintf(reply, sizeof reply, signal ? "X%02x" : "W%02x",
                      (signal ? signal : status) & 0xFF);
        send_packet(reply);
    }
    ::close(fd_);
    fd_ = -1;
}

std::string GdbServer::stop_reply() const
{
    char text[96];
    int n = std::snprintf(text, sizeof text, "T%02xthread:%x;", stop_.signal & 0xFF, stop_.tid);
    const char *key = nullptr;
    switch (stop_.why) {
    case GdbStop::Why::none: break;
    case GdbStop::Why::swbreak: key = swbreak_ ? "swbreak" : nullptr; break;
    case GdbStop::Why::hwbreak: key = swbreak_ ? "hwbreak" : nullptr; break;
    case GdbStop::Why::watch: key = "watch"; break;
    case GdbStop::Why::rwatch: key = "rwatch"; break;
    case GdbStop::Why::awatch: key = "awatch"; break;
    }
    if (key && (stop_.why == GdbStop::Why::swbreak || stop_.why == GdbStop::Why::hwbreak))
        std::snprintf(text + n, sizeof text - size_t(n), "%s:;", key);
    else if (key)
        std::snprintf(text + n, sizeof text - size_t(n), "%s:%x;", key, stop_.data_addr);
    return text;
}

std::string GdbServer::bad(const std::string &packet, const std::string &why)
{
    say_("gdb: malformed packet '" + shown(packet) + "': " + why + " (E01)");
    return "E01";
}

std::string GdbServer::unknown(const std::string &packet)
{
    say_("gdb: unknown packet '" + shown(packet) + "' (empty reply: not supported)");
    return "";
}

int GdbServer::thread_or(int selected) const
{
    if (selected > 0) {
        for (const int t : target_.threads())
            if (t == selected)
                return t;
    }
    return stop_.tid;
}

bool GdbServer::dispatch(const std::string &p, GdbResume &resume)
{
    if (p.empty()) {
        send_packet(unknown(p));
        return false;
    }
    std::string reply;
    const std::string args = p.substr(1);
    switch (p[0]) {
    case '?': reply = stop_reply(); break;
    case 'g':
        reply = p.size() == 1 ? read_registers(thread_or(g_thread_)) : bad(p, "no arguments");
        break;
    case 'G': {
        const int n = target_.register_count();
        if (args.size() != size_t(n) * 8) {
            reply = bad(p, "not " + std::to_string(n) + " registers");
            break;
        }
        const int tid = thread_or(g_thread_);
        std::string refused;
        for (int r = 0; r < n && refused.empty(); ++r) {
            uint32_t v = 0, now = 0;
            const std::string hex = args.substr(size_t(r) * 8, 8);
            if (hex == "xxxxxxxx")
                continue;
            if (!register_value(hex, v)) {
                refused = "register " + std::to_string(r) + " is no hex number";
                break;
            }
            if (target_.read_register(tid, r, now) && now == v)
                continue;
            refused = target_.write_register(tid, r, v);
        }
        reply = refused.empty() ? "OK" : bad(p, refused);
        break;
    }
    case 'p': {
        uint32_t r = 0, v = 0;
        if (!hex_whole(args, r) || r >= uint32_t(target_.register_count()))
            reply = bad(p, "no such register");
        else
            reply = target_.read_register(thread_or(g_thread_), int(r), v) ? register_hex(v)
                                                                           : "xxxxxxxx";
        break;
    }
    case 'P': {
        const size_t eq = args.find('=');
        uint32_t r = 0, v = 0, now = 0;
        if (eq == std::string::npos || !hex_whole(args.substr(0, eq), r) ||
            r >= uint32_t(target_.register_count()) || !register_value(args.substr(eq + 1), v)) {
            reply = bad(p, "wants P REGISTER=VALUE, a known register and 8 hex digits");
            break;
        }
        const int tid = thread_or(g_thread_);
        std::string refused;
        if (!(target_.read_register(tid, int(r), now) && now == v))
            refused = target_.write_register(tid, int(r), v);
        reply = refused.empty() ? "OK" : bad(p, refused);
        break;
    }
    case 'm': reply = read_memory(args); break;
    case 'M': reply = write_memory(args, false); break;
    case 'X': reply = write_memory(args, true); break;
    case 'H': {
        int tid = 0;
        if (args.empty() || (args[0] != 'g' && args[0] != 'c') || !thread_id(args.substr(1), tid)) {
            reply = bad(p, "wants Hg or Hc and a thread");
            break;
        }
        if (tid > 0 && thread_or(tid) != tid) {
            reply = "E01"; // gone since gdb last looked
            break;
        }
        (args[0] == 'g' ? g_thread_ : c_thread_) = tid;
        reply = "OK";
        break;
    }
    case 'T': {
        int tid = 0;
        if (!thread_id(args, tid) || tid <= 0)
            reply = bad(p, "wants a thread");
        else
            reply = thread_or(tid) == tid ? "OK" : "E01";
        break;
    }
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 'v':
        if (p[0] == 'v' && p.rfind("vCont;", 0) != 0) {
            if (p == "vCont?")
                reply = "vCont;c;C;s;S";
            else if (p == "vKill" || p.rfind("vKill;", 0) == 0) {
                send_packet("OK");
                resume.kind = GdbResume::Kind::detach;
                say_("gdb: the debugger killed the program: it is let go and the run goes on");
                return true;
            }
            break; // vMustReplyEmpty, vFile, vRun, ...: not offered
        }
        if (resume_packet(p, resume, reply)) {
            waiting_ = true;
            return true;
        }
        break;
    case 'D':
        send_packet("OK");
        resume.kind = GdbResume::Kind::detach;
        say_("gdb: the debugger detached; the run goes on");
        return true;
    case 'k':
        resume.kind = GdbResume::Kind::detach;
        say_("gdb: the debugger killed the program: it is let go and the run goes on");
        return true;
    case 'q':
    case 'Q': reply = query(p); break;
    case 'Z':
    case 'z': reply = points(p); break;
    default: reply = unknown(p); break;
    }
    send_packet(reply);
    if (p == "QStartNoAckMode")
        ack_ = false;
    return false;
}

bool GdbServer::resume_packet(const std::string &p, GdbResume &resume, std::string &reply)
{
    resume.kind = GdbResume::Kind::run;
    const char c = p[0];
    if (c == 'c' || c == 's' || c == 'C' || c == 'S') {
        std::string addr = p.substr(1);
        if (c == 'C' || c == 'S') {
            // A signal to deliver: the board has no signals; it goes on.
            const size_t semi = addr.find(';');
            uint32_t sig = 0;
            if (!hex_whole(addr.substr(0, semi), sig)) {
                reply = bad(p, "wants a signal number");
                return false;
            }
            addr = semi == std::string::npos ? "" : addr.substr(semi + 1);
        }
        if (!addr.empty()) {
            if (!hex_whole(addr, resume.pc)) {
                reply = bad(p, "wants an address");
                return false;
            }
            resume.set_pc = true;
        }
        if (c == 's' || c == 'S')
            resume.step.push_back(thread_or(c_thread_));
        return true;
    }
    // vCont;ACTION[:THREAD];... An action without a thread is for the
    // stopped thread.
    size_t at = 6;
    while (at <= p.size()) {
        size_t end = p.find(';', at);
        if (end == std::string::npos)
            end = p.size();
        const std::string action = p.substr(at, end - at);
        at = end + 1;
        const size_t colon = action.find(':');
        const std::string what = action.substr(0, colon);
        int tid = 0;
        if (colon != std::string::npos && !thread_id(action.substr(colon + 1), tid)) {
            reply = bad(p, "wants a thread after ':'");
            return false;
        }
        uint32_t sig = 0;
        const bool ok = what == "c" || what == "s" || what == "t" ||
                        ((what[0] == 'C' || what[0] == 'S') && hex_whole(what.substr(1), sig)) ||
                        (what[0] == 'r' && what.find(',') != std::string::npos);
        if (what.empty() || !ok) {
            reply = bad(p, "unknown action '" + what + "'");
            return false;
        }
        if (what[0] == 's' || what[0] == 'S' || what[0] == 'r')
            resume.step.push_back(tid > 0 ? tid : stop_.tid);
        if (end == p.size())
            break;
    }
    return true;
}

std::string GdbServer::read_registers(int tid)
{
    std::string out;
    for (int r = 0; r < target_.register_count(); ++r) {
        uint32_t v = 0;
        out += target_.read_register(tid, r, v) ? register_hex(v) : "xxxxxxxx";
    }
    return out;
}

std::string GdbServer::read_memory(const std::string &args)
{
    size_t pos = 0;
    uint32_t addr = 0, len = 0;
    if (!hex_number(args, pos, addr) || pos >= args.size() || args[pos] != ',' ||
        !hex_number(args, ++pos, len) || pos != args.size() || len == 0)
        return bad("m" + args, "wants m ADDRESS,LENGTH");
    std::vector<uint8_t> bytes(std::min<size_t>(len, max_memory_reply));
    const size_t got = target_.read_memory(addr, bytes.data(), bytes.size());
    return got ? hex_of(bytes.data(), got) : "E14";
}

std::string GdbServer::write_memory(const std::string &args, bool binary)
{
    const std::string p = (binary ? "X" : "M") + args;
    size_t pos = 0;
    uint32_t addr = 0, len = 0;
    if (!hex_number(args, pos, addr) || pos >= args.size() || args[pos] != ',' ||
        !hex_number(args, ++pos, len) || pos >= args.size() || args[pos] != ':')
        return bad(p, "wants ADDRESS,LENGTH:DATA");
    const std::string data = args.substr(pos + 1);
    std::vector<uint8_t> bytes;
    if (binary) {
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == '}' && i + 1 < data.size())
                bytes.push_back(uint8_t(data[++i] ^ 0x20));
            else
                bytes.push_back(uint8_t(data[i]));
        }
    } else if (!bytes_of(data, bytes)) {
        return bad(p, "the data is no hex");
    }
    if (bytes.size() != len)
        return bad(p, "the data is not LENGTH bytes");
    if (len == 0)
        return "OK";
    return target_.write_memory(addr, bytes.data(), len) == len ? "OK" : "E14";
}

std::string GdbServer::points(const std::string &p)
{
    size_t pos = 1;
    uint32_t type = 0, addr = 0, len = 0;
    if (!hex_number(p, pos, type) || pos >= p.size() || p[pos] != ',' ||
        !hex_number(p, ++pos, addr) || pos >= p.size() || p[pos] != ',' ||
        !hex_number(p, ++pos, len) || (pos != p.size() && p[pos] != ';') || type > 4)
        return bad(p, "wants TYPE,ADDRESS,KIND with a type from 0 to 4");
    const bool ok = p[0] == 'Z' ? target_.insert_point(int(type), addr, len)
                                : target_.remove_point(int(type), addr, len);
    return ok ? "OK" : "";
}

std::string GdbServer::query(const std::string &p)
{
    const auto is = [&](const char *name) { return p.rfind(name, 0) == 0; };
    if (is("qSupported")) {
        swbreak_ = p.find("swbreak+") != std::string::npos;
        return "PacketSize=4000;QStartNoAckMode+;qXfer:features:read+;swbreak+;hwbreak+;"
               "vContSupported+";
    }
    if (p == "QStartNoAckMode")
        return "OK"; // acknowledged, and no more acknowledgements after it
    if (is("qXfer:features:read:")) {
        // qXfer:features:read:ANNEX:OFFSET,LENGTH
        const size_t colon = p.find(':', 20);
        size_t pos = colon == std::string::npos ? p.size() : colon + 1;
        uint32_t offset = 0, len = 0;
        if (colon == std::string::npos || !hex_number(p, pos, offset) || pos >= p.size() ||
            p[pos] != ',' || !hex_number(p, ++pos, len) || pos != p.size())
            return bad(p, "wants ANNEX:OFFSET,LENGTH");
        if (p.substr(20, colon - 20) != "target.xml")
            return "E00";
        const std::string xml = target_.target_xml();
        if (offset >= xml.size())
            return "l";
        const std::string part = xml.substr(offset, std::min<size_t>(len, max_memory_reply));
        return (offset + part.size() >= xml.size() ? "l" : "m") + escaped(part);
    }
    if (p == "qC") {
        char t[16];
        std::snprintf(t, sizeof t, "QC%x", stop_.tid);
        return t;
    }
    if (p == "qfThreadInfo" || p == "qsThreadInfo") {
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
    if (is("qThreadExtraInfo,")) {
        int tid = 0;
        if (!thread_id(p.substr(17), tid) || tid <= 0)
            return bad(p, "wants a thread");
        return hex_of(target_.thread_state(tid));
    }
    if (p == "qAttached" || is("qAttached:"))
        return "1"; // the run goes on without gdb, as after a detach
    if (p == "qSymbol::")
        return "OK";
    if (is("qRcmd,")) {
        std::vector<uint8_t> text;
        if (!bytes_of(p.substr(6), text))
            return bad(p, "the command is no hex");
        const std::string command(text.begin(), text.end());
        std::string out;
        if (!target_.monitor(command, out))
            out = "no monitor command '" + command + "'\n";
        send_packet("O" + hex_of(out));
        return "OK";
    }
    return ""; // the many optional queries gdb tries
}

// --- listening ---------------------------------------------------------------

GdbListener::~GdbListener() { close(); }

void GdbListener::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

bool GdbListener::listen(const std::string &where, std::string &why)
{
    close();
    if (where.rfind("unix:", 0) == 0) {
        const std::string path = where.substr(5);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof sa.sun_path) {
            why = "a unix socket's path must have 1 to " + std::to_string(sizeof sa.sun_path - 1) +
                  " bytes";
            return false;
        }
        std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // An existing file is never replaced: bind fails on it.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            why = "cannot listen at " + path + ": " + std::strerror(errno);
            close();
            return false;
        }
        path_ = address_ = path;
    } else {
        uint32_t port = 0;
        bool digits = !where.empty() && where.size() <= 5;
        for (const char c : where)
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            port = uint32_t(std::stoul(where));
        if (!digits || port > 65535) {
            why = "wants a port from 0 to 65535 or unix:PATH, not '" + where + "'";
            return false;
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
            why = "cannot listen on 127.0.0.1:" + where + ": " + std::strerror(errno);
            close();
            return false;
        }
        address_ = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    }
    if (::listen(fd_, 1) != 0) {
        why = "cannot listen at " + address_ + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

int GdbListener::accept(std::string &why)
{
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (path_.empty()) {
                const int on = 1; // small packets go out at once
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            }
            return fd;
        }
        if (errno == ECONNABORTED)
            continue;
        why = errno == EINTR ? "interrupted by a signal" : std::strerror(errno);
        return -1;
    }
}

} // namespace sim
