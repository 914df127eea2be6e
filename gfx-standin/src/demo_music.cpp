// Music player scene: a tall single-column player (album art, spectrum,
// title, progress, controls) above a track list, playing itself by a fixed
// script of one step a second. On the 41st step a summary with the average
// frame rate fades in on the top layer; on the 42nd the player's screen is
// replaced by an empty one and playback stops.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "demos/lv_demos.h"
#include "disp.h"
#include "lcg.h"
#include "timer.h"

namespace standin {
namespace {

struct Track {
    const char *title;
    const char *artist;
    uint16_t seconds;
    uint32_t sleeve; // album art colours
    uint32_t groove;
};

// TRACK_COUNT follows from this table, so a new entry also lengthens the playlist, list_end() and
// the wrap-around in select_track(). The script selects index 4 directly, so the table must keep
// at least five entries.
constexpr Track TRACKS[] = {
    {"Harbour Lights", "Ana Varga", 192, 0x2E4A7D, 0x5B7DB8},
    {"Static Bloom", "The Low Tides", 168, 0x7D2E5A, 0xB85B8E},
    {"Night Ferry", "Koto Ensemble", 245, 0x1F5E4B, 0x4FA386},
    {"Copper Sky", "Mira and Lund", 217, 0x8A4B1C, 0xC98A52},
    {"Slow Orbit", "Field Notes", 179, 0x3B2E7D, 0x7466C4},
    {"Paper Engines", "Ana Varga", 201, 0x5A5A5A, 0x9A9A9A},
    {"Last Tram", "The Low Tides", 254, 0x7D1F2E, 0xC2505F},
    {"Glasshouse", "Oren Pike", 183, 0x1C6A8A, 0x56A9CC},
    {"Tin Roof Rain", "Field Notes", 228, 0x4B6A1C, 0x88AD4F},
    {"Quiet Hours", "Koto Ensemble", 262, 0x2A2A40, 0x5C5C80},
};
constexpr int TRACK_COUNT = sizeof(TRACKS) / sizeof(TRACKS[0]);

constexpr uint32_t STEP_PERIOD = 1000;
constexpr int SUMMARY_STEP = 41;
// One step after the summary. With steps a second apart, the 400 ms fade has time to reach full
// opacity before the player underneath is cleared.
constexpr int EMPTY_STEP = 42;
constexpr uint32_t FADE_MS = 400;
constexpr uint32_t SCROLL_MS = 400;
constexpr uint32_t BEAT_MS = 500;
// Bar heights change at most once per 45 ms slot of the tick, however often animate() runs.
constexpr uint32_t SPECTRUM_MS = 45;

constexpr int BARS = 25;
constexpr lv_coord_t BAR_W = 5;
constexpr lv_coord_t BAR_GAP = 2;
// Both the height of the spectrum shape and the cap on a bar. draw_spectrum() relies on the cap to
// stay inside its area and to keep the heat value within 0-255.
constexpr lv_coord_t BAR_MAX = 32;

constexpr lv_coord_t LIST_TOP = 280; // the list starts below the first window
constexpr lv_coord_t ROW_TOP = LIST_TOP + 36;
constexpr lv_coord_t ROW_H = 30;

const lv_color_t INK = lv_color_hex(0x20232A);
const lv_color_t GREY = lv_color_hex(0x8A8F99);
const lv_color_t RAIL = lv_color_hex(0xDADDE5);
const lv_color_t ACCENT = lv_color_hex(0x2F6FEB);
const lv_color_t ACCENT_HOT = lv_color_hex(0xE0408A);
const lv_color_t WHITE = lv_color_hex(0xFFFFFF);
const lv_color_t PAPER = lv_color_hex(0xF6F7FB);
const lv_color_t SUMMARY_BG = lv_color_hex(0x2196F3);

struct Row {
    Box *highlight;
};

// State shared by both timers and by the shapes' draw lambdas, which hold a plain reference to it,
// so it must outlive any drawing of the player's screen. The widget pointers refer to objects held
// by the layer. Once the screen is cleared they must not be followed, and `ended` keeps both
// timers away from them.
struct Music {
    Layer &scr = display().screen;
    Layer &top = display().top;
    // Used as they stand only when no display is registered; otherwise lv_demo_music() overwrites
    // all three before build() lays anything out.
    lv_coord_t w = 224;
    lv_coord_t h = 280;
    lv_coord_t cx = 112;

    Box *led = nullptr;
    Label *counter = nullptr;
    Shape *art = nullptr;
    Shape *spectrum = nullptr;
    Label *title = nullptr;
    Label *artist = nullptr;
    Box *fill = nullptr;
    Box *knob = nullptr;
    Label *time_now = nullptr;
    Label *time_total = nullptr;
    Shape *play = nullptr;
    Row rows[TRACK_COUNT] = {};

    int track = 0;
    bool playing = false;
    uint32_t position_ms = 0;
    uint32_t last_tick = 0;
    int step = 0;
    bool ended = false;

    uint8_t bars[BARS] = {};
    // No tick divided by SPECTRUM_MS can reach this value, so the first update_spectrum() call
    // gets past the same-frame test.
    uint32_t spectrum_frame = UINT32_MAX;

    bool scrolling = false;
    lv_coord_t scroll_from = 0;
    lv_coord_t scroll_to = 0;
    uint32_t scroll_start = 0;

    bool fading = false;
    uint32_t fade_start = 0;
};

// Minutes are not padded, seconds are: 245 gives "4:05".
void format_time(char *out, size_t n, uint32_t seconds)
{
    std::snprintf(out, n, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
}

// The cover is 100 x 100 pixels at rest, and each unit of `grow` adds a pixel on all four sides. A
// grow of 3 gives 106 x 106 around the same centre.
lv_area_t art_area(const Music &m, lv_coord_t grow)
{
    return {static_cast<lv_coord_t>(m.cx - 50 - grow), static_cast<lv_coord_t>(22 - grow),
            static_cast<lv_coord_t>(m.cx + 49 + grow), static_cast<lv_coord_t>(121 + grow)};
}

lv_coord_t rail_x1() { return 20; }
// The right end is inclusive, which leaves 20 free pixels on either side: on a display 224 wide
// the rail runs from 20 to 203.
lv_coord_t rail_x2(const Music &m) { return static_cast<lv_coord_t>(m.w - 21); }

// A record in its sleeve: grooves as alternating discs, a white label.
void draw_art(const Music &m, Canvas &c, const lv_area_t &a)
{
    const Track &t = TRACKS[m.track];
    draw_box(c, a, 12, lv_color_hex(t.sleeve));
    const lv_coord_t x = static_cast<lv_coord_t>((a.x1 + a.x2) / 2);
    const lv_coord_t y = static_cast<lv_coord_t>((a.y1 + a.y2) / 2);
    // A 100-pixel cover gives radius 43 and rings 43, 38, 33, 28, 23, 18 and 13, stopping before
    // the label of radius 11. Covers grown by 1 to 3 pixels also give seven rings, so the colours
    // don't swap places while the cover pulses.
    const lv_coord_t r = static_cast<lv_coord_t>(area_w(a) / 2 - 7);
    for (lv_coord_t ring = r, i = 0; ring > 12; ring = static_cast<lv_coord_t>(ring - 5), i++)
        draw_circle(c, x, y, ring, i % 2 ? lv_color_hex(t.sleeve) : lv_color_hex(t.groove));
    draw_circle(c, x, y, 11, WHITE);
    draw_circle(c, x, y, 2, INK);
}

void draw_spectrum(const Music &m, Canvas &c, const lv_area_t &a)
{
    for (int i = 0; i < BARS; i++) {
        const lv_coord_t x = static_cast<lv_coord_t>(a.x1 + i * (BAR_W + BAR_GAP));
        const lv_coord_t bh = m.bars[i];
        // The bars stand on the area's last row, which is inclusive, hence the + 1: in an area of
        // rows 128 to 159, a bar of 32 starts at row 128.
        const lv_area_t bar{x, static_cast<lv_coord_t>(a.y2 - bh + 1),
                            static_cast<lv_coord_t>(x + BAR_W - 1), a.y2};
        // Taller bars lean towards the hot colour: 16 gives 127, about an even mix, and 32 gives
        // 255, the pure hot colour.
        const auto heat = static_cast<lv_opa_t>(bh * 255 / BAR_MAX);
        draw_box(c, bar, 1, color_mix(ACCENT_HOT, ACCENT, heat));
    }
}

void draw_play(const Music &m, Canvas &c, const lv_area_t &a)
{
    // The button is 33 pixels wide and high, so there is an exact centre pixel and the radius
    // comes out as 16.
    const lv_coord_t x = static_cast<lv_coord_t>((a.x1 + a.x2) / 2);
    const lv_coord_t y = static_cast<lv_coord_t>((a.y1 + a.y2) / 2);
    draw_circle(c, x, y, static_cast<lv_coord_t>(area_w(a) / 2), ACCENT);
    // Two bars while playing, a triangle while paused. The bars cover x-5 to x-2 and x+2 to x+5,
    // so they sit evenly about the centre.
    if (m.playing) {
        draw_fill(c,
                  area_make(static_cast<lv_coord_t>(x - 5), static_cast<lv_coord_t>(y - 6), 4, 13),
                  WHITE);
        draw_fill(c,
                  area_make(static_cast<lv_coord_t>(x + 2), static_cast<lv_coord_t>(y - 6), 4, 13),
                  WHITE);
    } else {
        draw_triangle(
            c, area_make(static_cast<lv_coord_t>(x - 4), static_cast<lv_coord_t>(y - 7), 11, 15),
            false, WHITE);
    }
}

// Previous (tip left) or next (tip right): a bar and a triangle.
void draw_skip(Canvas &c, const lv_area_t &a, bool next)
{
    // In a 14-pixel area the triangle takes 11 columns and the bar 2, with one empty column
    // between them; the two directions mirror each other.
    const lv_coord_t h = area_h(a);
    if (next) {
        draw_triangle(c, area_make(a.x1, a.y1, static_cast<lv_coord_t>(area_w(a) - 3), h), false,
                      INK);
        draw_fill(c, area_make(static_cast<lv_coord_t>(a.x2 - 1), a.y1, 2, h), INK);
    } else {
        draw_fill(c, area_make(a.x1, a.y1, 2, h), INK);
        draw_triangle(c,
                      area_make(static_cast<lv_coord_t>(a.x1 + 3), a.y1,
                                static_cast<lv_coord_t>(area_w(a) - 3), h),
                      true, INK);
    }
}

// Places the fill, the knob and the elapsed time from position_ms. The position must not exceed
// the track's length or the knob leaves the rail; animate() wraps to the next track before calling
// this.
void show_progress(Music &m)
{
    const Track &t = TRACKS[m.track];
    const uint32_t total_ms = t.seconds * 1000u;
    const lv_coord_t span = static_cast<lv_coord_t>(rail_x2(m) - rail_x1());
    // The product is taken in 64 bits before dividing. With a span of 183 from x = 20, 96 s into a
    // 192 s track gives 20 + 91 = 111.
    const auto pos =
        static_cast<lv_coord_t>(rail_x1() + span * static_cast<int64_t>(m.position_ms) / total_ms);
    m.fill->set_area({rail_x1(), 202, pos, 205});
    // The knob is 11 pixels wide, so moving it 5 to the left centres it on the end of the fill.
    m.knob->set_pos(static_cast<lv_coord_t>(pos - 5), 198);
    char buf[16];
    format_time(buf, sizeof buf, m.position_ms / 1000);
    m.time_now->set_text(buf);
}

// Switches every widget that shows the current track and restarts it from zero, leaving play or
// pause as it was. All rows and labels must exist, which is why build() calls it last. The old
// row's highlight is hidden before m.track changes, as that index is the only record of which row
// is lit.
void select_track(Music &m, int track)
{
    m.rows[m.track].highlight->set_hidden(true);
    // Adding the count first keeps the remainder from going negative: with ten tracks, -1 becomes
    // 9 and 10 becomes 0.
    m.track = (track + TRACK_COUNT) % TRACK_COUNT;
    m.rows[m.track].highlight->set_hidden(false);
    const Track &t = TRACKS[m.track];
    m.title->set_text(t.title);
    m.artist->set_text(t.artist);
    char buf[16];
    format_time(buf, sizeof buf, t.seconds);
    m.time_total->set_text(buf);
    std::snprintf(buf, sizeof buf, "%d/%d", m.track + 1, TRACK_COUNT);
    m.counter->set_text(buf);
    // draw_art() reads the track through the shared state, so the shape itself has nothing that
    // changed and must be marked for redrawing by hand.
    m.art->invalidate();
    m.position_ms = 0;
    show_progress(m);
}

void set_playing(Music &m, bool playing)
{
    if (m.playing == playing)
        return;
    m.playing = playing;
    m.play->invalidate();
}

// Only records the movement; animate() carries it out. Starting from the present offset lets a new
// target take over in the middle of a scroll without a jump.
void scroll_to(Music &m, lv_coord_t y)
{
    m.scrolling = true;
    m.scroll_from = m.scr.scroll_y();
    m.scroll_to = y;
    m.scroll_start = lv_tick_get();
}

void show_summary(Music &m)
{
    m.top.set_bg(SUMMARY_BG, 255);
    // The background is opaque but the layer as a whole starts invisible, so animate() can fade
    // background and text in together through one value.
    m.top.set_opa(0);
    const lv_coord_t mid = static_cast<lv_coord_t>(m.h / 2);
    m.top.add<Label>(m.cx, static_cast<lv_coord_t>(mid - 30), "The average FPS is", WHITE, 1,
                     TextAlign::center);
    char buf[16];
    // The average is read once, here; the figure on screen does not follow later frames.
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(lv_refr_get_fps_avg()));
    m.top.add<Label>(m.cx, static_cast<lv_coord_t>(mid - 12), buf, WHITE, 4, TextAlign::center);
    // Clear of the performance label in the bottom-right corner.
    m.top.add<Label>(m.cx, static_cast<lv_coord_t>(m.h - 40), "quarnel stand-in graphics core",
                     lv_color_hex(0xBBDEFB), 1, TextAlign::center);
    m.fading = true;
    m.fade_start = lv_tick_get();
}

// Lays out the whole player on a cleared screen. Labels that depend on the track start empty and
// are filled by select_track() at the end, so any widget it touches has to be created before that
// call.
void build(Music &m)
{
    Layer &s = m.scr;
    s.clear(PAPER, 255);

    m.led = &s.add<Box>(area_make(10, 9, 3, 3), RAIL);
    s.add<Label>(17, 7, "NOW PLAYING", GREY);
    m.counter = &s.add<Label>(static_cast<lv_coord_t>(m.w - 10), 7, "", GREY, 1, TextAlign::right);

    m.art =
        &s.add<Shape>(art_area(m, 0), [&m](Canvas &c, const lv_area_t &a) { draw_art(m, c, a); });
    // The last bar has no gap after it: 25 * 7 - 2 = 173 pixels. Around a centre of 112 that
    // covers columns 26 to 198.
    const lv_coord_t bars_w = BARS * (BAR_W + BAR_GAP) - BAR_GAP;
    m.spectrum =
        &s.add<Shape>(area_make(static_cast<lv_coord_t>(m.cx - bars_w / 2), 128, bars_w, BAR_MAX),
                      [&m](Canvas &c, const lv_area_t &a) { draw_spectrum(m, c, a); });

    m.title = &s.add<Label>(m.cx, 166, "", INK, 2, TextAlign::center);
    m.artist = &s.add<Label>(m.cx, 186, "", GREY, 1, TextAlign::center);

    s.add<Box>(lv_area_t{rail_x1(), 202, rail_x2(m), 205}, RAIL, 2);
    m.fill = &s.add<Box>(lv_area_t{rail_x1(), 202, rail_x1(), 205}, ACCENT, 2);
    m.knob = &s.add<Box>(area_make(static_cast<lv_coord_t>(rail_x1() - 5), 198, 11, 11), ACCENT, 5);
    m.time_now = &s.add<Label>(rail_x1(), 213, "0:00", GREY);
    m.time_total = &s.add<Label>(rail_x2(m), 213, "", GREY, 1, TextAlign::right);

    m.play = &s.add<Shape>(area_make(static_cast<lv_coord_t>(m.cx - 16), 224, 33, 33),
                           [&m](Canvas &c, const lv_area_t &a) { draw_play(m, c, a); });
    s.add<Shape>(area_make(static_cast<lv_coord_t>(m.cx - 67), 233, 14, 15),
                 [](Canvas &c, const lv_area_t &a) { draw_skip(c, a, false); });
    s.add<Shape>(area_make(static_cast<lv_coord_t>(m.cx + 53), 233, 14, 15),
                 [](Canvas &c, const lv_area_t &a) { draw_skip(c, a, true); });
    s.add<Box>(area_make(static_cast<lv_coord_t>(m.cx - 15), 266, 30, 3), RAIL, 1);

    s.add<Label>(16, static_cast<lv_coord_t>(LIST_TOP + 12), "Playlist", INK, 2);
    for (int i = 0; i < TRACK_COUNT; i++) {
        const Track &t = TRACKS[i];
        const auto y = static_cast<lv_coord_t>(ROW_TOP + i * ROW_H);
        // The lower edge is inclusive, so a highlight is 28 pixels high in a 30-pixel row and
        // leaves 2 pixels free before the next.
        m.rows[i].highlight = &s.add<Box>(lv_area_t{8, y, static_cast<lv_coord_t>(m.w - 9),
                                                    static_cast<lv_coord_t>(y + ROW_H - 3)},
                                          lv_color_hex(0xE3EDFD), 6);
        m.rows[i].highlight->set_hidden(true);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", i + 1);
        s.add<Label>(16, static_cast<lv_coord_t>(y + 10), buf, GREY);
        s.add<Label>(40, static_cast<lv_coord_t>(y + 5), t.title, INK);
        s.add<Label>(40, static_cast<lv_coord_t>(y + 16), t.artist, GREY);
        format_time(buf, sizeof buf, t.seconds);
        s.add<Label>(static_cast<lv_coord_t>(m.w - 16), static_cast<lv_coord_t>(y + 10), buf, GREY,
                     1, TextAlign::right);
    }
    m.track = 0;
    m.rows[0].highlight->set_hidden(false);
    select_track(m, 0);
}

// With ten rows this is 316 + 300 + 8 = 624. Scrolling to list_end() - h, or 344 on a display 280
// high, puts the end of the list at the bottom edge.
lv_coord_t list_end() { return static_cast<lv_coord_t>(ROW_TOP + TRACK_COUNT * ROW_H + 8); }

// The script: what happens on which step.
struct Cue {
    int step;
    void (*act)(Music &);
};
// The lambdas capture nothing, so they convert to plain function pointers. Relative selections
// depend on the cues before them: the track index goes 0, 1, 4, 5, 4, 9, then wraps to 0 and on to
// 1. No track plays to its end in between, as the shortest lasts 168 s.
const Cue SCRIPT[] = {
    {1, [](Music &m) { set_playing(m, true); }},
    {4, [](Music &m) { select_track(m, m.track + 1); }},
    {7, [](Music &m) { scroll_to(m, LIST_TOP); }},
    {9, [](Music &m) { select_track(m, 4); }},
    {10, [](Music &m) { scroll_to(m, 0); }},
    {14, [](Music &m) { set_playing(m, false); }},
    {16, [](Music &m) { set_playing(m, true); }},
    {19, [](Music &m) { select_track(m, m.track + 1); }},
    {22, [](Music &m) { select_track(m, m.track - 1); }},
    {25, [](Music &m) { scroll_to(m, LIST_TOP); }},
    {27, [](Music &m) { scroll_to(m, static_cast<lv_coord_t>(list_end() - m.h)); }},
    {29, [](Music &m) { select_track(m, TRACK_COUNT - 1); }},
    {30, [](Music &m) { scroll_to(m, 0); }},
    {33, [](Music &m) { select_track(m, m.track + 1); }},
    {36, [](Music &m) { select_track(m, m.track + 1); }},
    {SUMMARY_STEP, show_summary},
    // A new, empty screen under the summary; playback stops with it.
    {EMPTY_STEP,
     [](Music &m) {
         m.playing = false;
         // Keeps animate() and later cues off the widgets that the clear below drops. The summary
         // stays, being on the top layer.
         m.ended = true;
         m.scr.clear(WHITE, 255);
     }},
};

void run_step(Music &m)
{
    // Counted up before the lookup, so the first call plays step 1.
    m.step++;
    for (const Cue &cue : SCRIPT) {
        if (cue.step == m.step && !m.ended)
            cue.act(m);
    }
}

// Computes new bar heights once per slot and redraws only if one differs. While paused the bars
// sink to 2 and then stop causing redraws.
void update_spectrum(Music &m, uint32_t now)
{
    const uint32_t frame = now / SPECTRUM_MS;
    if (frame == m.spectrum_frame)
        return;
    m.spectrum_frame = frame;
    bool changed = false;
    // Seeding afresh from slot and track ties the random part to the time and the track, not to
    // how many slots were drawn before.
    Lcg rng(frame * 2654435761u ^ static_cast<uint32_t>(m.track));
    const uint32_t phase = m.position_ms % BEAT_MS;
    // Each half-second beat of the playing position lifts all bars by 6 for its first 120 ms.
    const int punch = m.playing && phase < 120 ? 6 : 0;
    for (int i = 0; i < BARS; i++) {
        int bh;
        if (m.playing) {
            // The envelope peaks at 26 on bar 6 and falls by one per bar, to 20 at the left end
            // and 8 at the right. At its highest a bar reaches 2 + 6 + 26 = 34, which the cap
            // below brings down to BAR_MAX.
            const int envelope = 26 - std::abs(i - 6);
            bh = 2 + punch + envelope * rng.range(35, 100) / 100;
        } else {
            bh = m.bars[i] > 4 ? m.bars[i] - 2 : 2; // settles when paused
        }
        if (bh > BAR_MAX)
            bh = BAR_MAX;
        changed |= m.bars[i] != bh;
        m.bars[i] = static_cast<uint8_t>(bh);
    }
    if (changed)
        m.spectrum->invalidate();
}

// Runs every refresh period and moves everything that changes between script steps. The fade comes
// before the `ended` test because the top layer outlives the player's widgets; all that follows
// the test uses those widgets.
void animate(Music &m)
{
    const uint32_t now = lv_tick_get();
    // Unsigned subtraction stays right when the tick counter wraps. last_tick is updated while
    // paused too, so resuming does not add the pause to the position.
    const uint32_t dt = now - m.last_tick;
    m.last_tick = now;

    if (m.fading) {
        const uint32_t t = now - m.fade_start;
        // Rises linearly: 100 ms into the fade gives 100 * 255 / 400 = 63. The first call at or
        // past 400 ms sets 255 and ends the fade.
        m.top.set_opa(static_cast<lv_opa_t>(t >= FADE_MS ? 255 : t * 255 / FADE_MS));
        m.fading = t < FADE_MS;
    }
    if (m.ended)
        return;

    if (m.playing) {
        m.position_ms += dt;
        // The next track starts at zero; any milliseconds past the end are dropped.
        if (m.position_ms >= TRACKS[m.track].seconds * 1000u)
            select_track(m, m.track + 1);
        show_progress(m);
    }
    update_spectrum(m, now);

    const uint32_t phase = m.position_ms % BEAT_MS;
    // The cover jumps out by 3 pixels on the beat and shrinks by one every 100 ms: 3, 2, 1, then 0
    // from 300 ms until the next beat.
    const auto grow = static_cast<lv_coord_t>(m.playing && phase < 300 ? 3 - phase / 100 : 0);
    m.art->set_area(art_area(m, grow));

    // Follows the tick, not the position: half a second on, half a second off while playing.
    const bool led_on = m.playing && (now / BEAT_MS) % 2 == 0;
    m.led->set_color(led_on ? lv_color_hex(0xF44336) : RAIL);

    if (m.scrolling) {
        const uint32_t t = now - m.scroll_start;
        // Ease out: fast at first, settling on the target.
        const int32_t left = t >= SCROLL_MS ? 0 : static_cast<int32_t>(SCROLL_MS - t);
        // The remaining distance falls with the square of the remaining time. Halfway, at 200 ms,
        // remain is 100 of 400, so a scroll from 0 to 280 is already at 210. Signed types matter
        // here, as span is negative when scrolling back up.
        const int32_t remain = left * left / static_cast<int32_t>(SCROLL_MS);
        const int32_t span = m.scroll_to - m.scroll_from;
        m.scr.set_scroll_y(
            static_cast<lv_coord_t>(m.scroll_to - span * remain / static_cast<int32_t>(SCROLL_MS)));
        m.scrolling = t < SCROLL_MS;
    }
}

} // namespace
} // namespace standin

extern "C" void lv_demo_music(void)
{
    using namespace standin;
    // Both timer closures share ownership, so the state lives until the last of them is dropped,
    // which lv_init() does before it clears the layers.
    auto m = std::make_shared<Music>();
    if (const lv_disp_t *d = lv_disp_get_default()) {
        m->w = d->driver->hor_res;
        m->h = d->driver->ver_res;
        m->cx = static_cast<lv_coord_t>(m->w / 2);
    }
    // Without this the first animate() would count all the time since tick zero as elapsed.
    m->last_tick = lv_tick_get();
    build(*m);
    timer_create(LV_DISP_DEF_REFR_PERIOD, [m] { animate(*m); });
    timer_create(STEP_PERIOD, [m] { run_step(*m); });
}
