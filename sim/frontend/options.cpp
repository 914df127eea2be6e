#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "exit_status.h"

namespace frontend {

namespace {

[[noreturn]] void bad(const std::string &why) { throw UsageError(why); }

// Plain decimal: digits, optionally a point and more digits; no sign, no
// spaces, no hex, no exponent.
bool parse_decimal(const std::string &s, double &out, bool whole)
{
    size_t digits = 0, points = 0;
    for (const char c : s) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !whole && points++ == 0)
            continue;
        else
            return false;
    }
    if (digits == 0 || s.size() > 32)
        return false;
    out = std::strtod(s.c_str(), nullptr);
    return true;
}

std::string file_name(const std::string &option, const std::string &v)
{
    if (v.empty())
        bad(option + " wants a file name");
    return v;
}

struct Option {
    const char *name;  // with its dashes
    const char *value; // the value's name in the usage; nullptr for a flag
    const char *help;
    void (*apply)(Options &o, const std::string &value);
    const char *alias = nullptr; // a short name
};

// Every option, in the order --help lists them.
const Option options[] = {
    {"--seconds", "S", "simulated seconds to run (default 10)",
     [](Options &o, const std::string &v) {
         if (!parse_decimal(v, o.seconds, false) || o.seconds > 1e6)
             bad("--seconds wants a decimal number of seconds from 0 to 1000000, not '" + v + "'");
         o.seconds_given = true;
     }},
    {"--png", "FILE", "write the glass (240 x 320) at the end of the run",
     [](Options &o, const std::string &v) { o.png = file_name("--png", v); }},
    {"--spi-hz", "HZ", "SPI clock in Hz (default 50000000)",
     [](Options &o, const std::string &v) {
         double hz = 0;
         if (!parse_decimal(v, hz, true) || hz < 1000 || hz > 1e9)
             bad("--spi-hz wants a whole number of Hz from 1000 to 1000000000, not '" + v + "'");
         o.spi_hz = static_cast<uint64_t>(hz);
     }},
    {"--glass", "KIND", "the glass the pictures show: ips (the board's, default), tn, ips-bgr",
     [](Options &o, const std::string &v) {
         if (!sim::parse_glass_profile(v, o.glass))
             bad("--glass wants ips, tn or ips-bgr, not '" + v + "'");
     }},
    {"--deny-devmem", nullptr, "opening /dev/mem fails with EACCES",
     [](Options &o, const std::string &) { o.deny_devmem = true; }},
    {"--fail-mmap", nullptr, "mapping the register window fails with EINVAL",
     [](Options &o, const std::string &) { o.fail_mmap = true; }},
    {"--realtime", nullptr, "sleep for real, to watch the run at the board's pace",
     [](Options &o, const std::string &) { o.realtime = true; }},
    {"--window", nullptr, "show the glass live (with --realtime at the board's pace)",
     [](Options &o, const std::string &) { o.window = true; }},
    {"--trace", "FILE", "log every /dev/mem call, register access and wire byte",
     [](Options &o, const std::string &v) { o.trace = file_name("--trace", v); }},
    {"--selftest", nullptr, "bring the panel up and run its self-test; ends when it returns",
     [](Options &o, const std::string &) { o.selftest = true; }},
    {"--png-sheet", "FILE", "with --selftest: one tile of the glass at every pause",
     [](Options &o, const std::string &v) { o.png_sheet = file_name("--png-sheet", v); }},
    {"--progress-after", "S",
     "on a terminal, show the run's progress after S seconds of wall time (default 1)",
     [](Options &o, const std::string &v) {
         if (!parse_decimal(v, o.progress_after, false))
             bad("--progress-after wants a decimal number of seconds, not '" + v + "'");
     }},
    {"--default-arg", "ARG", "the program's argument when none is given",
     [](Options &o, const std::string &v) { o.default_arg = v; }},
    {"--help", nullptr, "this text", [](Options &o, const std::string &) { o.help = true; }, "-h"},
};

const Option *find_option(const std::string &name)
{
    for (const Option &opt : options)
        if (name == opt.name || (opt.alias && name == opt.alias))
            return &opt;
    return nullptr;
}

} // namespace

Options parse_options(int argc, char **argv)
{
    Options o;
    bool program_args = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (program_args || a.empty() || a[0] != '-') {
            o.args.push_back(a);
            continue;
        }
        if (a == "--") {
            program_args = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        }
        const Option *opt = find_option(a);
        if (!opt)
            bad("unknown option " + a + " (program arguments that start with - go after --)");
        if (!opt->value && value)
            bad(a + " takes no value");
        if (opt->value && !value) {
            if (i + 1 >= argc)
                bad(a + " needs a value");
            value = argv[++i];
        }
        opt->apply(o, value.value_or(""));
        if (o.help)
            return o;
    }
    if (o.selftest && !o.args.empty())
        bad("--selftest takes no program arguments");
    if (!o.png_sheet.empty() && !o.selftest)
        bad("--png-sheet goes with --selftest");
    if (o.args.empty() && !o.selftest && !o.default_arg.empty())
        o.args.push_back(o.default_arg);
    return o;
}

std::vector<std::string> output_files(const Options &o)
{
    std::vector<std::string> files;
    for (const std::string *f : {&o.png, &o.png_sheet, &o.trace})
        if (!f->empty())
            files.push_back(*f);
    return files;
}

std::string usage_text()
{
    std::string text = "usage: quarnel-sim [OPTIONS] [ARGS...] [-- ARGS...]\n"
                       "       quarnel-sim --selftest [--png-sheet FILE] [OPTIONS]\n"
                       "Runs quarnel ARGS, or the panel self-test, on the virtual board.\n"
                       "Options may come before, between or after ARGS; everything after\n"
                       "-- goes to the program as it is (say -- -x for an argument -x).\n"
                       "Numbers are decimal.\n";
    for (const Option &opt : options) {
        std::string left = opt.alias ? std::string(opt.alias) + ", " + opt.name : opt.name;
        if (opt.value)
            left += std::string(" ") + opt.value;
        char line[256];
        std::snprintf(line, sizeof line, "  %-18s %s\n", left.c_str(), opt.help);
        text += line;
    }
    return text + exit_status_help();
}

} // namespace frontend
