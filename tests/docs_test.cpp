// The README's pictures and sample outputs are what the commands shown beside
// them produce. Each one is marked in the README with
//     <!-- sample: COMMAND [=> FILE...] -->
// right before the picture (FILE is the picture the command writes; several
// files for as many pictures side by side on the line) or the code block
// (FILE, or without one the command's output). A block's lines
// must appear in that order in what the command gives; "..." stands for
// lines left out. Pictures are compared pixel for pixel. The README's
// apt-get lines name what scripts/deps.sh installs for each task.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using qtest::lines_of;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Sample {
    size_t line;                       // in the README, 1-based
    std::string command;               // as the README shows it
    std::vector<std::string> files;    // what the command writes; none: its output
    std::vector<std::string> pictures; // docs/NAME.png each, or none for a block
    std::vector<std::string> block;
};

std::vector<std::string> words(const std::string &text);

std::vector<Sample> samples_in(const std::string &readme)
{
    const std::vector<std::string> lines = lines_of(readme);
    std::vector<Sample> found;
    const std::string open = "<!-- sample: ", close = " -->";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (l.rfind(open, 0) != 0 || !l.ends_with(close))
            continue;
        Sample s{i + 1, l.substr(open.size(), l.size() - open.size() - close.size()), {}, {}, {}};
        if (const auto arrow = s.command.find(" => "); arrow != std::string::npos) {
            s.files = words(s.command.substr(arrow + 4));
            s.command.resize(arrow);
        }
        size_t next = i + 1;
        while (next < lines.size() && lines[next].empty())
            ++next;
        const std::string what = next < lines.size() ? lines[next] : "";
        if (what.rfind("![", 0) == 0) {
            for (auto from = what.find("]("); from != std::string::npos;
                 from = what.find("](", from)) {
                from += 2;
                s.pictures.push_back(what.substr(from, what.find(')', from) - from));
            }
        } else if (what.rfind("```", 0) == 0) {
            for (size_t j = next + 1; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j)
                s.block.push_back(lines[j]);
        }
        found.push_back(s);
    }
    return found;
}

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The command as the test runs it: the simulator under test, with run-sim.sh's
// defaults for "./run-sim.sh" (the script itself would set up and build).
std::vector<std::string> argv_of(const std::string &command)
{
    std::vector<std::string> w = words(command);
    std::vector<std::string> argv{QUARNEL_SIM};
    if (w.empty())
        return {};
    if (w[0] == "./run-sim.sh")
        argv.insert(argv.end(), {"--png", "glass.png", "--default-arg", "m"});
    else if (w[0] != "build/host/sim/quarnel-sim")
        return {};
    for (size_t i = 1; i < w.size(); ++i)
        argv.push_back(w[i].rfind("build/mipsel/", 0) == 0
                           ? QUARNEL_BOARD_BUILD_DIR +
                                 w[i].substr(std::string("build/mipsel").size())
                           : w[i]);
    return argv;
}

TEST(Readme, EverySampleIsWhatItsCommandGives)
{
    if (std::string(QUARNEL_GFX_CORE_NAME) != "standin")
        GTEST_SKIP() << "the README's samples are the stand-in graphics core's";
    const std::vector<Sample> samples = samples_in(slurp(QUARNEL_SOURCE_DIR "/README.md"));
    ASSERT_FALSE(samples.empty()) << "no <!-- sample: ... --> in the README";
    std::map<std::string, qtest::Outcome> ran; // one run per command
    std::map<std::string, std::unique_ptr<qtest::TempDir>> dirs;
    for (const Sample &s : samples) {
        SCOPED_TRACE("README.md:" + std::to_string(s.line) + ": " + s.command);
        const std::vector<std::string> argv = argv_of(s.command);
        ASSERT_FALSE(argv.empty()) << "a sample's command runs quarnel-sim or ./run-sim.sh";
        ASSERT_TRUE(!s.pictures.empty() || !s.block.empty()) << "a picture or a block follows";
        // The shipped binary's samples need the board build and the emulator.
        if (s.command.find("--board-binary") != std::string::npos) {
            const std::string &binary =
                argv[std::find(argv.begin(), argv.end(), "--board-binary") - argv.begin() + 1];
            if (!QUARNEL_BOARD_BINARY_HOST || access(binary.c_str(), X_OK) != 0) {
                std::cout << "skipped, no board build or no emulator: README.md:" << s.line << "\n";
                continue;
            }
        }
        if (!ran.count(s.command)) {
            auto dir = std::make_unique<qtest::TempDir>();
            mkdir((*dir / "docs").c_str(), 0755);
            std::vector<std::string> in_dir{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                            dir->path()};
            in_dir.insert(in_dir.end(), argv.begin(), argv.end());
            ran[s.command] = qtest::run_command(in_dir);
            dirs[s.command] = std::move(dir);
        }
        const qtest::Outcome &o = ran[s.command];
        if (!s.pictures.empty()) {
            ASSERT_EQ(s.files.size(), s.pictures.size()) << "each picture names the file its "
                                                            "command writes";
            for (size_t k = 0; k < s.pictures.size(); ++k) {
                const qtest::Picture got = qtest::load_png(*dirs[s.command] / s.files[k]);
                const qtest::Picture want = qtest::load_png(QUARNEL_SOURCE_DIR "/" + s.pictures[k]);
                ASSERT_GT(got.w, 0) << o.err;
                EXPECT_TRUE(got.w == want.w && got.h == want.h && got.rgb == want.rgb)
                    << s.pictures[k] << " is not what the command draws now; make it again "
                    << "with the command, or change the README";
            }
            continue;
        }
        ASSERT_LE(s.files.size(), 1u) << "a block shows one file";
        const std::vector<std::string> have = s.files.empty()
                                                  ? lines_of(o.out + o.err)
                                                  : lines_of(slurp(*dirs[s.command] / s.files[0]));
        size_t at = 0;
        for (const std::string &want : s.block) {
            if (want == "...")
                continue;
            while (at < have.size() && have[at] != want)
                ++at;
            EXPECT_LT(at, have.size()) << "not in the command's output (in this order): " << want;
            if (at == have.size())
                break;
            ++at;
        }
    }
}

// The words of the shell list `name="..."` in the script.
std::vector<std::string> script_list(const std::string &script, const std::string &name)
{
    const auto from = script.find(name + "=\"");
    if (from == std::string::npos)
        return {};
    const auto start = from + name.size() + 2;
    return words(script.substr(start, script.find('"', start) - start));
}

// The packages of the README's "apt-get install ...  # COMMAND" line.
std::vector<std::string> readme_apt_line(const std::string &readme, const std::string &command)
{
    for (const std::string &line : lines_of(readme)) {
        const auto hash = line.find("# " + command);
        if (line.rfind("apt-get install ", 0) != 0 || hash == std::string::npos)
            continue;
        std::vector<std::string> packages;
        for (const std::string &w : words(line.substr(0, hash)))
            if (w != "apt-get" && w != "install" && w.rfind("--", 0) != 0)
                packages.push_back(w);
        return packages;
    }
    return {};
}

TEST(Readme, InstallLinesNameWhatTheScriptsInstall)
{
    const std::string deps = slurp(QUARNEL_SOURCE_DIR "/scripts/deps.sh");
    const std::string readme = slurp(QUARNEL_SOURCE_DIR "/README.md");
    const std::vector<std::string> sim = script_list(deps, "sim_packages");
    const std::vector<std::string> tests = script_list(deps, "test_packages");
    const std::vector<std::string> package = script_list(deps, "package_packages");
    ASSERT_FALSE(sim.empty());
    ASSERT_FALSE(tests.empty());
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(readme_apt_line(readme, "./run-sim.sh"), sim);
    EXPECT_EQ(readme_apt_line(readme, "./run-tests.sh"), tests);
    EXPECT_EQ(readme_apt_line(readme, ".ci/check-package"), package);
}

std::string trimmed(const std::string &s)
{
    const auto from = s.find_first_not_of(' ');
    return from == std::string::npos ? "" : s.substr(from, s.find_last_not_of(' ') - from + 1);
}

// The README's exit-status table says what --help says, row for row.
TEST(Readme, ExitStatusTableIsTheOneHelpPrints)
{
    const qtest::Outcome help = qtest::run_command({QUARNEL_SIM, "--help"});
    std::vector<std::string> from_help; // "status|meaning"
    bool in_table = false;
    for (const std::string &line : lines_of(help.out)) {
        if (line.rfind("Exit status", 0) == 0)
            in_table = true;
        else if (in_table && line.size() > 12 && line.rfind("  ", 0) == 0)
            from_help.push_back(trimmed(line.substr(2, 10)) + "|" + line.substr(12));
        else
            in_table = false;
    }
    std::vector<std::string> from_readme;
    for (const std::string &line : lines_of(slurp(QUARNEL_SOURCE_DIR "/README.md"))) {
        const auto bar = line.find(" | ");
        if (line.rfind("| ", 0) != 0 || bar == std::string::npos || !line.ends_with(" |"))
            continue;
        const std::string status = line.substr(2, bar - 2);
        if (status != "N" && !std::isdigit(static_cast<unsigned char>(status[0])))
            continue;
        std::string meaning = line.substr(bar + 3, line.size() - 2 - (bar + 3));
        std::erase(meaning, '`');
        from_readme.push_back(status + "|" + meaning);
    }
    ASSERT_FALSE(from_help.empty()) << help.out;
    EXPECT_EQ(from_readme, from_help);
}

} // namespace
