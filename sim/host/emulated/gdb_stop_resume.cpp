// Stop replies, and how gdb resumes the program or lets it go: c, s, C, S,
// vCont, and the ends of a session (D, k, vKill).
#include <cstdio>

#include "host/emulated/gdb_encoding.h"
#include "host/emulated/gdb_server.h"

namespace sim {

using namespace gdb;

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

void GdbServer::let_go(GdbResume &resume, bool killed)
{
    resume.kind = GdbResume::Kind::detach;
    say_(killed ? "gdb: the debugger killed the program: it is let go and the run goes on"
                : "gdb: the debugger detached; the run goes on");
}

bool GdbServer::resume_packet(const std::string &p, GdbResume &resume, std::string &reply)
{
    resume.kind = GdbResume::Kind::run;
    bool resumed = false;
    if (p[0] != 'v')
        resumed = continue_or_step(p, resume, reply);
    else if (p.rfind("vCont;", 0) == 0)
        resumed = vcont(p, resume, reply);
    else
        return v_packet(p, resume, reply);
    if (resumed)
        waiting_ = true; // for the next stop's reply
    return resumed;
}

// The v packets that resume nothing: vCont? and vKill. The others
// (vMustReplyEmpty, vFile, vRun, ...) are not offered: an empty reply.
bool GdbServer::v_packet(const std::string &p, GdbResume &resume, std::string &reply)
{
    if (p == "vCont?") {
        reply = "vCont;c;C;s;S";
    } else if (p == "vKill" || p.rfind("vKill;", 0) == 0) {
        send_packet("OK");
        let_go(resume, true);
        return true;
    }
    return false;
}

// c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR].
bool GdbServer::continue_or_step(const std::string &p, GdbResume &resume, std::string &reply)
{
    const char c = p[0];
    std::string addr = p.substr(1);
    if (c == 'C' || c == 'S') {
        // A signal to deliver: the board has no signals; it goes on.
        const size_t semi = addr.find(';');
        uint32_t sig = 0;
        if (!hex_whole(addr.substr(0, semi), sig)) {
            reply = malformed(p, "wants a signal number");
            return false;
        }
        addr = semi == std::string::npos ? "" : addr.substr(semi + 1);
    }
    if (!addr.empty()) {
        if (!hex_whole(addr, resume.pc)) {
            reply = malformed(p, "wants an address");
            return false;
        }
        resume.set_pc = true;
    }
    if (c == 's' || c == 'S')
        resume.step.push_back(thread_or(c_thread_));
    return true;
}

// vCont;ACTION[:THREAD];... An action without a thread is for the stopped
// thread.
bool GdbServer::vcont(const std::string &p, GdbResume &resume, std::string &reply)
{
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
            reply = malformed(p, "wants a thread after ':'");
            return false;
        }
        uint32_t sig = 0;
        const bool known = what == "c" || what == "s" || what == "t" ||
                           ((what[0] == 'C' || what[0] == 'S') && hex_whole(what.substr(1), sig)) ||
                           (what[0] == 'r' && what.find(',') != std::string::npos);
        if (what.empty() || !known) {
            reply = malformed(p, "unknown action '" + what + "'");
            return false;
        }
        if (what[0] == 's' || what[0] == 'S' || what[0] == 'r')
            resume.step.push_back(tid > 0 ? tid : stop_.tid);
        if (end == p.size())
            break;
    }
    return true;
}

} // namespace sim
