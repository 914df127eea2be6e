// The recordings a run can make of the board, each limited to one time
// window: the trace of OS calls, register accesses and wire bytes, the
// logic-analyser capture (VCD), the bus log and the heat map's counts.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/bus_log.h"
#include "capture/heat_counts.h"
#include "capture/time_window.h"
#include "capture/vcd.h"
#include "core/output_file.h"
#include "core/trace_digest.h"

namespace sim {

class Board;

struct RecordingRequest {
    std::string trace, vcd, bus_log; // files; empty: not recorded
    bool heat = false;
    // Bounded: every recording covers it. Unbounded: the VCD covers the
    // start-up, the others the whole run.
    TimeWindow window;
    std::string trace_digest; // the trace's digest instead of the trace
};

class Recordings {
  public:
    Recordings() = default;
    ~Recordings();
    Recordings(const Recordings &) = delete;
    Recordings &operator=(const Recordings &) = delete;

    // Opens the files (each under a temporary name beside it, or in place
    // for a pipe or a device) and attaches to the board; false with the
    // file that cannot be written in `failed` (errno set).
    bool start(Board &board, const RecordingRequest &request, std::string &failed);
    // Writes out and closes everything at the end of the run, and puts each
    // file in place; returns those that could not be written, with their
    // errors.
    std::vector<std::string> finish(uint64_t t_ps);

    const HeatCounts *heat() const { return heat_.get(); }

  private:
    bool open(OutputStream &file, const std::string &path, std::string &failed);

    Board *board_ = nullptr;
    OutputStream trace_, vcd_file_, bus_log_file_, digest_file_;
    TraceDigest digest_;
    std::unique_ptr<VcdWriter> vcd_;
    std::unique_ptr<BusLog> bus_log_;
    std::unique_ptr<HeatCounts> heat_;
};

} // namespace sim
