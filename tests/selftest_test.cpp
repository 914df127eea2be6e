// The self-test as the panel receives it, run once for the whole suite: its
// steps decoded from the bus (fills, strings, shapes, the test card, pauses),
// the pauses on the virtual clock and the picture it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "host/in_process/program_view.h"
#include "st7789.h"
#include "support/program_globals.h"

namespace {

constexpr int W = ST7789_WIDTH, H = ST7789_HEIGHT;
constexpr int SIDE = ST7789_SABER_SIDE;

// One address window and what followed it until the next command.
struct Window {
    // The corners are inclusive, as CASET and RASET send them, so a window from 10 to 16 is 7
    // columns wide.
    uint16_t x0, y0, x1, y1;
    uint64_t pixels = 0;                     // 2-byte transfers
    // Capped at 16 x 26 = 416 pixels, one cell of the largest font, so that a full-panel fill does
    // not store its whole picture here.
    std::vector<uint16_t> first;             // the first of them, enough for a cell
    std::set<uint16_t> colours;              // of all of them
    // Kept byte for byte, one vector per transfer, so that a test can tell one long transfer from
    // several short ones.
    std::vector<std::vector<uint8_t>> other; // transfers of any other length
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

struct Pause {
    uint32_t usec;     // asked for
    uint64_t start_ps; // on the virtual clock
    // Stays 0, with measured false, until the Collector sees the program's next register access or
    // the run ends.
    uint64_t slept_ps = 0;
    bool measured = false;
};

// Windows and pauses in the order they happened.
struct Step {
    bool pause;
    // An index into BusLog::pauses when pause is true, into BusLog::windows otherwise. Indices
    // stay good while those vectors grow, where pointers would not.
    size_t index;
};

// Decodes the panel's byte stream transfer by transfer: CASET, RASET and
// RAMWR with their data, then pixels. Anything else is noted as unexpected.
class BusLog {
  public:
    std::vector<Window> windows;
    std::vector<Pause> pauses;
    std::vector<Step> steps;
    std::vector<std::string> unexpected;

    // Takes one whole busy period of the controller with a single D/C level. State carries over
    // between calls, since a window takes at least five transfers: CASET, its four bytes, RASET,
    // its four bytes, RAMWR.
    void transfer(bool dc, const sim::WireByte *b, uint64_t n)
    {
        if (!dc && n == 1) {
            command(b[0].value);
            return;
        }
        if (!dc) {
            note("a command transfer of " + std::to_string(n) + " bytes");
            return;
        }
        switch (state_) {
        case State::columns:
        case State::rows:
            if (n != 4) {
                note("window coordinates of " + std::to_string(n) + " bytes");
                return;
            }
            (state_ == State::columns ? cols_ : rows_) = {be16(b), be16(b + 2)};
            // Coordinates move the state on to the one command allowed next, so a window counts
            // only when columns, rows and RAMWR come in that order.
            state_ = state_ == State::columns ? State::raset : State::ramwr;
            return;
        case State::writing: pixels(b, n); return;
        default: note("data outside a memory write");
        }
    }

    // Leaves state_ alone: a pause in the middle of a memory write does not end the window, and
    // later pixels still belong to it.
    void pause(uint32_t usec, uint64_t now)
    {
        steps.push_back({true, pauses.size()});
        pauses.push_back({usec, now});
    }

  private:
    enum class State { idle, columns, raset, rows, ramwr, writing };
    struct Range {
        uint16_t from, to;
    };

    static uint16_t be16(const sim::WireByte *b) { return uint16_t(b[0].value << 8 | b[1].value); }

    // Falls back to idle, so everything up to the next CASET is unexpected too. The cap of ten
    // keeps one lost step from flooding the failure message.
    void note(const std::string &what)
    {
        if (unexpected.size() < 10)
            unexpected.push_back(what);
        state_ = State::idle;
    }

    void command(uint8_t c)
    {
        // Accepted in every state: CASET is what ends the previous memory write and starts the
        // next window. RASET and RAMWR count only in their turn, so a window that reuses old
        // coordinates is noted as unexpected.
        if (c == 0x2A) {
            state_ = State::columns;
        } else if (c == 0x2B && state_ == State::raset) {
            state_ = State::rows;
        } else if (c == 0x2C && state_ == State::ramwr) {
            steps.push_back({false, windows.size()});
            // The window is entered at RAMWR, before any pixel, so one that receives no data still
            // shows up as a step.
            windows.push_back({cols_.from, rows_.from, cols_.to, rows_.to, 0, {}, {}, {}});
            state_ = State::writing;
        } else {
            char text[40];
            std::snprintf(text, sizeof text, "command 0x%02X", c);
            note(text);
        }
    }

    void pixels(const sim::WireByte *b, uint64_t n)
    {
        // Never empty here: the writing state is entered only just after a window has been pushed.
        Window &w = windows.back();
        if (n != 2) {
            std::vector<uint8_t> bytes;
            for (uint64_t i = 0; i < n; ++i)
                bytes.push_back(b[i].value);
            w.other.push_back(std::move(bytes));
            return;
        }
        const uint16_t px = be16(b);
        ++w.pixels;
        w.colours.insert(px);
        if (w.first.size() < 16 * 26)
            w.first.push_back(px);
    }

    State state_ = State::idle;
    Range cols_{}, rows_{};
};

// Everything the suite looks at, recorded from one run of the self-test.
struct Record {
    BusLog log;
    std::vector<uint16_t> frame; // pixel(x, y) afterwards, row by row
    uint64_t sleep_calls = 0;
    // Describes the time since the latest pause only, because Collector::pause() clears it each
    // time. After the run it therefore speaks of the final pause.
    bool accessed_after_last_pause = false;
    std::vector<sim::Finding> findings;
    size_t violations = 0, advisories = 0;
    size_t torn = 0; // refreshes the fills tore: the scan-out's business
};

// Feeds the board's records to the log and clears them, so that a run of
// twenty full-panel fills never holds more than a few milliseconds of them.
// Wire bytes and busy periods are recorded throughout; register accesses
// only from a pause to the first look after it (they say when the program
// woke), which spares recording the millions of status polls in between.
class Collector {
  public:
    Collector(sim::Board &board, Record &record) : board_(board), record_(record)
    {
        // Off until the first pause, when there is no waking to time yet.
        board_.bus().set_recording(false);
    }

    // Runs from the collecting thread, from pause() and from finish(), at any point of the
    // program's traffic, so it must leave whatever is not yet complete for the next call.
    void collect()
    {
        // The first access after a pause is the first thing the program did
        // when it woke.
        const auto &acc = board_.records().accesses();
        // Accumulated with |= because the accesses are cleared below: a later call that finds none
        // must not undo what an earlier one saw.
        record_.accessed_after_last_pause |= !record_.log.pauses.empty() && !acc.empty();
        if (!record_.log.pauses.empty() && !record_.log.pauses.back().measured && !acc.empty()) {
            Pause &p = record_.log.pauses.back();
            // An access is stamped one access time after it began, so that time is taken off to
            // get the moment of waking. The tests compare the result exactly, to the picosecond.
            p.slept_ps = acc.front().t_ps - board_.config().access_ps - p.start_ps;
            p.measured = true;
            board_.bus().set_recording(false);
        }
        // Done before the busy check, so register accesses are dropped even when the wire bytes
        // have to wait for the next call.
        board_.bus().clear_records();
        // The wire only while the controller is idle: every busy period is
        // then complete.
        if (board_.ssi().busy())
            return;
        const auto &wire = board_.records().wire();
        size_t w = 0;
        // The periods cut the flat list of wire bytes into transfers: w is the first byte of the
        // current one. Periods of 1, 4 and 1 bytes start at wire[0], wire[1] and wire[5].
        for (const sim::Ssi::Period &p : board_.ssi().periods()) {
            // An empty period has no first byte to read D/C from.
            if (p.bytes == 0)
                continue;
            for (uint64_t i = 1; i < p.bytes; ++i)
                if (wire[w + i].dc != wire[w].dc)
                    record_.log.unexpected.push_back("D/C changed within one transfer");
            record_.log.transfer(wire[w].dc, &wire[w], p.bytes);
            w += p.bytes;
        }
        if (w != wire.size())
            record_.log.unexpected.push_back("wire bytes outside any transfer");
        // The log has copied what it needs. The next call starts again with w = 0, so bytes left
        // here would be decoded twice.
        board_.records().clear();
    }

    void pause(uint32_t usec)
    {
        // Must come before the new pause is logged: accesses still waiting belong to the previous
        // pause, and taken for the new one they would give a waking time before its start. It also
        // puts the transfers already completed ahead of the pause in the steps.
        collect();
        record_.log.pause(usec, board_.now());
        record_.accessed_after_last_pause = false;
        // Last, because collect() may just have switched recording off after measuring the
        // previous pause.
        board_.bus().set_recording(true);
    }

    // After the last step: the final pause lasted until now.
    void finish()
    {
        board_.settle();
        // With no access after the final pause there is nothing for collect() to measure it by, so
        // its end is taken from the clock. If there was one, collect() below measures it as usual.
        if (!record_.log.pauses.empty() && !record_.log.pauses.back().measured &&
            board_.records().accesses().empty()) {
            Pause &p = record_.log.pauses.back();
            p.slept_ps = board_.now() - p.start_ps;
            p.measured = true;
        }
        collect();
    }

  private:
    sim::Board &board_;
    Record &record_;
};

struct Font {
    const FontDef *def;
    const char *name;
};
const Font fonts[] = {{&Font_7x10, "7x10"}, {&Font_11x18, "11x18"}, {&Font_16x26, "16x26"}};

const Font *font_of(const Window &w)
{
    // The size alone is not enough: the cell must also be filled exactly once, pixel by pixel, or
    // it is described as a plain window.
    for (const Font &f : fonts)
        if (w.width() == f.def->width && w.height() == f.def->height &&
            w.pixels == uint64_t(w.width()) * w.height() && w.other.empty())
            return &f;
    return nullptr;
}

// The character whose glyph the cell shows in fg, or '?'.
char read_cell(const FontDef &f, const Window &w, uint16_t fg)
{
    // The font tables start at the space and hold f.height rows a character: 'A' (65) in the 7x10
    // font starts at row (65 - 32) x 10 = 330.
    for (int ch = 32; ch <= 126; ++ch) {
        const uint16_t *rows = f.data + (ch - 32) * f.height;
        bool same = true;
        for (int r = 0; r < f.height && same; ++r)
            for (int c = 0; c < f.width && same; ++c)
                same = bool(rows[r] & (0x8000 >> c)) == (w.first[size_t(r * f.width + c)] == fg);
        if (same)
            return char(ch);
    }
    return '?';
}

std::string hex(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string corners(int x0, int y0, int x1, int y1)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%d,%d)-(%d,%d)", x0, y0, x1, y1);
    return buf;
}

// The run as a person would describe it, one line per step. Consecutive
// cells of one font on one row, each starting where the last ended, are one
// string; consecutive one-pixel windows are one shape.
std::vector<std::string> describe(const BusLog &log)
{
    std::vector<std::string> out;
    const auto &steps = log.steps;
    // No step in the loop header: each branch moves i past all the steps it has described, one or
    // many.
    for (size_t i = 0; i < steps.size();) {
        if (steps[i].pause) {
            out.push_back("pause " + std::to_string(log.pauses[steps[i].index].usec / 1000));
            ++i;
            continue;
        }
        const Window &w = log.windows[steps[i].index];
        // Null at the end of the log and at a pause, so a pause always splits a string or a shape
        // in two.
        auto next_window = [&](size_t j) -> const Window * {
            return j < steps.size() && !steps[j].pause ? &log.windows[steps[j].index] : nullptr;
        };
        if (const Font *f = font_of(w)) {
            std::vector<const Window *> cells = {&w};
            size_t j = i + 1;
            // In 7x10 a string at x = 10 has cells 10-16, 17-23 and so on. A gap, another row or
            // another font starts a new line of text.
            for (const Window *n; (n = next_window(j)) && font_of(*n) == f && n->y0 == w.y0 &&
                                  n->x0 == cells.back()->x1 + 1;
                 ++j)
                cells.push_back(n);
            // The background is the colour most pixels have.
            std::map<uint16_t, size_t> count;
            for (const Window *c : cells)
                for (uint16_t px : c->first)
                    ++count[px];
            // Starts from the lowest colour value and changes only for a strictly larger count, so
            // a tie keeps the lower one. With a single colour fg stays equal to bg.
            uint16_t bg = count.begin()->first, fg = bg;
            for (const auto &[colour, n] : count)
                if (n > count[bg])
                    bg = colour;
            for (const auto &[colour, n] : count)
                if (colour != bg)
                    fg = colour;
            std::string text;
            for (const Window *c : cells)
                text += read_cell(*f->def, *c, fg);
            out.push_back("text " + std::string(f->name) + " (" + std::to_string(w.x0) + "," +
                          std::to_string(w.y0) + ") \"" + text + "\" " + hex(fg) + " on " +
                          hex(bg) + (count.size() > 2 ? " and more colours" : ""));
            i = j;
            continue;
        }
        auto is_dot = [](const Window &d) {
            return d.width() == 1 && d.height() == 1 && d.pixels == 1 && d.other.empty();
        };
        if (is_dot(w)) {
            // A set, so a pixel drawn twice counts once: the outline (30,30)-(100,100) has four
            // sides of 71 pixels sharing four corners, 4 x 71 - 4 = 280.
            std::set<std::pair<int, int>> dots;
            std::set<uint16_t> colours;
            int x0 = w.x0, y0 = w.y0, x1 = w.x0, y1 = w.y0;
            size_t j = i;
            // Starts at i itself, which is known to be a dot, so j always ends beyond i and the
            // outer loop advances.
            for (const Window *d; (d = next_window(j)) && is_dot(*d); ++j) {
                dots.insert({d->x0, d->y0});
                colours.insert(d->first[0]);
                x0 = std::min<int>(x0, d->x0), y0 = std::min<int>(y0, d->y0);
                x1 = std::max<int>(x1, d->x0), y1 = std::max<int>(y1, d->y0);
            }
            std::string line = "shape ";
            line += corners(x0, y0, x1, y1);
            line += " " + std::to_string(dots.size()) + " pixels";
            for (uint16_t c : colours)
                line += " " + hex(c);
            out.push_back(line);
            i = j;
            continue;
        }
        std::string line = "window ";
        line += corners(w.x0, w.y0, w.x1, w.y1);
        // A fill must cover the whole panel, in one colour, with the exact pixel count. One pixel
        // short or one stray colour leaves it described as a window with its counts.
        if (w.pixels == uint64_t(w.width()) * w.height() && w.colours.size() == 1 &&
            w.other.empty() && w.x0 == 0 && w.y0 == 0 && w.x1 == W - 1 && w.y1 == H - 1)
            line = "fill " + hex(*w.colours.begin());
        else if (w.pixels == 0 && w.other.size() == 1)
            line += " " + std::to_string(w.other[0].size()) + " bytes";
        else {
            char counts[64];
            std::snprintf(counts, sizeof counts, " %llu pixels, %zu other transfers",
                          static_cast<unsigned long long>(w.pixels), w.other.size());
            line += counts;
        }
        out.push_back(line);
        ++i;
    }
    return out;
}

// The tests share one recorded run and only read it, so they may run in any order or alone.
class SelfTest : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        run_ = std::make_unique<Record>();
        sim::BoardConfig config;
        config.record = true;
        sim::Board board(config);
        board.preset_initialised();
        board.polls().set_program_view(&sim::in_process_program_view());
        qtest::map_program_globals(board);
        // Drops what the set-up left in the records, so the log begins with the self-test's own
        // traffic.
        board.records().clear();

        Collector collector(board, *run_);
        // The observer is called as a sleep begins, before the clock moves, so now() in pause() is
        // the start of the sleep.
        board.os().set_sleep_observer([&](uint64_t usec) { collector.pause(uint32_t(usec)); });
        // A second thread of the virtual board, woken every 10 ms of virtual
        // time between the program's register accesses, keeps the records short.
        board.clock().spawn([&] {
            for (;;) {
                board.clock().sleep(10 * sim::ps_per_ms);
                collector.collect();
            }
        });

        // Counted as a difference, so only sleeps made by the self-test are compared with the
        // logged pauses.
        const uint64_t sleeps = board.os().log().sleeps;
        ST7789_SelfTest();
        collector.finish();
        run_->sleep_calls = board.os().log().sleeps - sleeps;

        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                run_->frame.push_back(board.panel().pixel(x, y));
        // Copied out, like the frame, because the board is local to this function and the tests
        // run after it is gone.
        run_->findings = board.report().findings();
        run_->violations = board.report().violations();
        run_->advisories = board.report().advisories();
        run_->torn = board.report().count("panel.torn");
        board.clock().tear_down(); // the collecting thread, before the collector goes
    }
    static void TearDownTestSuite() { run_.reset(); }

    static const Record &run() { return *run_; }

  private:
    static std::unique_ptr<Record> run_;
};

std::unique_ptr<Record> SelfTest::run_;

TEST_F(SelfTest, RunsItsStepsInOrder)
{
    // Stops here on a decoding error, since the steps described below would then have gaps of
    // their own.
    ASSERT_EQ(run().log.unexpected, std::vector<std::string>{});
    const std::string caption_bg = " FFE0 on F800";
    const std::vector<std::string> expected = {
        "fill FFFF",
        "pause 1000",
        "text 11x18 (10,20) \"Speed Test\" F800 on FFFF",
        "pause 1000",
        "fill 7FFF",
        "fill F800",
        "fill 001F",
        "fill 07E0",
        "fill FFE0",
        "fill BC40",
        "fill 01CF",
        "fill F81F",
        "pause 500",
        "fill 841F",
        "pause 500",
        "fill C618",
        "pause 500",
        "fill 2B12",
        "pause 500",
        "fill FFFF",
        "pause 500",
        "text 16x26 (10,10) \"Font test.\" 07FF on FFFF",
        "text 7x10 (10,50) \"Hello Zentu!\" F800 on FFFF",
        "text 11x18 (10,75) \"Hello Zentu!\" FFE0 on FFFF",
        "text 16x26 (10,100) \"Hello Zentu!\" F81F on FFFF",
        "pause 1000",
        "fill F800",
        "text 11x18 (10,10) \"Rect./Line.\"" + caption_bg,
        "shape (30,30)-(100,100) 280 pixels FFFF",
        "pause 1000",
        "fill F800",
        "text 11x18 (10,10) \"Filled Rect.\"" + caption_bg,
        "shape (30,30)-(80,80) 2601 pixels FFFF", // 51 x 51, inside the outline's square
        "pause 1000",
        "fill F800",
        "text 11x18 (10,10) \"Circle.\"" + caption_bg,
        "shape (35,35)-(85,85) 140 pixels FFFF",
        "pause 1000",
        "fill F800",
        "text 11x18 (10,10) \"Filled Cir.\"" + caption_bg,
        "shape (35,35)-(85,85) 2025 pixels FFFF",
        "pause 1000",
        "fill F800",
        "text 11x18 (10,10) \"Triangle\"" + caption_bg,
        "shape (30,30)-(60,70) 100 pixels FFFF",
        "pause 1000",
        "fill F800",
        "text 11x18 (10,10) \"Filled Tri\"" + caption_bg,
        "shape (30,30)-(60,70) 651 pixels FFFF",
        "pause 1000",
        "fill FFFF",
        "window (0,0)-(127,127) 32768 bytes",
        "pause 3000",
    };
    const std::vector<std::string> got = describe(run().log);
    EXPECT_EQ(got, expected);

    auto count = [&](const std::string &prefix) {
        return std::count_if(got.begin(), got.end(),
                             [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
    };
    // One opening fill, eight in a row, four with pauses, six behind the shapes and one before the
    // card: 1 + 8 + 4 + 6 + 1 = 20.
    EXPECT_EQ(count("fill "), 20);
    EXPECT_EQ(count("text "), 11);
}

TEST_F(SelfTest, SendsTheTestCardAsStoredInOneTransferAndNothingAfterButThePause)
{
    const BusLog &log = run().log;
    // Guards the subtraction below, which would wrap around on a shorter log.
    ASSERT_GE(log.steps.size(), 2u);
    const Step &card = log.steps[log.steps.size() - 2];
    ASSERT_FALSE(card.pause);
    const Window &w = log.windows[card.index];
    EXPECT_EQ(corners(w.x0, w.y0, w.x1, w.y1), corners(0, 0, SIDE - 1, SIDE - 1));
    // No pixel went out as a transfer of its own: the card is entirely in the one long transfer,
    // 128 x 128 x 2 = 32768 bytes.
    EXPECT_EQ(w.pixels, 0u);
    ASSERT_EQ(w.other.size(), 1u);
    EXPECT_TRUE(w.other[0] == std::vector<uint8_t>(saber, saber + sizeof saber))
        << "the card's bytes, in stored order";

    ASSERT_TRUE(log.steps.back().pause);
    EXPECT_EQ(log.pauses[log.steps.back().index].usec, 3000000u);
    EXPECT_FALSE(run().accessed_after_last_pause) << "the final pause ends the self-test";
}

TEST_F(SelfTest, PausesAddUpToFourteenAndAHalfSecondsOfVirtualTime)
{
    const std::vector<Pause> &pauses = run().log.pauses;
    std::vector<uint32_t> asked;
    uint64_t slept = 0;
    for (const Pause &p : pauses) {
        asked.push_back(p.usec / 1000);
        EXPECT_TRUE(p.measured);
        // Widened first: three seconds are 3,000,000 us, or 3 x 10^12 ps, far beyond 32 bits.
        EXPECT_EQ(p.slept_ps, uint64_t{p.usec} * sim::ps_per_us) << "pause of " << p.usec << " us";
        slept += p.slept_ps;
    }
    EXPECT_EQ(asked, (std::vector<uint32_t>{1000, 1000, 500, 500, 500, 500, 500, 1000, 1000, 1000,
                                            1000, 1000, 1000, 1000, 3000}));
    EXPECT_EQ(run().sleep_calls, pauses.size()) << "every sleep is one of the pauses";
    // 2 x 1000 + 5 x 500 + 7 x 1000 + 3000 = 14500 ms.
    EXPECT_EQ(slept, 14500 * sim::ps_per_ms);
}

TEST_F(SelfTest, LeavesTheCardTopLeftOnWhite)
{
    ASSERT_EQ(run().frame.size(), size_t(W) * H);
    size_t wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint16_t want = ST7789_WHITE;
            if (x < SIDE && y < SIDE) {
                // Two bytes a pixel, high byte first, in rows of SIDE: pixel (5, 1) is at byte
                // (128 + 5) x 2 = 266.
                const uint8_t *p = &saber[(y * SIDE + x) * 2];
                want = uint16_t(p[0] << 8 | p[1]);
            }
            // The increment runs only on a mismatch, so wrong counts them all while just the first
            // five are printed.
            if (run().frame[size_t(y * W + x)] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(SelfTest, ThePanelFindsNothingToReport)
{
    for (const sim::Finding &f : run().findings) {
        if (f.code != "panel.torn")
            ADD_FAILURE() << f.code << ": " << f.text;
    }
    EXPECT_EQ(run().violations, 0u);
    // Torn refreshes are allowed, but they must account for every advisory.
    EXPECT_EQ(run().advisories, run().torn);
}

} // namespace
