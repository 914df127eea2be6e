// ST7789 display controller on its 4-wire serial interface, as the datasheet
// describes it: commands and parameters by the D/C level, the reset pulse,
// sleep and display states, the interface pixel format, memory access control
// and the address window of a memory write, and a 240 x 320 frame memory.
//
// Everything the controller would not accept, or that loses pixels, is a
// violation; datasheet recommendations it tolerates are advisories.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "panel/rgb565.h"
#include "panel/scan_out.h"

namespace sim {

class Report;

// The datasheet's name of a command byte ("CASET"), nullptr for one the
// controller does not know.
const char *command_name(uint8_t code);

class Panel {
  public:
    // Told of every pixel stored into frame memory.
    class Watcher {
      public:
        virtual void stored(int index, uint64_t t) = 0; // index: row * width + column

      protected:
        ~Watcher() = default;
    };

    static constexpr int width = 240;  // frame memory columns
    static constexpr int height = 320; // frame memory rows

    // The fastest write clock the controller takes: a 16 ns write cycle.
    static constexpr uint64_t max_write_hz = 62500000;

    explicit Panel(Report &report);

    // The serial clock the panel is driven with, told once at power-on.
    void serial_clock(uint64_t hz, uint64_t t);
    // Line and byte events, in time order.
    void reset_line(bool high, uint64_t t);
    void byte(uint8_t value, bool dc, uint64_t t);
    // Bytes at first_t + i * byte_ps, all at one D/C level.
    void bytes(const uint8_t *values, size_t n, bool dc, uint64_t first_t, uint64_t byte_ps);
    // `count` bursts of n bytes each, one after the other in values: burst
    // k's byte i at first_t + k * burst_ps + i * byte_ps.
    void bursts(const uint8_t *values, size_t n, size_t count, bool dc, uint64_t first_t,
                uint64_t byte_ps, uint64_t burst_ps);

    bool in_reset() const { return in_reset_; }
    bool sleeping() const { return sleeping_; }
    bool display_on() const { return display_on_; }
    bool inverted() const { return inverted_; }
    bool normal_mode() const { return normal_mode_; }
    bool tearing_on() const { return tearing_on_; }
    unsigned bits_per_pixel() const { return bpp_; }
    uint8_t madctl() const { return madctl_; }
    // The glass shows frame memory only while awake and displaying.
    bool showing() const { return !in_reset_ && !sleeping_ && display_on_; }

    // Frame memory in the controller's own column/row order.
    uint16_t memory(int col, int row) const { return memory_[row * width + col]; }
    // Where the program's column x, row y lands under the current MADCTL.
    uint16_t pixel(int x, int y) const { return memory_[index_of(x, y)]; }
    // Its frame-memory index, row * width + column.
    int memory_index(int x, int y) const { return index_of(x, y); }
    // The whole frame memory, by memory_index.
    const uint16_t *memory_data() const { return memory_.data(); }
    // Parameters last sent with a command, for the registers that do not
    // change the picture (porch, gamma, power).
    const std::vector<uint8_t> &params(uint8_t cmd) const { return regs_[cmd]; }
    uint64_t pixels_written() const { return pixels_written_; }

    // Straight to the state the program's start-up leaves.
    void preset_initialised(uint64_t t);
    void fill_memory(uint16_t rgb565);
    void set_watcher(Watcher *watcher) { watcher_ = watcher; }
    bool watched() const { return watcher_ != nullptr; }

    // The scan to the glass: refreshes, tears, the TE output, the eye.
    ScanOut &scan_out() { return scan_; }
    const ScanOut &scan_out() const { return scan_; }

  private:
    struct Window {
        uint16_t xs = 0, xe = width - 1, ys = 0, ye = height - 1;
    };

    void command(uint8_t cmd, uint64_t t);
    void parameter(uint8_t value, uint64_t t);
    void end_command(uint64_t t);
    void apply(uint8_t cmd, uint64_t t);
    void pixel_byte(uint8_t value, uint64_t t);
    void store_pixel(uint16_t rgb565, uint64_t t);
    void hardware_defaults();
    void interface_format(uint8_t colmod, uint64_t t);
    // What a command (or -1: a reset line change) did, told to the scan-out.
    void sync_scan(int cmd, uint64_t t);
    struct ScanSync {
        Panel &panel;
        int cmd;
        uint64_t t;
        ~ScanSync() { panel.sync_scan(cmd, t); }
    };
    // MADCTL bits that decide where pixels land.
    static constexpr uint8_t madctl_my = 0x80, madctl_mx = 0x40, madctl_mv = 0x20;
    // Frame-memory index of column c, row r of the current addressing:
    // MX and MY reverse the column and row counters; MV then exchanges them.
    int index_of(int c, int r) const
    {
        if (madctl_ & madctl_mx)
            c = columns() - 1 - c;
        if (madctl_ & madctl_my)
            r = rows() - 1 - r;
        return (madctl_ & madctl_mv) ? c * width + r : r * width + c;
    }
    int columns() const { return (madctl_ & madctl_mv) ? height : width; }
    int rows() const { return (madctl_ & madctl_mv) ? width : height; }
    // Pixels completed at first_t + i * pixel_ps, straight into memory.
    void store_pixels(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t pixel_ps);

    Report &report_;
    std::array<uint16_t, width * height> memory_;
    std::array<std::vector<uint8_t>, 256> regs_;

    bool in_reset_ = false;
    uint64_t reset_fall_ = 0;
    uint64_t reset_release_ = 0; // power-on counts as a release at 0
    bool sleeping_ = true;
    uint64_t sleep_out_at_ = 0;
    bool slept_out_ = false;
    bool display_on_ = false;
    bool inverted_ = false;
    bool normal_mode_ = false;
    bool tearing_on_ = false;
    unsigned bpp_ = 18;
    uint8_t madctl_ = 0;
    Window window_;

    // The command being received.
    int cmd_ = -1; // -1: none; -2: an unknown command's bytes
    unsigned nparams_ = 0;

    // Memory write in progress.
    uint16_t cur_x_ = 0, cur_y_ = 0;
    uint8_t pix_[3] = {};
    unsigned pix_n_ = 0;
    uint64_t ramwr_pixels_ = 0;
    bool ramwr_reported_ = false;

    uint64_t pixels_written_ = 0;
    Watcher *watcher_ = nullptr;
    ScanOut scan_{report_, memory_.data()};
};

} // namespace sim
