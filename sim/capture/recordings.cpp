#include "capture/recordings.h"

#include <cerrno>
#include <cstring>

#include "board/board.h"

namespace sim {

Recordings::~Recordings()
{
    for (File *file : {&trace_, &vcd_file_, &bus_log_file_}) {
        if (file->f)
            std::fclose(file->f);
    }
}

bool Recordings::open(File &file, const std::string &path, std::string &failed)
{
    if (path.empty())
        return true;
    file.path = path;
    file.f = std::fopen(path.c_str(), "w");
    if (!file.f) {
        failed = path;
        return false;
    }
    // Recordings are long streams of short lines.
    std::setvbuf(file.f, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool Recordings::start(Board &board, const RecordingRequest &r, std::string &failed)
{
    board_ = &board;
    if (!open(trace_, r.trace, failed) || !open(vcd_file_, r.vcd, failed) ||
        !open(bus_log_file_, r.bus_log, failed))
        return false;
    if (trace_.f)
        board.bus().set_trace(trace_.f, r.window.from_ps, r.window.to_ps);
    if (vcd_file_.f) {
        const VcdWriter::Levels levels{board.gpio().level(pin_dc), board.gpio().level(pin_reset)};
        vcd_ = std::make_unique<VcdWriter>(vcd_file_.f, board.ssi().bit_ps(), levels, r.window);
        board.records().add_probe(*vcd_);
    }
    if (bus_log_file_.f) {
        bus_log_ = std::make_unique<BusLog>(bus_log_file_.f, r.window);
        board.records().add_probe(*bus_log_);
        board.report().set_listener([log = bus_log_.get()](const Finding &f) { log->finding(f); });
    }
    if (r.heat) {
        heat_ = std::make_unique<HeatCounts>(r.window);
        board.panel().set_watcher(heat_.get());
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
    if (board_ && trace_.f)
        board_->bus().set_trace(nullptr);
    std::vector<std::string> failed;
    for (File *file : {&trace_, &vcd_file_, &bus_log_file_}) {
        if (!file->f)
            continue;
        const bool bad = std::ferror(file->f);
        if (std::fclose(file->f) != 0 || bad)
            failed.push_back(file->path + ": " + std::strerror(errno ? errno : EIO));
        file->f = nullptr;
    }
    return failed;
}

} // namespace sim
