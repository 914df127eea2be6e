// The manual pages, as man shows them (rendered by groff), say what the
// programs say: quarnel-sim's synopsis, options, board faults and exit
// statuses are its --help's, and its options the README's table's;
// quarnel's synopsis and arguments are its usage text. The package's texts
// agree with the project: the README's systemd unit is the package's, the
// changelog is at the project's version, the copyright file carries the
// licence texts and names every file whose licence differs from the
// project's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/markdown_table.h"
#include "support/process.h"

namespace {

using qtest::lines_of;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs of spaces as one, none at the ends.
std::string squeezed(const std::string &s)
{
    std::string out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

struct Item {
    std::string tag, text;
    bool operator==(const Item &) const = default;
};

void PrintTo(const Item &i, std::ostream *os) { *os << "{" << i.tag << " | " << i.text << "}"; }

// A page as man shows it, one very long line per paragraph, no hyphenation.
struct Page {
    std::vector<std::string> lines;
    std::string err;
};

Page render(const std::string &page)
{
    const qtest::Outcome o = qtest::run_command(
        {qtest::find_program("groff"), "-man", "-Tascii", "-P-cbou", "-rLL=1000n", "-ww", page});
    return {lines_of(o.out), o.err + (o.status == 0 ? "" : "groff failed")};
}

// The lines of one section, without the heading.
std::vector<std::string> section(const Page &p, const std::string &heading)
{
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &l : p.lines) {
        if (!l.empty() && l[0] != ' ')
            in = l == heading;
        else if (in && !l.empty())
            out.push_back(l);
    }
    return out;
}

// The .TP items of a section: a tag at column 7, its text at 14, on the tag's
// line when the tag is narrow enough; other paragraphs are left out.
std::vector<Item> items(const std::vector<std::string> &lines)
{
    std::vector<Item> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (l.rfind("       ", 0) != 0 || l[7] == ' ')
            continue;
        const bool text_below =
            i + 1 < lines.size() && lines[i + 1].rfind("              ", 0) == 0;
        if (text_below)
            out.push_back({squeezed(l), squeezed(lines[++i])});
        else if (l.size() > 14 && l[13] == ' ' && l[14] != ' ')
            out.push_back({squeezed(l.substr(0, 14)), squeezed(l.substr(14))});
    }
    return out;
}

// --help's parts: "usage:" lines, then items "  LEFT  TEXT" whose text goes
// on in lines indented further, under headings ending in ':'.
struct Help {
    std::vector<std::string> synopsis;
    std::vector<Item> options, faults, statuses;
};

Help parse_help(const std::string &text)
{
    Help h;
    std::vector<Item> *part = nullptr;
    for (const std::string &l : lines_of(text)) {
        if (l.rfind("usage: ", 0) == 0)
            h.synopsis.push_back(squeezed(l.substr(7)));
        else if (l.rfind("       quarnel-sim ", 0) == 0)
            h.synopsis.push_back(squeezed(l));
        else if (l.rfind("Board faults", 0) == 0)
            part = &h.faults;
        else if (l.rfind("Exit status", 0) == 0)
            part = &h.statuses;
        else if (l.rfind("  -", 0) == 0 && !part)
            part = &h.options;
        if (!part || l.rfind("  ", 0) != 0)
            continue;
        if (l.rfind("    ", 0) == 0) {
            std::string &said = part->back().text;
            said += (said.empty() ? "" : " ") + squeezed(l);
            continue;
        }
        const auto gap = l.find("  ", 2);
        // A name too long for its column stands alone, its text below.
        part->push_back(
            {squeezed(l.substr(0, gap)), gap == std::string::npos ? "" : squeezed(l.substr(gap))});
    }
    return h;
}

const std::string man_dir = QUARNEL_MAN_DIR;

class ManPages : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (qtest::find_program("groff").empty())
            GTEST_SKIP() << "no groff (Debian: groff-base) to show the pages";
    }
};

TEST_F(ManPages, QuarnelSimsIsItsHelp)
{
    const qtest::Outcome help = qtest::run_command({QUARNEL_SIM, "--help"});
    ASSERT_EQ(help.status, 0);
    const Help h = parse_help(help.out);
    const Page page = render(man_dir + "/quarnel-sim.1");
    EXPECT_EQ(page.err, "");
    std::vector<std::string> synopsis;
    for (const std::string &l : section(page, "SYNOPSIS"))
        synopsis.push_back(squeezed(l));
    EXPECT_EQ(synopsis, h.synopsis);
    const struct {
        const char *heading;
        const std::vector<Item> &from_help;
    } parts[] = {{"OPTIONS", h.options}, {"BOARD FAULTS", h.faults}, {"EXIT STATUS", h.statuses}};
    for (const auto &p : parts) {
        SCOPED_TRACE(p.heading);
        EXPECT_GT(p.from_help.size(), 2u);
        EXPECT_EQ(items(section(page, p.heading)), p.from_help);
    }
}

// The options in the README's table ("| option | meaning |"): every
// `--name VALUE` of its first column.
std::set<std::string> readme_options(const std::string &readme)
{
    std::set<std::string> out;
    for (const std::string &l : qtest::table_rows(readme, "| option | meaning |")) {
        for (const std::string &name : qtest::backticked(l.substr(2, l.find(" | ") - 2)))
            out.insert(name);
    }
    return out;
}

TEST(Readme, OptionTableNamesTheOptionsHelpNames)
{
    const qtest::Outcome help = qtest::run_command({QUARNEL_SIM, "--help"});
    std::set<std::string> from_help;
    for (const Item &i : parse_help(help.out).options) {
        std::istringstream names(i.tag);
        for (std::string name; std::getline(names, name, ',');)
            from_help.insert(squeezed(name));
    }
    ASSERT_GT(from_help.size(), 10u) << help.out;
    EXPECT_EQ(readme_options(slurp(QUARNEL_SOURCE_DIR "/README.md")), from_help)
        << "the README's option table and --help name other options";
}

TEST_F(ManPages, QuarnelsIsItsUsage)
{
    // No argument: quarnel prints its usage and exits 1.
    const qtest::Outcome usage = qtest::run_command({QUARNEL_SIM});
    ASSERT_EQ(usage.status, 1) << usage.err;
    std::string synopsis;
    std::vector<Item> arguments;
    for (const std::string &l : lines_of(usage.out)) {
        if (l.rfind("Usage: ", 0) == 0)
            synopsis = l.substr(7);
        else if (const auto colon = l.find(": "); colon != std::string::npos)
            arguments.push_back({squeezed(l.substr(0, colon)), l.substr(colon + 2)});
    }
    ASSERT_EQ(synopsis, "quarnel <m|s>") << usage.out;
    ASSERT_EQ(arguments.size(), 2u) << usage.out;

    const Page page = render(man_dir + "/quarnel.1");
    EXPECT_EQ(page.err, "");
    std::vector<std::string> shown;
    for (const std::string &l : section(page, "SYNOPSIS"))
        shown.push_back(squeezed(l));
    EXPECT_EQ(shown, std::vector<std::string>{synopsis});
    const std::vector<Item> documented = items(section(page, "ARGUMENTS"));
    ASSERT_EQ(documented.size(), arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(documented[i].tag, arguments[i].tag);
        EXPECT_EQ(documented[i].text.rfind(arguments[i].text, 0), 0u)
            << "'" << documented[i].text << "' starts otherwise than the usage's '"
            << arguments[i].text << "'";
    }
}

TEST_F(ManPages, EachShowsTheVersionWithoutWarnings)
{
    for (const char *name : {"quarnel", "quarnel-selftest", "quarnel-sim"}) {
        SCOPED_TRACE(name);
        const Page page = render(man_dir + "/" + name + ".1");
        EXPECT_EQ(page.err, "");
        ASSERT_FALSE(page.lines.empty());
        const auto footer = std::find_if(page.lines.rbegin(), page.lines.rend(),
                                         [](const std::string &l) { return !l.empty(); });
        EXPECT_NE(footer->find("quarnel " QUARNEL_VERSION " "), std::string::npos) << *footer;
        // The installed, compressed page is the page.
        const qtest::Outcome z = qtest::run_command(
            {qtest::find_program("gzip"), "-dc", man_dir + "/" + name + ".1.gz"});
        EXPECT_EQ(z.out, slurp(man_dir + "/" + name + ".1"));
    }
}

TEST(Version, IsTheChangelogsAndWhatQuarnelSimSays)
{
    const std::vector<std::string> changelog =
        lines_of(slurp(QUARNEL_SOURCE_DIR "/debian/changelog"));
    ASSERT_FALSE(changelog.empty());
    EXPECT_EQ(changelog[0].rfind("quarnel (" QUARNEL_VERSION ") ", 0), 0u)
        << "the latest changelog entry is not at the project's version " QUARNEL_VERSION ": "
        << changelog[0];
    const qtest::Outcome v = qtest::run_command({QUARNEL_SIM, "--version"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "quarnel-sim " QUARNEL_VERSION "\n");
    EXPECT_EQ(v.err, "");
}

// The ```ini block of the README.
std::string readme_unit(const std::string &readme)
{
    std::string unit;
    bool in = false;
    for (const std::string &l : lines_of(readme)) {
        if (l == "```ini")
            in = true;
        else if (in && l.rfind("```", 0) == 0)
            break;
        else if (in)
            unit += l + "\n";
    }
    return unit;
}

TEST(Package, ReadmesUnitIsThePackages)
{
    const std::string unit = slurp(QUARNEL_SOURCE_DIR "/debian/quarnel.service");
    ASSERT_NE(unit.find("ExecStart="), std::string::npos);
    EXPECT_EQ(readme_unit(slurp(QUARNEL_SOURCE_DIR "/README.md")), unit);
}

// The copyright file's paragraphs, continuation lines unfolded as DEP-5
// has them (" ." an empty line).
std::vector<std::vector<std::string>> paragraphs(const std::string &text)
{
    std::vector<std::vector<std::string>> out(1);
    for (const std::string &l : lines_of(text)) {
        if (l.empty()) {
            if (!out.back().empty())
                out.emplace_back();
            continue;
        }
        out.back().push_back(l);
    }
    if (out.back().empty())
        out.pop_back();
    return out;
}

// A stand-alone licence paragraph's text, lines without trailing spaces.
std::string licence_text(const std::vector<std::vector<std::string>> &ps, const std::string &name)
{
    for (const auto &p : ps) {
        if (p[0] != "License: " + name)
            continue;
        std::string text;
        for (size_t i = 1; i < p.size(); ++i)
            text += (p[i] == " ." ? "" : p[i].substr(1)) + "\n";
        return text;
    }
    return "";
}

std::string without_trailing_spaces(const std::string &text)
{
    std::string out;
    for (const std::string &l : lines_of(text))
        out += l.substr(0, l.find_last_not_of(' ') + 1) + "\n";
    while (out.ends_with("\n\n"))
        out.pop_back();
    return out;
}

TEST(Package, CopyrightCarriesTheLicencesAndNamesTheirFiles)
{
    const auto ps = paragraphs(slurp(QUARNEL_SOURCE_DIR "/debian/copyright"));
    const std::string mit = slurp(QUARNEL_SOURCE_DIR "/LICENSE");
    const std::string ofl = slurp(QUARNEL_SOURCE_DIR "/tools/fontgen/OFL.txt");
    ASSERT_NE(mit.find("Permission is hereby granted"), std::string::npos);
    EXPECT_EQ(licence_text(ps, "MIT"),
              without_trailing_spaces(mit.substr(mit.find("Permission is hereby granted"))));
    EXPECT_EQ(licence_text(ps, "OFL-1.1"), without_trailing_spaces(ofl.substr(ofl.find("-----"))));

    // Every file that names its licence in an SPDX line is in that
    // licence's Files paragraph, and every file named there exists.
    std::set<std::string> listed; // "LICENCE PATH"
    for (const auto &p : ps) {
        if (p[0].rfind("Files: ", 0) != 0 || p[0] == "Files: *")
            continue;
        std::vector<std::string> files{p[0].substr(7)};
        std::string licence;
        for (size_t i = 1; i < p.size(); ++i) {
            if (p[i].rfind("License: ", 0) == 0)
                licence = p[i].substr(9);
            else if (p[i].rfind(" ", 0) == 0 && licence.empty() && files.size() == i)
                files.push_back(squeezed(p[i]));
        }
        for (const std::string &f : files) {
            EXPECT_TRUE(std::filesystem::exists(QUARNEL_SOURCE_DIR "/" + f)) << f;
            if (f.find('/') != std::string::npos && f.ends_with(".cpp"))
                listed.insert(licence + " " + f);
        }
    }
    std::set<std::string> marked;
    const std::filesystem::path root = QUARNEL_SOURCE_DIR;
    for (const char *dir : {"app", "hal", "platform", "st7789", "sim", "gfx-standin", "lib",
                            "tests", "bench", "tools", "man"}) {
        if (!std::filesystem::exists(root / dir))
            continue;
        for (const auto &e : std::filesystem::recursive_directory_iterator(root / dir)) {
            const std::string rel = std::filesystem::relative(e.path(), root).string();
            if (!e.is_regular_file() || !rel.ends_with(".cpp") || rel.rfind("lib/lvgl/", 0) == 0)
                continue;
            const std::string head = slurp(e.path()).substr(0, 400);
            const std::string spdx = "// SPDX-License-Identifier: ";
            if (const auto at = head.find(spdx); at != std::string::npos)
                marked.insert(
                    head.substr(at + spdx.size(), head.find('\n', at) - at - spdx.size()) + " " +
                    rel);
        }
    }
    EXPECT_FALSE(marked.empty());
    EXPECT_EQ(marked, listed);
}

} // namespace
