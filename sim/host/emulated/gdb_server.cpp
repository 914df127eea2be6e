// The server's session: serving gdb while the program is stopped, gdb's
// Ctrl-C while it runs, the end of the run, and which packet goes where.
#include "host/emulated/gdb_server.h"

#include <cstdio>

#include <unistd.h>

#include "host/emulated/gdb_encoding.h"

namespace sim {

using namespace gdb;

// Records the stop, which the packet handlers read through stop_, then answers packets until one
// resumes or releases the program. The result starts as detach, so a missing or lost connection
// lets the program run on.
GdbResume GdbServer::stopped(const GdbStop &stop)
{
    stop_ = stop;
    GdbResume resume;
    resume.kind = GdbResume::Kind::detach;
    if (fd_ < 0)
        return resume;
    // waiting_ is set when gdb resumes the program. On the first stop after attach() it is false,
    // so nothing is sent unasked and gdb learns of the stop with '?'.
    if (waiting_) {
        // Hex doubles the size, so the note goes out in pieces: 900 bytes become packets of 400,
        // 400 and 100 bytes of text.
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
        // A fresh result for each packet, so fields set by a refused resume, such as an address,
        // don't leak into the next.
        GdbResume r;
        if (dispatch(packet, r)) {
            // dispatch() has already sent any reply to the detach, so the connection can close
            // now.
            if (r.kind == GdbResume::Kind::detach) {
                ::close(fd_);
                fd_ = -1;
            }
            return r;
        }
    }
}

// Never blocks: it handles what has arrived and returns false once the input runs dry, so the host
// can poll it during the run.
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
    // gdb expects an exit report only if it resumed the program. Status 3 gives "W03", signal 11
    // gives "X0b"; the mask keeps it to two hex digits.
    if (waiting_) {
        char reply[8];
        std::snprintf(reply, sizeof reply, signal ? "X%02x" : "W%02x",
                      (signal ? signal : status) & 0xFF);
        send_packet(reply);
    }
    ::close(fd_);
    fd_ = -1;
}

// False means a reply was sent and gdb still holds the program; true means it goes on as resume
// says, with its next report left to stopped() or run_ended().
bool GdbServer::dispatch(const std::string &p, GdbResume &resume)
{
    std::string reply;
    switch (p.empty() ? '\0' : p[0]) {
    case '?': reply = stop_reply(); break;
    case 'g': reply = read_registers(p); break;
    case 'G': reply = write_registers(p); break;
    case 'p': reply = read_register(p); break;
    case 'P': reply = write_register(p); break;
    case 'm': reply = read_memory(p); break;
    case 'M':
    case 'X': reply = write_memory(p); break;
    case 'H': reply = select_thread(p); break;
    case 'T': reply = thread_alive(p); break;
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 'v':
        // False also covers refused resumes and vCont?, whose reply is sent below.
        if (resume_packet(p, resume, reply))
            return true;
        break;
    case 'D':
        // The OK must go out here, because stopped() closes the connection once this returns true.
        send_packet("OK");
        let_go(resume, false);
        return true;
    case 'k': let_go(resume, true); return true;
    case 'q':
    case 'Q': reply = query(p); break;
    case 'Z':
    case 'z': reply = point(p); break;
    default: reply = unsupported(p); break;
    }
    send_packet(reply);
    // Switched off only after the OK is sent; the request itself was acknowledged when its frame
    // was taken.
    if (p == "QStartNoAckMode")
        ack_ = false;
    return false;
}

std::string GdbServer::malformed(const std::string &packet, const std::string &why)
{
    say_("gdb: malformed packet '" + shown(packet) + "': " + why + " (E01)");
    return "E01";
}

std::string GdbServer::unsupported(const std::string &packet)
{
    say_("gdb: unknown packet '" + shown(packet) + "' (empty reply: not supported)");
    return "";
}

// 0, -1 and a thread that has ended all give the stopped thread, so callers need not check the
// selection first.
int GdbServer::thread_or(int selected) const
{
    if (selected > 0) {
        for (const int t : target_.threads())
            if (t == selected)
                return t;
    }
    return stop_.tid;
}

// Hg, Hc: the thread later g, G, p, P (Hg) or c, s (Hc) packets mean.
std::string GdbServer::select_thread(const std::string &p)
{
    int tid = 0;
    if (p.size() < 2 || (p[1] != 'g' && p[1] != 'c') || !thread_id(p.substr(2), tid))
        return malformed(p, "wants Hg or Hc and a thread");
    // thread_or() returns a different id exactly when tid is neither live nor the stopped thread.
    if (tid > 0 && thread_or(tid) != tid)
        return "E01"; // gone since gdb last looked
    (p[1] == 'g' ? g_thread_ : c_thread_) = tid;
    return "OK";
}

// T: whether a thread is alive.
std::string GdbServer::thread_alive(const std::string &p)
{
    int tid = 0;
    if (!thread_id(p.substr(1), tid) || tid <= 0)
        return malformed(p, "wants a thread");
    return thread_or(tid) == tid ? "OK" : "E01";
}

} // namespace sim
