// The README's troubleshooting table ("When the panel is not right"): each
// reproduction it gives shows its row's symptom on the virtual board, in
// the program's lines, the run's status and findings, or the glass beside
// a healthy run's.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/markdown_table.h"
#include "support/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using qtest::lines_of;
using qtest::Picture;

// An unreadable file gives "", which the test meets as a README without table rows.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The symptom keeps its backticks, since checks() matches on them and quoted() needs them.
struct Row {
    std::string symptom;
    std::vector<std::string> commands; // each `quarnel-sim ...` of its last column
};

// The table's rows, with the text between backticks of each cell.
std::vector<Row> troubleshooting_rows(const std::string &readme)
{
    std::vector<Row> rows;
    for (const std::string &l :
         qtest::table_rows(readme, "| symptom | check first | reproduce with |")) {
        // The line's opening "| " has no space before it, so the first " | " ends the first cell:
        // in "| a b | c | d |" it is found at 5, and the 3 characters from 2 are "a b".
        Row row{l.substr(2, l.find(" | ") - 2), {}};
        // The closing " |" has no space after it, so the last " | " stands before the last cell,
        // and adding 3 steps over it.
        for (const std::string &code :
             qtest::backticked(l.substr(l.rfind(" | ", l.size() - 3) + 3))) {
            // Other text in backticks, such as a bare option or file name, is no command to run.
            if (code.rfind("quarnel-sim ", 0) == 0)
                row.commands.push_back(code);
        }
        rows.push_back(row);
    }
    return rows;
}

// Splits at single spaces with no shell quoting, so an argument of a README command cannot hold a
// space, and two spaces in a row would give an empty word.
std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t space = text.find(' ', at);
        out.push_back(text.substr(at, space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    return out;
}

// The text between the symptom's first pair of backticks.
std::string quoted(const std::string &symptom)
{
    const size_t open = symptom.find('`');
    return open == std::string::npos
               ? ""
               : symptom.substr(open + 1, symptom.find('`', open + 1) - open - 1);
}

// The test's run lambda fills all but healthy, which the test copies in from the one healthy run.
struct Seen {
    qtest::Outcome run;
    std::vector<std::string> lines; // the program's stdout
    Picture glass, healthy;         // at the end, and of a run without the fault
};

// A picture without pixels counts as dark too, so a check that the glass is not dark also shows
// that a picture was written.
bool dark(const Picture &p)
{
    for (const unsigned char c : p.rgb) {
        if (c)
            return false;
    }
    return true;
}

// Whether every pixel is the healthy glass's at the place `from` gives, or
// black where it gives none (x < 0).
bool moved(const Seen &s, const std::function<std::pair<int, int>(int, int)> &from)
{
    // Equal sizes are needed before the healthy picture is indexed, because Picture::at checks no
    // range; `from` must likewise stay inside it or give x < 0.
    if (s.glass.w != s.healthy.w || s.glass.h != s.healthy.h)
        return false;
    for (int y = 0; y < s.glass.h; ++y) {
        for (int x = 0; x < s.glass.w; ++x) {
            // The mapping runs backwards, from a pixel on the glass to the healthy pixel that
            // should appear there, so every glass pixel gets tested, the black ones included.
            const auto [hx, hy] = from(x, y);
            const unsigned char none[3] = {0, 0, 0};
            const unsigned char *want = hx < 0 ? none : s.healthy.at(hx, hy);
            if (!std::equal(want, want + 3, s.glass.at(x, y)))
                return false;
        }
    }
    return true;
}

// Each pixel a function of the healthy glass's pixel at the same place.
bool recoloured(const Seen &s, const std::function<void(const unsigned char *, unsigned char *)> &f)
{
    // An empty picture fails here; the loop would otherwise pass it without comparing a pixel.
    if (s.glass.rgb.size() != s.healthy.rgb.size() || s.glass.rgb.empty())
        return false;
    for (size_t i = 0; i < s.glass.rgb.size(); i += 3) {
        unsigned char want[3];
        f(&s.healthy.rgb[i], want);
        if (!std::equal(want, want + 3, &s.glass.rgb[i]))
            return false;
    }
    return true;
}

// The whole of the program's stdout, compared as a list: a missing, extra or reordered line fails.
const std::vector<std::string> six_lines = {"mmap done",      "pb07 as output",
                                            "pb10 as output", "XHAL_SPI_Init, wait",
                                            "ST7789_Init",    "lvgl init"};

// The line must match whole, but others may stand around it.
bool has_line(const std::string &text, const std::string &line)
{
    for (const std::string &l : lines_of(text)) {
        if (l == line)
            return true;
    }
    return false;
}

using Check = std::function<void(const Row &, const Seen &)>;

// What each symptom's words mean on the virtual board, by its opening.
const std::vector<std::pair<std::string, Check>> &checks()
{
    // The test runs each entry whose opening starts the row's symptom, so a new symptom in the
    // README needs an entry here, and rewording an opening there means changing it here.
    static const std::vector<std::pair<std::string, Check>> table = {
        {"`error:",
         [](const Row &r, const Seen &s) {
             // The symptom quotes the message itself, which must be a full line of stderr.
             EXPECT_TRUE(has_line(s.run.err, quoted(r.symptom))) << s.run.err;
             EXPECT_EQ(s.run.status, 2);
         }},
        {"the last line is",
         [](const Row &r, const Seen &s) {
             // back() on an empty list is undefined, so this has to stop the check first.
             ASSERT_FALSE(s.lines.empty());
             EXPECT_EQ(s.lines.back(), quoted(r.symptom));
             EXPECT_EQ(s.run.status, 4) << "the board's hang: the program spins";
         }},
        {"all six lines, then a frozen panel and 100 % CPU",
         [](const Row &, const Seen &s) {
             EXPECT_EQ(s.lines, six_lines);
             EXPECT_EQ(s.run.status, 4) << "the board's hang: the program spins";
             EXPECT_FALSE(dark(s.glass)) << "a picture stays up";
         }},
        {"all six lines, the panel stays dark",
         [](const Row &, const Seen &s) {
             EXPECT_EQ(s.lines, six_lines);
             // No status is checked for this symptom: the lines and the black glass are the whole
             // evidence.
             EXPECT_TRUE(dark(s.glass));
         }},
        {"all six lines, the picture garbled",
         [](const Row &, const Seen &s) {
             EXPECT_EQ(s.lines, six_lines);
             EXPECT_FALSE(dark(s.glass));
             EXPECT_NE(s.run.err.find("[flush.mismatch]"), std::string::npos)
                 << "the panel holds other pixels than the program drew";
         }},
        {"colours are negatives",
         [](const Row &, const Seen &s) {
             // A healthy pixel of (255, 0, 16) must show as (0, 255, 239).
             EXPECT_TRUE(recoloured(s, [](const unsigned char *in, unsigned char *out) {
                 for (int i = 0; i < 3; ++i)
                     out[i] = static_cast<unsigned char>(255 - in[i]);
             }));
         }},
        {"red and blue swapped",
         [](const Row &, const Seen &s) {
             // A healthy pixel of (200, 10, 30) must show as (30, 10, 200).
             EXPECT_TRUE(recoloured(s, [](const unsigned char *in, unsigned char *out) {
                 out[0] = in[2], out[1] = in[1], out[2] = in[0];
             }));
         }},
    };
    return table;
}

// The pictures of another mounting, by the command's --mounting.
const std::map<std::string, std::function<std::pair<int, int>(int, int)>> mountings = {
    {"none",
     [](int x, int y) {
         // A half turn of the 240 x 320 glass: its pixel (0, 0) shows the healthy (239, 319).
         return std::pair{239 - x, 319 - y};
     }},
    {"half-mirrored",
     [](int x, int y) {
         // Left and right change places while rows stay: (0, 5) shows the healthy (239, 5).
         return std::pair{239 - x, y};
     }},
    {"half:0,20",
     [](int x, int y) {
         // Rows 0 to 19 are black, row 20 shows the healthy row 0 and row 319 shows row 299, so
         // the healthy picture's last 20 rows are not seen.
         return y < 20 ? std::pair{-1, 0} : std::pair{x, y - 20};
     }},
};

std::string value_of(const std::vector<std::string> &w, const std::string &option)
{
    const auto it = std::find(w.begin(), w.end(), option);
    // An option that is absent and one that ends the command without a value both give "".
    return it == w.end() || it + 1 == w.end() ? "" : *(it + 1);
}

TEST(Troubleshooting, EachReproductionShowsItsRowsSymptom)
{
    const std::vector<Row> rows = troubleshooting_rows(slurp(QUARNEL_SOURCE_DIR "/README.md"));
    // Without this, a changed table header would leave no rows and the test would pass having run
    // nothing.
    ASSERT_GT(rows.size(), 8u) << "no troubleshooting table in the README";
    qtest::TempDir dir;
    // Takes the words by value because it edits them; the caller still reads the README's own
    // words for --mounting.
    auto run = [&](std::vector<std::string> w, Seen &s) {
        w[0] = QUARNEL_SIM;
        // The options go in right after the program, ahead of the command's own arguments. A
        // length given in the README is kept.
        if (value_of(w, "--seconds").empty())
            w.insert(w.begin() + 1, {"--seconds", "4"});
        w.insert(w.begin() + 1, {"--png", dir / "glass.png"});
        // Each run writes to the same file, so a run that wrote no picture would otherwise be
        // judged by the previous one's.
        std::remove((dir / "glass.png").c_str());
        s.run = qtest::run_command(w);
        s.lines = lines_of(s.run.out);
        s.glass = qtest::load_png(dir / "glass.png");
    };
    Seen healthy;
    // The reference for every comparison below, so the test stops if this run is not healthy.
    run({"quarnel-sim", "m"}, healthy);
    ASSERT_EQ(healthy.run.status, 0) << healthy.run.err;
    std::set<std::string> mountings_shown;
    for (const Row &row : rows) {
        for (const std::string &command : row.commands) {
            SCOPED_TRACE(row.symptom + ": " + command);
            const std::vector<std::string> w = words(command);
            Seen s;
            run(w, s);
            s.healthy = healthy.glass;
            // A command with --mounting is judged by where the pixels went, not by its row's
            // words, so it skips checks().
            if (const std::string m = value_of(w, "--mounting"); !m.empty()) {
                ASSERT_TRUE(mountings.count(m)) << "a mounting the test does not know";
                EXPECT_TRUE(moved(s, mountings.at(m)));
                mountings_shown.insert(m);
                continue;
            }
            // Stays false when no opening fits, which makes a symptom nobody wrote a check for
            // fail.
            bool checked = false;
            for (const auto &[opening, check] : checks()) {
                if (row.symptom.rfind(opening, 0) == 0) {
                    check(row, s);
                    checked = true;
                }
            }
            EXPECT_TRUE(checked) << "a symptom the test cannot see";
        }
    }
    // Only keys of mountings get into the set, so equal sizes mean the README showed each of them
    // at least once.
    EXPECT_EQ(mountings_shown.size(), mountings.size()) << "upside down, mirrored and shifted";
}

} // namespace
