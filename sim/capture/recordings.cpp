/*
 * Opens the output files a request names, attaches the matching writers to the board, and at the
 * end completes and commits the files. A null file() marks a recording that was not asked for, and
 * both start() and finish() go by that. The board gets raw pointers to writers owned here, so this
 * object must live as long as the board may report to them.
 */
#include "capture/recordings.h"

#include <cerrno>
#include <cstring>

#include "board/board.h"

namespace sim {

Recordings::~Recordings() = default;

bool Recordings::open(OutputStream &file, const std::string &path, std::string &failed)
{
    if (path.empty())
        return true;
    if (!file.open(path)) {
        failed = path;
        return false;
    }
    // Recordings are long streams of short lines.
    std::setvbuf(file.file(), nullptr, _IOFBF, 1 << 20);
    return true;
}

bool Recordings::start(Board &board, const RecordingRequest &r, std::string &failed)
{
    board_ = &board;
    if (!open(trace_, r.trace, failed) || !open(vcd_file_, r.vcd, failed) ||
        !open(bus_log_file_, r.bus_log, failed) || !open(digest_file_, r.trace_digest, failed))
        return false;
    std::FILE *trace = trace_.file();
    // With a digest asked for, the bus traces into digest_'s stream, and the digest file receives
    // just the final text in finish().
    if (digest_file_.file() && !(trace = digest_.open())) {
        failed = r.trace_digest;
        return false;
    }
    if (trace)
        board.bus().set_trace(trace, r.window.from_ps, r.window.to_ps);
    if (vcd_file_.file()) {
        // Later calls bring changes alone, so the capture needs the pins' present levels to start
        // from.
        const VcdWriter::Levels levels{board.gpio().level(pin_dc), board.gpio().level(pin_reset)};
        vcd_ =
            std::make_unique<VcdWriter>(vcd_file_.file(), board.ssi().bit_ps(), levels, r.window);
        board.records().add_probe(*vcd_);
    }
    if (bus_log_file_.file()) {
        bus_log_ = std::make_unique<BusLog>(bus_log_file_.file(), r.window);
        board.records().add_probe(*bus_log_);
        board.report().set_listener([log = bus_log_.get()](const Finding &f) { log->finding(f); });
    }
    if (r.heat) {
        heat_ = std::make_unique<HeatCounts>(r.window);
        board.watch_panel(heat_.get());
    }
    return true;
}

std::vector<std::string> Recordings::finish(uint64_t t_ps)
{
    if (board_)
        board_->records().te_until(t_ps);
    if (vcd_)
        vcd_->finish(t_ps);
    if (bus_log_)
        bus_log_->finish(t_ps);
    // The bus lets go of the stream before it is closed or committed below.
    if (board_ && (trace_.file() || digest_file_.file()))
        board_->bus().set_trace(nullptr);
    if (digest_file_.file()) {
        digest_.close();
        std::fprintf(digest_file_.file(), "%s\n", digest_.text().c_str());
    }
    std::vector<std::string> failed;
    // One failed commit does not stop the others.
    for (OutputStream *file : {&trace_, &vcd_file_, &bus_log_file_, &digest_file_}) {
        if (file->file() && !file->commit())
            failed.push_back(file->path() + ": " + std::strerror(errno));
    }
    return failed;
}

} // namespace sim
