// The drawing primitives at the bus and in frame memory: which windows and
// pixels each one sends, and that nothing outside its shape changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "st7789.h"
#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;
using qtest::Transfer;

constexpr int W = ST7789_WIDTH, H = ST7789_HEIGHT;
constexpr uint16_t BACKGROUND = 0x39E7; // grey: neither the ink nor the start-up black
constexpr uint16_t INK = 0xF800;

using Point = std::pair<int, int>; // column, row
using Points = std::vector<Point>;
using Picture = std::set<Point>;
using Findings = std::map<std::string, size_t>;

Picture picture_of(const Points &p) { return Picture(p.begin(), p.end()); }

Picture shifted(const Picture &p, int dx, int dy)
{
    Picture out;
    for (const auto &[x, y] : p)
        if (x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H)
            out.insert({x + dx, y + dy});
    return out;
}

using Window = qtest::WindowWrite;

class DrawTest : public BoardTest {
  protected:
    DrawTest() = default;
    explicit DrawTest(const sim::BoardConfig &c) : BoardTest(c) {}

    void SetUp() override
    {
        initialised();
        panel().fill_memory(BACKGROUND);
    }

    // Every transfer since the records were cleared, as CASET, RASET, RAMWR
    // triples with their data; anything else on the bus fails the test.
    std::vector<Window> windows() { return qtest::window_writes(transfers()); }

    // The pixels sent by ST7789_PutPixel, in order: each a 1 x 1 window and
    // one 2-byte transfer of the ink.
    Points pixel_calls()
    {
        Points out;
        for (const Window &w : windows()) {
            const bool one = w.x0 == w.x1 && w.y0 == w.y1 && w.data.size() == 1 &&
                             w.data[0] == qtest::data({uint8_t(INK >> 8), uint8_t(INK)});
            if (!one) {
                ADD_FAILURE() << "window " << w.x0 << "," << w.y0 << "-" << w.x1 << "," << w.y1
                              << " with " << w.data.size() << " transfers is no pixel call";
                return out;
            }
            out.push_back({w.x0, w.y0});
        }
        return out;
    }

    // The whole frame memory: ink on exactly these pixels, background elsewhere.
    testing::AssertionResult frame_is(const Picture &ink)
    {
        size_t wrong = 0;
        std::string first;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint16_t want = ink.count({x, y}) ? INK : BACKGROUND;
                const uint16_t got = panel().pixel(x, y);
                if (got != want && wrong++ < 5)
                    first += " (" + std::to_string(x) + "," + std::to_string(y) +
                             ")=" + std::to_string(got);
            }
        if (wrong == 0)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << wrong << " pixels differ, first:" << first;
    }

    // Advisories by code; violations are the fixture's business, and tears
    // (a write racing the scan: timing, not drawing) the scan-out's.
    Findings advisories()
    {
        Findings out;
        for (const sim::Finding &f : board().report().findings())
            if (f.severity == sim::Severity::advisory && f.code != "panel.torn")
                out[f.code] = board().report().count(f.code);
        return out;
    }

    // What one call draws, from a clean panel and clean records.
    Points draw(const std::function<void()> &op)
    {
        panel().fill_memory(BACKGROUND);
        board().records().clear();
        op();
        return pixel_calls();
    }
};

// --- lines ---------------------------------------------------------------------

struct LineCase {
    const char *name;
    uint16_t x0, y0, x1, y1;
    Points pixels; // in the order they go out
};
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

Points row_run(int y, int from, int to)
{
    Points p;
    for (int x = from; x <= to; ++x)
        p.push_back({x, y});
    return p;
}
Points column_run(int x, int from, int to)
{
    Points p;
    for (int y = from; y <= to; ++y)
        p.push_back({x, y});
    return p;
}

class Lines : public DrawTest, public testing::WithParamInterface<LineCase> {};

TEST_P(Lines, BothDirectionsSendTheSamePixelsInTheSameOrder)
{
    const LineCase &c = GetParam();
    const Points forward = draw([&] { ST7789_Line(c.x0, c.y0, c.x1, c.y1, INK); });
    EXPECT_EQ(forward, c.pixels);
    EXPECT_TRUE(frame_is(picture_of(c.pixels)));

    const Points reverse = draw([&] { ST7789_Line(c.x1, c.y1, c.x0, c.y0, INK); });
    EXPECT_EQ(reverse, c.pixels) << "drawn from the other end";
    EXPECT_TRUE(frame_is(picture_of(c.pixels)));
    EXPECT_EQ(advisories(), Findings{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    testing::Values(
        LineCase{"shallow", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        LineCase{"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        LineCase{"diagonal_is_not_steep", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        LineCase{
            "rising_right_to_left", 5, 0, 0, 2, {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, 0}}},
        LineCase{"single_point", 7, 9, 7, 9, {{7, 9}}},
        LineCase{"clipped_at_the_right_edge", 236, 5, 243, 5, row_run(5, 236, 239)},
        LineCase{"clipped_at_the_bottom_edge", 3, 317, 3, 322, column_run(3, 317, 319)},
        LineCase{"last_pixel", 239, 319, 239, 319, {{239, 319}}},
        // Counted in full width: a run that ends at 65535 still ends.
        LineCase{"off_the_panel_up_to_65535", 65530, 5, 65535, 5, {}},
        LineCase{"steep_off_the_panel_up_to_65535", 5, 65530, 5, 65535, {}}),
    [](const auto &p) { return std::string(p.param.name); });

// --- outlines --------------------------------------------------------------------

struct Segment {
    uint16_t x0, y0, x1, y1;
};
struct OutlineCase {
    const char *name;
    std::function<void()> draw;
    std::vector<Segment> lines; // the lines it is made of, in order
    size_t distinct;
};
void PrintTo(const OutlineCase &c, std::ostream *os) { *os << c.name; }

class Outlines : public DrawTest, public testing::WithParamInterface<OutlineCase> {};

TEST_P(Outlines, AreTheirLinesInOrder)
{
    const OutlineCase &c = GetParam();
    Points expected;
    for (const Segment &s : c.lines) {
        const Points line = draw([&] { ST7789_Line(s.x0, s.y0, s.x1, s.y1, INK); });
        expected.insert(expected.end(), line.begin(), line.end());
    }
    const Points outline = draw(c.draw);
    EXPECT_EQ(outline, expected);
    EXPECT_EQ(picture_of(outline).size(), c.distinct);
    EXPECT_TRUE(frame_is(picture_of(outline)));
    EXPECT_EQ(advisories(), Findings{});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Outlines,
    testing::Values(
        // Corners twice: 4 x 71 calls on 280 pixels.
        OutlineCase{
            "rect",
            [] { ST7789_Rect(30, 30, 100, 100, INK); },
            {{30, 30, 100, 30}, {30, 30, 30, 100}, {30, 100, 100, 100}, {100, 30, 100, 100}},
            280},
        OutlineCase{"rect_past_the_corner",
                    [] { ST7789_Rect(200, 300, 250, 330, INK); },
                    {{200, 300, 250, 300},
                     {200, 300, 200, 330},
                     {200, 330, 250, 330},
                     {250, 300, 250, 330}},
                    40 + 20 - 1},
        OutlineCase{"triangle",
                    [] { ST7789_Triangle(30, 30, 30, 70, 60, 40, INK); },
                    {{30, 30, 30, 70}, {30, 70, 60, 40}, {60, 40, 30, 30}},
                    41 + 31 + 31 - 3}),
    [](const auto &p) { return std::string(p.param.name); });

// --- circles ---------------------------------------------------------------------

struct CircleCase {
    const char *name;
    uint16_t x0, y0, r;
    size_t calls;
    Points first; // the first pixel calls, in order
    size_t distinct;
};
void PrintTo(const CircleCase &c, std::ostream *os) { *os << c.name; }

class Circles : public DrawTest, public testing::WithParamInterface<CircleCase> {};

TEST_P(Circles, PixelCallsAndTheirPixels)
{
    const CircleCase &c = GetParam();
    const Points calls = draw([&] { ST7789_Circle(c.x0, c.y0, c.r, INK); });
    EXPECT_EQ(calls.size(), c.calls);
    ASSERT_GE(calls.size(), c.first.size());
    EXPECT_EQ(Points(calls.begin(), calls.begin() + long(c.first.size())), c.first);
    const Picture pixels = picture_of(calls);
    EXPECT_EQ(pixels.size(), c.distinct);
    EXPECT_TRUE(frame_is(pixels));

    // Every pixel lies on the circle, and the set has its eight symmetries.
    for (const auto &[x, y] : pixels) {
        const int dx = x - c.x0, dy = y - c.y0;
        EXPECT_LT(std::abs(std::hypot(dx, dy) - c.r), 0.5) << x << "," << y;
        for (const auto &[sx, sy] : Points{{-dx, dy}, {dx, -dy}, {dy, dx}, {-dy, -dx}})
            EXPECT_TRUE(pixels.count({c.x0 + sx, c.y0 + sy})) << x << "," << y;
    }
    EXPECT_EQ(advisories(), Findings{});
}

INSTANTIATE_TEST_SUITE_P(
    Radii, Circles,
    testing::Values(
        CircleCase{"radius_0_centre_four_times",
                   10,
                   10,
                   0,
                   4,
                   {{10, 10}, {10, 10}, {10, 10}, {10, 10}},
                   1},
        CircleCase{"radius_1_the_four_neighbours",
                   10,
                   10,
                   1,
                   12,
                   {{10, 11}, {10, 9}, {11, 10}, {9, 10}},
                   4},
        CircleCase{"radius_2_twelve_pixels",
                   10,
                   10,
                   2,
                   20,
                   {{10, 12},
                    {10, 8},
                    {12, 10},
                    {8, 10},
                    {11, 12},
                    {9, 12},
                    {11, 8},
                    {9, 8},
                    {12, 11},
                    {8, 11},
                    {12, 9},
                    {8, 9}},
                   12},
        CircleCase{"radius_25", 60, 60, 25, 148, {{60, 85}, {60, 35}, {85, 60}, {35, 60}}, 140}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(DrawTest, FilledCircleCoversItsOutlineRowByRow)
{
    const Points outline = draw([] { ST7789_Circle(60, 60, 25, INK); });
    const Points calls = draw([] { ST7789_FillCircle(60, 60, 25, INK); });
    const Picture fill = picture_of(calls);
    EXPECT_EQ(fill.size(), 2025u);
    EXPECT_TRUE(frame_is(fill));

    std::map<int, std::pair<int, int>> rows, outline_rows; // row -> first, last column
    auto extend = [](std::map<int, std::pair<int, int>> &m, int x, int y) {
        auto [it, fresh] = m.try_emplace(y, x, x);
        it->second = {std::min(it->second.first, x), std::max(it->second.second, x)};
    };
    for (const auto &[x, y] : fill)
        extend(rows, x, y);
    for (const auto &[x, y] : outline)
        extend(outline_rows, x, y);

    ASSERT_EQ(rows.begin()->first, 35);
    ASSERT_EQ(rows.rbegin()->first, 85);
    EXPECT_EQ(rows.size(), 51u);
    EXPECT_EQ(rows[60], std::make_pair(35, 85));
    EXPECT_EQ(rows[35], std::make_pair(56, 64));
    // Each row is one unbroken span between the outline's pixels of that row.
    EXPECT_EQ(rows, outline_rows);
    for (const auto &[y, span] : rows)
        for (int x = span.first; x <= span.second; ++x)
            EXPECT_TRUE(fill.count({x, y})) << "hole at " << x << "," << y;
    EXPECT_EQ(advisories(), Findings{});
}

// A circle at the edge of the panel is the same circle drawn in the middle,
// moved there and cut at the edges; the points that wrap past 0 are dropped.
struct EdgeCase {
    const char *name;
    void (*op)(uint16_t, uint16_t, uint16_t, uint16_t);
    uint16_t x0, y0, r;
};
void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

class CirclesAtTheEdge : public DrawTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(CirclesAtTheEdge, AreCutAtTheEdgesAndNothingElseChanges)
{
    const EdgeCase &c = GetParam();
    constexpr int mx = 120, my = 160;
    const Picture middle = picture_of(draw([&] { c.op(mx, my, c.r, INK); }));
    draw([&] { c.op(c.x0, c.y0, c.r, INK); });
    const Picture expected = shifted(middle, c.x0 - mx, c.y0 - my);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(frame_is(expected));
    EXPECT_EQ(advisories(), Findings{});
}

INSTANTIATE_TEST_SUITE_P(
    Edges, CirclesAtTheEdge,
    testing::Values(
        // The spans of a filled circle are held at column 0: wrapped, they
        // would run to the right edge of the panel instead.
        EdgeCase{"filled_across_the_left_edge", ST7789_FillCircle, 5, 100, 20},
        EdgeCase{"filled_centre_on_column_0", ST7789_FillCircle, 0, 200, 30},
        EdgeCase{"filled_across_the_right_edge", ST7789_FillCircle, 234, 100, 20},
        EdgeCase{"filled_across_the_top_edge", ST7789_FillCircle, 100, 5, 20},
        EdgeCase{"filled_across_the_bottom_edge", ST7789_FillCircle, 100, 314, 20},
        EdgeCase{"filled_on_the_origin", ST7789_FillCircle, 0, 0, 20},
        EdgeCase{"outline_across_the_left_edge", ST7789_Circle, 5, 100, 20},
        EdgeCase{"outline_on_the_origin", ST7789_Circle, 0, 0, 20},
        EdgeCase{"outline_on_the_far_corner", ST7789_Circle, 239, 319, 20}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(DrawTest, FilledCircleAcrossTheLeftEdgeLeavesTheRightSideAlone)
{
    ST7789_FillCircle(5, 100, 20, INK);
    for (int y = 0; y < H; ++y)
        for (int x = 5 + 20 + 1; x < W; ++x)
            ASSERT_EQ(panel().pixel(x, y), BACKGROUND) << x << "," << y;
    for (int x = 0; x <= 25; ++x)
        EXPECT_EQ(panel().pixel(x, 100), INK) << "the diameter runs from column 0, at " << x;
}

// --- filled triangle -------------------------------------------------------------

// Twice the signed area of a, b, c: positive when c lies left of a -> b.
double cross(Point a, Point b, double cx, double cy)
{
    return (b.first - a.first) * (cy - a.second) - (b.second - a.second) * (cx - a.first);
}

TEST_F(DrawTest, FilledTriangleIsAFanOfLinesToTheThirdVertex)
{
    const Point v1{30, 30}, v2{30, 70}, v3{60, 40};
    const Points calls = draw([] { ST7789_FillTriangle(30, 30, 30, 70, 60, 40, INK); });

    // Every fan line ends on vertex 3 and draws it once: cut the calls there.
    std::vector<Points> fan;
    Points line;
    for (const Point &p : calls) {
        line.push_back(p);
        if (p == v3) {
            fan.push_back(line);
            line.clear();
        }
    }
    EXPECT_TRUE(line.empty()) << "calls after the last fan line";
    ASSERT_EQ(fan.size(), 41u) << "one line per row of edge 1-2, both ends included";
    for (size_t i = 0; i < fan.size(); ++i) {
        // From the walking point on edge 1-2 (x 30, rows 30 to 70) to (60, 40):
        // never steep, so 31 pixels in increasing x.
        EXPECT_EQ(fan[i].front(), Point(30, 30 + int(i))) << "fan line " << i;
        EXPECT_EQ(fan[i].size(), 31u) << "fan line " << i;
    }
    EXPECT_EQ(calls.size(), 41u * 31u);

    const Picture fill = picture_of(calls);
    EXPECT_EQ(fill.size(), 651u);
    EXPECT_TRUE(frame_is(fill));
    // No holes: every pixel inside or on the triangle; nothing more than a
    // pixel outside it.
    const double len[] = {std::hypot(0, 40), std::hypot(30, -30), std::hypot(-30, -10)};
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 70; ++x) {
            // Distances to the three edges, positive on the triangle's side.
            const double d[] = {-cross(v1, v2, x, y) / len[0], -cross(v2, v3, x, y) / len[1],
                                -cross(v3, v1, x, y) / len[2]};
            const double out = std::max({-d[0], -d[1], -d[2]});
            if (out <= 0) {
                EXPECT_TRUE(fill.count({x, y})) << "hole at " << x << "," << y;
            }
            if (fill.count({x, y})) {
                EXPECT_LT(out, 1.0) << x << "," << y << " lies outside the triangle";
            }
        }
    EXPECT_EQ(advisories(), Findings{});
}

// --- single windows: pixel, 3 x 3 dot, filled area -------------------------------

struct Rect {
    uint16_t x0, y0, x1, y1;
};
struct AreaCase {
    const char *name;
    std::function<void()> draw;
    bool sent;       // a window went out
    Rect window;     // the window on the bus
    size_t pixels;   // 2-byte transfers after it
    bool painted;    // they landed on the panel
    Findings advise; // once the next command ends the write
};
void PrintTo(const AreaCase &c, std::ostream *os) { *os << c.name; }

class Areas : public DrawTest, public testing::WithParamInterface<AreaCase> {};

TEST_P(Areas, OneWindowOrNothingAndOnlyItsPixelsChange)
{
    const AreaCase &c = GetParam();
    c.draw();
    if (!c.sent) {
        EXPECT_TRUE(board().records().accesses().empty()) << "not even a pin write";
    } else {
        const std::vector<Window> w = windows();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(std::vector<uint16_t>({w[0].x0, w[0].y0, w[0].x1, w[0].y1}),
                  std::vector<uint16_t>({c.window.x0, c.window.y0, c.window.x1, c.window.y1}));
        EXPECT_EQ(w[0].data,
                  std::vector<Transfer>(c.pixels, qtest::data({uint8_t(INK >> 8), uint8_t(INK)})));
    }
    Picture painted;
    if (c.painted)
        for (int y = c.window.y0; y <= c.window.y1; ++y)
            for (int x = c.window.x0; x <= c.window.x1; ++x)
                painted.insert({x, y});
    EXPECT_TRUE(frame_is(painted));

    ST7789_SendCommand(0x00); // NOP: ends the memory write
    drain();
    EXPECT_EQ(advisories(), c.advise);
}

const Findings empty_window = {{"panel.empty-window", 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Areas,
    testing::Values(
        AreaCase{
            "pixel_origin", [] { ST7789_PutPixel(0, 0, INK); }, true, {0, 0, 0, 0}, 1, true, {}},
        AreaCase{"pixel_last",
                 [] { ST7789_PutPixel(239, 319, INK); },
                 true,
                 {239, 319, 239, 319},
                 1,
                 true,
                 {}},
        AreaCase{"pixel_column_240", [] { ST7789_PutPixel(240, 0, INK); }, false, {}, 0, false, {}},
        AreaCase{"pixel_row_320", [] { ST7789_PutPixel(0, 320, INK); }, false, {}, 0, false, {}},
        AreaCase{
            "dot_at_1_1", [] { ST7789_PutPixel3x3(1, 1, INK); }, true, {0, 0, 2, 2}, 9, true, {}},
        AreaCase{"dot_at_238_318",
                 [] { ST7789_PutPixel3x3(238, 318, INK); },
                 true,
                 {237, 317, 239, 319},
                 9,
                 true,
                 {}},
        AreaCase{
            "dot_at_column_0", [] { ST7789_PutPixel3x3(0, 100, INK); }, false, {}, 0, false, {}},
        AreaCase{"dot_at_row_0", [] { ST7789_PutPixel3x3(100, 0, INK); }, false, {}, 0, false, {}},
        AreaCase{"dot_at_column_239",
                 [] { ST7789_PutPixel3x3(239, 100, INK); },
                 false,
                 {},
                 0,
                 false,
                 {}},
        AreaCase{
            "dot_at_row_319", [] { ST7789_PutPixel3x3(100, 319, INK); }, false, {}, 0, false, {}},
        AreaCase{"area_1_2_to_3_3",
                 [] { ST7789_FillArea(1, 2, 3, 3, INK); },
                 true,
                 {1, 2, 3, 3},
                 6,
                 true,
                 {}},
        AreaCase{"area_whole_panel",
                 [] { ST7789_FillArea(0, 0, 239, 319, INK); },
                 true,
                 {0, 0, 239, 319},
                 76800,
                 true,
                 {}},
        AreaCase{"area_end_on_column_240",
                 [] { ST7789_FillArea(0, 0, 240, 0, INK); },
                 false,
                 {},
                 0,
                 false,
                 {}},
        AreaCase{"area_end_on_row_320",
                 [] { ST7789_FillArea(0, 0, 0, 320, INK); },
                 false,
                 {},
                 0,
                 false,
                 {}},
        // Only the end corner is checked: a start past it sends the window alone.
        AreaCase{"area_start_past_end",
                 [] { ST7789_FillArea(5, 5, 4, 6, INK); },
                 true,
                 {5, 5, 4, 6},
                 0,
                 false,
                 empty_window},
        AreaCase{"area_start_off_the_panel",
                 [] { ST7789_FillArea(300, 300, 1, 1, INK); },
                 true,
                 {300, 300, 1, 1},
                 0,
                 false,
                 empty_window}),
    [](const auto &p) { return std::string(p.param.name); });

// --- filled rectangles -----------------------------------------------------------

struct FillRectCase {
    const char *name;
    uint16_t x, y, w, h;
    bool painted;
    Rect covers; // inclusive, after clipping
};
void PrintTo(const FillRectCase &c, std::ostream *os) { *os << c.name; }

// Many thousands of 1 x 1 windows: counted by the models instead of recorded.
class FillRects : public DrawTest, public testing::WithParamInterface<FillRectCase> {
  protected:
    FillRects() : DrawTest(sim::BoardConfig{}) {}
};

TEST_P(FillRects, CoverTheSizePlusOneClippedAtTheEdges)
{
    const FillRectCase &c = GetParam();
    const uint64_t transfers0 = board().ssi().transfers();
    const uint64_t written0 = panel().pixels_written(), stores0 = board().bus().stores();
    ST7789_FillRect(c.x, c.y, c.w, c.h, INK);
    drain();

    Picture covered;
    if (c.painted)
        for (int y = c.covers.y0; y <= c.covers.y1; ++y)
            for (int x = c.covers.x0; x <= c.covers.x1; ++x)
                covered.insert({x, y});
    EXPECT_TRUE(frame_is(covered));
    // Each pixel is a 1 x 1 window of its own, five transfers, then its
    // own 2-byte transfer; the pixels clipped off send nothing.
    EXPECT_EQ(panel().pixels_written() - written0, covered.size());
    EXPECT_EQ(board().ssi().transfers() - transfers0, 6 * covered.size());
    if (!c.painted) {
        EXPECT_EQ(board().bus().stores() - stores0, 0u) << "not even a pin write";
    }
    EXPECT_EQ(advisories(), Findings{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRects,
    testing::Values(
        FillRectCase{"square_51_by_51", 30, 30, 50, 50, true, {30, 30, 80, 80}},
        FillRectCase{"clipped_at_the_right_edge", 230, 20, 50, 2, true, {230, 20, 239, 22}},
        FillRectCase{"clipped_at_the_bottom_edge", 10, 310, 3, 40, true, {10, 310, 13, 319}},
        FillRectCase{
            "huge_size_clipped_in_full_width", 100, 100, 65535, 65535, true, {100, 100, 239, 319}},
        FillRectCase{"whole_panel", 0, 0, 239, 319, true, {0, 0, 239, 319}},
        FillRectCase{"start_on_column_240", 240, 0, 5, 5, false, {}},
        FillRectCase{"start_on_row_320", 0, 320, 5, 5, false, {}}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
