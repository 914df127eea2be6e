/*
 * Turns the probe's bytes, pin edges, TE pulses and findings into text lines. Bytes collect in
 * item_ until the next command byte, a reset edge or finish() closes it, and only then is the item
 * described, so lines about the open command wait in held_. Commands without data pass through
 * bare_ or run_, at most one of them filled at a time, and line() empties both before it adds its
 * own text. put() keeps the newest line back to count repeats, so the last output appears only
 * once finish() has run.
 */
#include "capture/bus_log.h"

#include <algorithm>

#include "core/virtual_clock.h"
#include "panel/st7789_panel.h"

namespace sim {

namespace {
constexpr uint8_t CASET = 0x2A, RASET = 0x2B, RAMWR = 0x2C, MADCTL = 0x36, COLMOD = 0x3A;

// Microseconds below a millisecond, milliseconds from there.
std::string duration_text(uint64_t d)
{
    char buf[32];
    if (d < ps_per_ms)
        std::snprintf(buf, sizeof buf, "%.3f us", double(d) / ps_per_us);
    else
        std::snprintf(buf, sizeof buf, "%.3f ms", double(d) / ps_per_ms);
    return buf;
}

std::string hex(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// Names the set bits from the highest down, so 0xC0 gives " (MY MX)"; a value with none of them
// set, such as 0x03, gives an empty text.
std::string madctl_bits(uint8_t v)
{
    static const struct {
        uint8_t bit;
        const char *name;
    } bits[] = {{0x80, "MY"}, {0x40, "MX"},  {0x20, "MV"},
                {0x10, "ML"}, {0x08, "BGR"}, {0x04, "MH"}};
    std::string s;
    for (const auto &b : bits) {
        if (v & b.bit)
            s += (s.empty() ? "" : " ") + std::string(b.name);
    }
    return s.empty() ? "" : " (" + s + ")";
}

// The low four bits alone choose the text: 0x55 and 0x05 both read as 16 bits per pixel.
std::string colmod_format(uint8_t v)
{
    switch (v & 0x0F) {
    case 3: return " (12 bits per pixel)";
    case 5: return " (16 bits per pixel)";
    case 6: return " (18 bits per pixel)";
    default: return " (format " + std::to_string(v & 0x0F) + ")";
    }
}
} // namespace

void BusLog::byte(uint8_t value, bool dc, uint64_t, uint64_t last_bit_ps)
{
    if (!dc) {
        close();
        start({true, false, value, last_bit_ps, last_bit_ps, {}, 0});
        return;
    }
    if (!item_.open)
        start({true, false, -1, last_bit_ps, last_bit_ps, {}, 0});
    item_.end = last_bit_ps;
    // Pixel data and data without a command are counted and not stored, so a long memory write
    // takes no space here; other commands keep their bytes for describe().
    if (item_.command == RAMWR || item_.command == -1)
        ++item_.data_bytes;
    else
        item_.params.push_back(value);
}

void BusLog::pin(uint32_t pin, bool level, uint64_t t_ps)
{
    if (pin != pin_reset)
        return;
    // The wait before the pulse is written at the fall, which also moves last_end_ there; the
    // pulse needs its length and so is written at the release. A rise with no fall seen before it
    // is ignored.
    if (!level) {
        close();
        wait_until(t_ps);
        in_reset_ = true;
        reset_fall_ = t_ps;
    } else if (in_reset_) {
        in_reset_ = false;
        close();
        start({true, true, -1, reset_fall_, t_ps, {}, 0});
        close();
    }
}

void BusLog::finding(const Finding &f)
{
    note({f.t_ps,
          (f.severity == Severity::violation ? "violation: " : "advisory: ") + f.text + " [" +
              f.code + "]",
          false});
}

void BusLog::te(bool level, uint64_t t_ps, uint64_t until_ps)
{
    // At its rise, with the length the panel's timing gives it.
    if (level)
        note({t_ps,
              until_ps == scan_never ? "TE high" : "TE pulse " + duration_text(until_ps - t_ps),
              true});
}

// A line dated before the open command (a tear, found when the memory write
// has ended) goes out now; one within it, after it.
void BusLog::note(Held held)
{
    if (item_.open && held.t >= item_.t)
        held_.push_back(std::move(held));
    else if (window_.contains(held.t))
        line(held.t, held.text);
}

void BusLog::wait_until(uint64_t t)
{
    // The first item has no wait before it, as there is no earlier end to measure from. A wait is
    // dated by its start, and the window is tested at that time.
    if (seen_ && t > last_end_ && t - last_end_ >= shortest_wait_ps && window_.contains(last_end_))
        line(last_end_, "wait " + duration_text(t - last_end_));
    seen_ = true;
    last_end_ = std::max(last_end_, t);
}

void BusLog::start(Item item)
{
    wait_until(item.t);
    // These TE pulses came after the previous item's end, the time the wait line carries, so they
    // follow it.
    for (const Held &h : late_) {
        if (window_.contains(h.t))
            line(h.t, h.text);
    }
    late_.clear();
    item_ = std::move(item);
}

void BusLog::close()
{
    if (!item_.open)
        return;
    item_.open = false;
    // A command with a held line is not bare: it has to be written at once, so that the held line
    // can follow it.
    const bool bare = !item_.reset && item_.command >= 0 && item_.params.empty() &&
                      item_.data_bytes == 0 && held_.empty();
    if (window_.contains(item_.t)) {
        if (bare)
            bare_command(item_, !command_name(uint8_t(item_.command)));
        else
            line(item_.t, describe(item_));
    }
    last_end_ = item_.end;
    std::vector<Held> held;
    held.swap(held_);
    for (Held &h : held) {
        if (h.te && h.t > item_.end)
            late_.push_back(std::move(h));
        else if (window_.contains(h.t))
            line(h.t, h.text);
    }
}

void BusLog::finish(uint64_t t_ps)
{
    close();
    // No start() follows to release these.
    for (const Held &h : late_) {
        if (window_.contains(h.t))
            line(h.t, h.text);
    }
    late_.clear();
    if (in_reset_ && window_.contains(reset_fall_))
        line(reset_fall_, "reset low, still held at " + format_seconds(t_ps));
    // The first two calls may still feed put(), so write_held() has to come last.
    end_run();
    write_bare();
    write_held();
    std::fflush(out_);
}

std::string BusLog::describe(const Item &item) const
{
    if (item.reset)
        return "reset pulse " + duration_text(item.end - item.t);
    if (item.command == -1)
        return "data " + std::to_string(item.data_bytes) + " bytes without a command";
    const uint8_t cmd = uint8_t(item.command);
    const char *name = command_name(cmd);
    const std::vector<uint8_t> &p = item.params;
    std::string s = name ? name : hex(cmd) + " (unknown)";
    if (cmd == RAMWR)
        return s + " " + std::to_string(item.data_bytes) + " bytes";
    // Each pair is high byte first: 00 08 00 E7 gives "8..231". With any other number of
    // parameters the bytes are listed in hex below.
    if ((cmd == CASET || cmd == RASET) && p.size() == 4)
        return s + " " + std::to_string(p[0] << 8 | p[1]) + ".." + std::to_string(p[2] << 8 | p[3]);
    if (cmd == MADCTL && p.size() == 1)
        return s + " " + hex(p[0]) + madctl_bits(p[0]);
    if (cmd == COLMOD && p.size() == 1)
        return s + " " + hex(p[0]) + colmod_format(p[0]);
    for (uint8_t v : p)
        s += " " + hex(v);
    return s;
}

void BusLog::bare_command(const Item &item, bool unknown)
{
    if (!run_.count) {
        if (!unknown) {
            // One command over and over (a fill read as commands) is a line
            // with its count; a row of different ones becomes a run.
            if (!bare_.empty() && bare_.back().command == item.command)
                write_bare();
            bare_.push_back(item);
            // Two neighbours in bare_ are never the same command, so the eighth entry means a row
            // of changing commands; the whole row becomes a run with the first one's time and
            // text.
            if (bare_.size() < run_from_known)
                return;
            run_.first_t = bare_.front().t;
            run_.first = describe(bare_.front());
            for (const Item &b : bare_)
                absorb(b.t, false);
            bare_.clear();
            return;
        }
        write_bare();
        run_.first_t = item.t;
        run_.first = describe(item);
        absorb(item.t, true);
        return;
    }
    if (run_.held) {
        if (!unknown && item.command == run_.known.command) {
            run_.known_last_t = item.t;
            if (++run_.known_count < run_repeats)
                return;
            // The 64th repeat ends the run ahead of the held command, which then gets its own
            // line: line() stores it once and 63 calls of put() raise the count to 64. Later
            // repeats come through bare_ and go on raising that count.
            const Item known = std::move(run_.known);
            const uint64_t n = run_.known_count;
            run_.held = false;
            end_run();
            const std::string text = describe(known);
            line(known.t, text);
            for (uint64_t i = 1; i < n; ++i)
                put(known.t, text);
            return;
        }
        // A different command came first, so the held one belongs to the run: five repeats of it
        // add five to the count.
        run_.held = false;
        absorb(run_.known_last_t, false, run_.known_count);
    }
    if (unknown) {
        absorb(item.t, true);
        return;
    }
    run_.held = true;
    run_.known = item;
    run_.known_count = 1;
    run_.known_last_t = item.t;
}

// Calls must come in time order, since last_t is simply overwritten.
void BusLog::absorb(uint64_t t, bool unknown, uint64_t n)
{
    run_.count += n;
    run_.unknown += unknown ? n : 0;
    run_.last_t = t;
}

void BusLog::end_run()
{
    if (!run_.count)
        return;
    if (run_.held)
        absorb(run_.known_last_t, false, run_.known_count);
    // run_ is emptied before line() is called, because line() calls end_run() again and must find
    // a count of zero.
    Run r = std::move(run_);
    run_ = Run{};
    if (r.count == 1) {
        line(r.first_t, std::move(r.first));
        return;
    }
    // Two unknown commands and then a known one give a count of 3: the first one's text "and 2
    // more", with 2 unknown in all.
    line(r.first_t, r.first + " and " + std::to_string(r.count - 1) +
                        " more commands without parameters until " + format_seconds(r.last_t) +
                        " (" + std::to_string(r.unknown) + " unknown in all)");
}

void BusLog::write_bare()
{
    std::vector<Item> bare = std::move(bare_);
    bare_.clear();
    for (const Item &b : bare)
        put(b.t, describe(b));
}

void BusLog::line(uint64_t t, std::string text)
{
    end_run();
    write_bare();
    put(t, std::move(text));
}

void BusLog::put(uint64_t t, std::string text)
{
    // The text alone is compared; a repeat's own time is dropped.
    if (line_count_ && text == line_text_) {
        ++line_count_;
        return;
    }
    write_held();
    line_t_ = t;
    line_text_ = std::move(text);
    line_count_ = 1;
}

void BusLog::write_held()
{
    // A count of zero means no line is waiting, so a second call writes nothing.
    if (!line_count_)
        return;
    std::fprintf(out_, "%s %s", format_seconds(line_t_).c_str(), line_text_.c_str());
    if (line_count_ > 1)
        std::fprintf(out_, " x%llu", static_cast<unsigned long long>(line_count_));
    std::fputc('\n', out_);
    line_count_ = 0;
}

} // namespace sim
