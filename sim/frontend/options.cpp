/*
 * Turns the command line into an Options value and writes the help from the same table, so a row
 * added to options[] is both parsed and listed. parse_options walks argv, splits off a value,
 * finds the row and calls its apply function, which checks and stores the value; a refusal is a
 * UsageError thrown through bad(). Rules between options wait for check_together, after the last
 * word, so the order of the options does not matter to them. Asking for help or the version
 * returns before that step.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/bus.h"
#include "core/virtual_clock.h"
#include "exit_status.h"
#include "option_values.h"

namespace frontend {

namespace {

// One row of the table. Rows are written as plain braces in field order, so a new field belongs at
// the end with a default, or the existing rows shift.
struct Option {
    const char *name;  // with its dashes
    const char *value; // the value's name in the usage; nullptr for a flag
    // May hold newlines; usage_text indents the lines after the first.
    const char *help;
    // A plain function pointer, so the lambdas in the table cannot capture: an apply function sees
    // just the options and the word. The word is empty for a flag and for an optional value left
    // out.
    void (*apply)(Options &o, const std::string &value);
    const char *alias = nullptr; // a short name
    // A value that may be left out: the next word is its value only when
    // this says it is one ("--fail-mmap eperm m", "--fail-mmap m"); given
    // with = always.
    bool (*optional_value)(const std::string &word) = nullptr;
};

// Every option, in the order --help lists them.
const Option options[] = {
    {"--board-binary", "FILE",
     "run the static mipsel board binary FILE (quarnel, or\n"
     "quarnel-selftest with --selftest) instruction by instruction",
     [](Options &o, const std::string &v) { o.board_binary = file_name("--board-binary", v); }},
    {"--max-instructions", "N",
     "with --board-binary: instructions a thread may run\n"
     "without a register access, a sleep or a blocking call\n"
     "before it is a hang (default 1000000000)",
     [](Options &o, const std::string &v) {
         // A double holds whole numbers exactly up to 2^53, about 9e15, so the limit of 1e15 keeps
         // the conversion to an integer exact.
         double n = 0;
         if (!parse_decimal(v, n, true) || n < 1 || n > 1e15)
             bad("--max-instructions wants a whole number from 1 to 1000000000000000, not '" + v +
                 "'");
         o.max_instructions = static_cast<uint64_t>(n);
     }},
    {"--cpu-mhz", "F",
     "with --board-binary: every instruction the board binary\n"
     "retires takes --cpi cycles of an F MHz clock on the\n"
     "virtual clock (default: instructions take no time)",
     [](Options &o, const std::string &v) {
         // The value is stored before its range is tested, which does no harm because a refusal
         // throws and parse_options never returns these options. As no sign is accepted, the lower
         // test is there for 0, which check_together reads as not given.
         if (!parse_decimal(v, o.cpu_mhz, false) || o.cpu_mhz <= 0 || o.cpu_mhz > 100000)
             bad("--cpu-mhz wants a clock in MHz above 0 and at most 100000, not '" + v + "'");
     }},
    {"--cpi", "X", "with --cpu-mhz: cycles per instruction (default 1)",
     [](Options &o, const std::string &v) {
         if (!parse_decimal(v, o.cpi, false) || o.cpi <= 0 || o.cpi > 1000)
             bad("--cpi wants cycles per instruction above 0 and at most 1000, not '" + v + "'");
         // Lets check_together refuse --cpi without --cpu-mhz even when the value given equals the
         // default.
         o.cpi_given = true;
     }},
    {"--profile", "FILE",
     "with --cpu-mhz: where the board's CPU time went, per\n"
     "function and thread, as text (limited by --from, --to)",
     [](Options &o, const std::string &v) { o.profile = file_name("--profile", v); }},
    {"--profile-png", "FILE", "with --cpu-mhz: the same as a bar chart of the top functions",
     [](Options &o, const std::string &v) { o.profile_png = file_name("--profile-png", v); }},
    {"--stdin", nullptr,
     "with --board-binary: the program reads quarnel-sim's standard\n"
     "input (by default its standard input is empty)",
     [](Options &o, const std::string &) { o.pass_stdin = true; }},
    {"--gdb", "PORT",
     "with --board-binary: wait for gdb on 127.0.0.1:PORT (0: any\n"
     "free port), or at unix:PATH, before the first instruction",
     [](Options &o, const std::string &v) {
         // Serves the range check alone; the option is kept as text, in either form.
         double port = 0;
         const bool unix_path = v.rfind("unix:", 0) == 0;
         // A size of 5 is the bare "unix:" with no path. The 107 bytes are what a Unix socket
         // address holds on Linux beside its closing zero.
         if (unix_path ? v.size() == 5 || v.size() > 5 + 107
                       : !parse_decimal(v, port, true) || port > 65535)
             bad("--gdb wants a port from 0 to 65535 or unix:PATH (at most 107 bytes), not '" + v +
                 "'");
         o.gdb = v;
     }},
    {"--gdb-break-on-register", "OFFSET",
     "with --gdb: stop the program at every access of the\n"
     "register at window offset OFFSET (0x43000: SSI data); repeatable",
     [](Options &o, const std::string &v) {
         // Register offsets are hexadecimal everywhere else: 0x... is taken too.
         const bool hex = v.rfind("0x", 0) == 0 && v.size() > 2 && v.size() <= 10 &&
                          v.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
         double n = 0;
         // The hex form has at most 8 digits by now, so stoull can neither throw nor overflow. A
         // word that is neither form becomes UINT64_MAX, which the range test below refuses.
         // 0x43000 and 274432 name the same register.
         const uint64_t offset = hex ? std::stoull(v.substr(2), nullptr, 16)
                                     : (parse_decimal(v, n, true) ? uint64_t(n) : UINT64_MAX);
         if (offset >= sim::window_size || offset % 4)
             bad("--gdb-break-on-register wants a register's window offset, a multiple of 4 "
                 "below 0x8000000, not '" +
                 v + "'");
         // The window ends at 0x8000000, so an offset that passed fits 32 bits. Each use of the
         // option adds one more register.
         o.gdb_break_registers.push_back(uint32_t(offset));
     }},
    {"--fast-stores", "WHEN",
     "with --board-binary: the guest's stores to RAM on the\n"
     "emulator's fast path: auto (where this Unicorn needs it,\n"
     "default), on, off; the run is the same either way",
     [](Options &o, const std::string &v) {
         if (v == "auto")
             o.fast_stores = sim::StoreFix::automatic;
         else if (v == "on")
             o.fast_stores = sim::StoreFix::on;
         else if (v == "off")
             o.fast_stores = sim::StoreFix::off;
         else
             bad("--fast-stores wants auto, on or off, not '" + v + "'");
     }},
    {"--seconds", "S", "simulated seconds to run (default 10)",
     [](Options &o, const std::string &v) {
         o.seconds = seconds("--seconds", v);
         // Tells a chosen run length from the default: check_together holds --eye-at against the
         // length in a self-test only when the user set one.
         o.seconds_given = true;
     }},
    {"--png", "FILE", "write the glass (240 x 320) at the end of the run",
     [](Options &o, const std::string &v) { o.png = file_name("--png", v); }},
    {"--spi-hz", "HZ", "SPI clock in Hz (default 50000000)",
     [](Options &o, const std::string &v) {
         // Parsed as a whole number, so "5e7" and "50000000.0" are both refused.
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
    {"--mounting", "HOW",
     "how the module sits behind the glass the pictures show:\n"
     "TURN[-mirrored][:DX,DY], TURN none, quarter, half (the\n"
     "board's, default) or three-quarter clockwise; DX,DY the\n"
     "frame-memory column and row at the glass's memory corner",
     [](Options &o, const std::string &v) {
         if (!sim::parse_mounting(v, o.mounting))
             bad("--mounting wants none, quarter, half or three-quarter, optionally -mirrored, "
                 "optionally :DX,DY (columns below 240, rows below 320), not '" +
                 v + "'");
     }},
    {"--deny-devmem", nullptr, "opening /dev/mem fails with EACCES",
     [](Options &o, const std::string &) { o.deny_devmem = true; }},
    {"--fail-mmap", "[ERRNO]",
     "mapping the register window fails with einval (default)\n"
     "or eperm (a strict /dev/mem refusing a claimed range)",
     [](Options &o, const std::string &v) {
         // Kept apart from the error number because the option may come without a value;
         // mmap_errno then sets EINVAL. A wrong word reaches this refusal only in the form
         // --fail-mmap=WORD, since after a space it is left as a program argument.
         o.fail_mmap = true;
         if (!mmap_errno(v, o.fail_mmap_errno))
             bad("--fail-mmap wants einval or eperm, not '" + v + "'");
     },
     nullptr, mmap_errno_word},
    {"--fail-thread", nullptr, "starting the program's thread fails with EAGAIN",
     [](Options &o, const std::string &) { o.fail_thread = true; }},
    {"--realtime", nullptr, "sleep for real, to watch the run at the board's pace",
     [](Options &o, const std::string &) { o.realtime = true; }},
    {"--window", nullptr,
     "show the glass live in a window, at the board's pace, and\n"
     "keep it open after the run until it is closed; keys: 1 to 4\n"
     "zoom, + and - zoom in and out, space or p pauses (the\n"
     "virtual clock waits), q or Escape closes",
     [](Options &o, const std::string &) { o.window = true; }},
    {"--fast", nullptr, "with --window: as fast as the virtual clock goes",
     [](Options &o, const std::string &) { o.fast = true; }},
    {"--window-close", nullptr, "with --window: the window closes when the run ends",
     [](Options &o, const std::string &) { o.window_close = true; }},
    {"--trace", "FILE", "log every /dev/mem call, register access and wire byte",
     [](Options &o, const std::string &v) { o.trace = file_name("--trace", v); }},
    {"--trace-digest", "FILE",
     "instead of --trace, one line: the trace's count of lines\n"
     "and bytes and its FNV-1a-64 digests (of the bytes at\n"
     "offsets 0, 1, 2 and 3 modulo 4)",
     [](Options &o, const std::string &v) { o.trace_digest = file_name("--trace-digest", v); }},
    {"--exact-polls", nullptr,
     "simulate every status poll and FIFO store one by one\n"
     "(the same results, only slower; by default polls nothing\n"
     "can observe are skipped, FIFO stores taken in bulk)",
     [](Options &o, const std::string &) { o.exact_polls = true; }},
    {"--vcd", "FILE",
     "logic-analyser capture of SCK, MOSI, D/C, RESET, CS and TE (VCD);\n"
     "without --from/--to, the start-up up to 1 KiB into the first RAMWR",
     [](Options &o, const std::string &v) { o.vcd = file_name("--vcd", v); }},
    {"--bus-log", "FILE", "one line per panel command, decoded, with the waits and findings",
     [](Options &o, const std::string &v) { o.bus_log = file_name("--bus-log", v); }},
    {"--png-memory", "FILE", "the frame memory as stored, the graphics window outlined",
     [](Options &o, const std::string &v) { o.png_memory = file_name("--png-memory", v); }},
    {"--png-heat", "FILE", "how many times each pixel was written, with a legend",
     [](Options &o, const std::string &v) { o.png_heat = file_name("--png-heat", v); }},
    {"--png-every", "MS",
     "with --png-dir DIR: the glass every MS simulated milliseconds,\n"
     "as DIR/glass-00000.png, ...",
     [](Options &o, const std::string &v) {
         // The minimum of 1 matters twice: 0 stands for not given in check_together, and the
         // picture series steps its next time by this interval in a loop that would not end with a
         // step of 0.
         if (!parse_decimal(v, o.png_every_ms, false) || o.png_every_ms < 1 || o.png_every_ms > 1e6)
             bad("--png-every wants milliseconds from 1 to 1000000, not '" + v + "'");
     }},
    {"--png-dir", "DIR", "where --png-every puts its pictures (made if missing)",
     [](Options &o, const std::string &v) {
         // Tested here because file_name would ask for a file name in its message.
         if (v.empty())
             bad("--png-dir wants a directory");
         o.png_dir = v;
     }},
    {"--png-eye", "FILE",
     "what one refresh put on the glass, each row as the scan\n"
     "showed it: the last refresh shown whole by the end",
     [](Options &o, const std::string &v) { o.png_eye = file_name("--png-eye", v); }},
    {"--eye-at", "T", "with --png-eye: the last refresh shown whole by T seconds",
     [](Options &o, const std::string &v) { o.eye_at = seconds("--eye-at", v); }},
    {"--png-every-eye", nullptr,
     "with --png-every: the eye instead of the glass,\n"
     "as DIR/eye-00000.png, ...",
     [](Options &o, const std::string &) { o.png_every_eye = true; }},
    {"--te-wired", "PB<n>",
     "wire the panel's TE output to pin n of port B: bit n of\n"
     "its pin register reads TE",
     [](Options &o, const std::string &v) { o.te_wired = te_pin(v); }},
    {"--from", "T",
     "limit --trace, --trace-digest, --vcd, --bus-log, --png-heat,\n"
     "--png-every and --profile to simulated seconds from T on",
     [](Options &o, const std::string &v) { o.from = seconds("--from", v); }},
    {"--to", "T", "limit them to simulated seconds up to T",
     [](Options &o, const std::string &v) { o.to = seconds("--to", v); }},
    {"--fault", "NAME[@T]",
     "play a board fault (below), from the start or from T\n"
     "simulated seconds on; repeatable",
     [](Options &o, const std::string &v) { o.faults.push_back(fault(v)); }},
    {"--hang-after", "S",
     "a status poll while no byte leaves the wire for S\n"
     "simulated seconds is a hang (default 1)",
     [](Options &o, const std::string &v) {
         o.hang_after = seconds("--hang-after", v);
         // seconds() accepts 0, which would leave a poll no time at all before it counts as a
         // hang.
         if (o.hang_after < 1e-3)
             bad("--hang-after wants at least 0.001 seconds, not '" + v + "'");
     }},
    {"--selftest", nullptr, "bring the panel up and run its self-test; ends when it returns",
     [](Options &o, const std::string &) { o.selftest = true; }},
    {"--png-sheet", "FILE", "with --selftest: one tile of the glass at every pause",
     [](Options &o, const std::string &v) { o.png_sheet = file_name("--png-sheet", v); }},
    {"--progress-after", "S",
     "on a terminal, the run's progress on one line after S\n"
     "seconds of wall time (default 1)",
     [](Options &o, const std::string &v) {
         // Has no upper limit except the 32 characters parse_decimal takes, so a large number can
         // keep the line away for a whole run.
         if (!parse_decimal(v, o.progress_after, false))
             bad("--progress-after wants a decimal number of seconds, not '" + v + "'");
     }},
    {"--default-arg", "ARG", "the program's argument when none is given",
     [](Options &o, const std::string &v) { o.default_arg = v; }},
    {"--help", nullptr, "this text", [](Options &o, const std::string &) { o.help = true; }, "-h"},
    {"--version", nullptr, "quarnel-sim's version",
     [](Options &o, const std::string &) { o.version = true; }},
};

// Matches whole names only: a shortened option is unknown, not completed. Returns nullptr when no
// row fits.
const Option *find_option(const std::string &name)
{
    for (const Option &opt : options)
        if (name == opt.name || (opt.alias && name == opt.alias))
            return &opt;
    return nullptr;
}


} // namespace

// Throws UsageError at the first bad word or, after the last word, at the first bad combination.
// When an option that takes one value is repeated, the later value replaces the earlier; --fault
// and --gdb-break-on-register collect theirs.
Options parse_options(int argc, char **argv)
{
    Options o;
    bool program_args = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The test for an empty word must come before the look at its first character. A lone "-"
        // is not a program argument here: it goes on to the option lookup and is refused as
        // unknown.
        if (program_args || a.empty() || a[0] != '-') {
            o.args.push_back(a);
            continue;
        }
        // Only the first "--" is dropped; a later one is handed to the program like any other
        // word.
        if (a == "--") {
            program_args = true;
            continue;
        }
        // Keeps "no value" apart from "an empty value": "--png=" arrives as an empty string and is
        // refused by file_name, while "--png" alone goes on to take the next word.
        std::optional<std::string> value;
        // Splits at the first =, so --default-arg=a=b gives the value a=b. Short names are not
        // split, so "-h=x" is looked up whole and not found.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            // Cuts the name only after the value has been copied out of the same string.
            a.resize(eq);
        }
        const Option *opt = find_option(a);
        if (!opt)
            bad("unknown option " + a + " (program arguments that start with - go after --)");
        // Catches --window=yes, which would otherwise be taken as a plain --window.
        if (!opt->value && value)
            bad(a + " takes no value");
        // The next word is consumed only if the row recognises it. Otherwise value stays unset,
        // apply gets an empty string, and the word is read on its own in the next round.
        if (opt->value && !value && opt->optional_value) {
            if (i + 1 < argc && opt->optional_value(argv[i + 1]))
                value = argv[++i];
        } else if (opt->value && !value) {
            if (i + 1 >= argc)
                bad(a + " needs a value");
            // Taken whatever it looks like: "--png --trace" writes to a file named --trace, and a
            // "--" here is a value, not the end of the options.
            value = argv[++i];
        }
        opt->apply(o, value.value_or(""));
        // Words after --help are not looked at and the combination is not checked, so "--fast
        // --help" still prints the help. A bad option before it has already thrown.
        if (o.help || o.version)
            return o;
    }
    // Must follow the loop, since a rule may concern an option that comes later on the line. It
    // also changes o, turning realtime on for a window.
    check_together(o);
    // The self-test takes no arguments, so the default is held back there instead of reaching a
    // run that refuses them.
    if (o.args.empty() && !o.selftest && !o.default_arg.empty())
        o.args.push_back(o.default_arg);
    return o;
}

// Lists the single files the options name, leaving out those not given. A new option that writes a
// file has to be added to this list by hand. Inputs such as the board binary are not in it.
std::vector<std::string> output_files(const Options &o)
{
    std::vector<std::string> files;
    // Walks pointers because an initializer list of strings would copy each one.
    for (const std::string *f : {&o.png, &o.png_sheet, &o.trace, &o.trace_digest, &o.vcd,
                                 &o.bus_log, &o.png_memory, &o.png_heat, &o.png_eye, &o.profile,
                                 &o.profile_png})
        if (!f->empty())
            files.push_back(*f);
    return files;
}

// Holds at most one entry, the directory of the picture series; the pictures' own names are made
// as the run goes and appear in neither list.
std::vector<std::string> output_dirs(const Options &o)
{
    if (o.png_dir.empty())
        return {};
    return {o.png_dir};
}

// Built from the option and fault tables, so the help follows them without being edited. The usage
// lines at the top are written by hand.
std::string usage_text()
{
    std::string text = "usage: quarnel-sim [OPTIONS] [ARGS...] [-- ARGS...]\n"
                       "       quarnel-sim --selftest [--png-sheet FILE] [OPTIONS]\n"
                       "       quarnel-sim --board-binary FILE [OPTIONS] [ARGS...]\n"
                       "Runs quarnel ARGS, or the panel self-test, on the virtual board.\n"
                       "Options may come before, between or after ARGS; everything after\n"
                       "-- goes to the program as it is (say -- -x for an argument -x).\n"
                       "Numbers are decimal.\n";
    for (const Option &opt : options) {
        std::string left = opt.alias ? std::string(opt.alias) + ", " + opt.name : opt.name;
        if (opt.value)
            left += std::string(" ") + opt.value;
        // Continuation lines of the help line up under its first.
        std::string help = opt.help;
        // Two leading spaces, the 21-character name column and the space after it: help text
        // starts at column 24, and the format string below must agree.
        const std::string indent(2 + 21 + 1, ' ');
        // The increment steps past the newline before inserting, and the loop then skips the
        // inserted spaces, so the search goes on in the text that follows.
        for (size_t nl = 0; (nl = help.find('\n', nl)) != std::string::npos; nl += indent.size())
            help.insert(++nl, indent);
        // A name too long for its column has its help on the next line.
        if (left.size() > 21)
            left += "\n" + indent.substr(1);
        char line[512];
        // A name over 21 characters brought its own line break and 23 spaces, and the format's
        // space before the help makes 24. An entry longer than 511 characters, indents included,
        // is cut there, so long help needs a larger buffer.
        std::snprintf(line, sizeof line, "  %-21s %s\n", left.c_str(), help.c_str());
        text += line;
    }
    text += "Board faults for --fault:\n";
    // Names come from the table that fault() searches, so the help offers what --fault accepts.
    for (const sim::FaultInfo &f : sim::fault_table()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-21s %s\n", f.name, f.what);
        text += line;
    }
    return text + exit_status_help();
}

// The pieces are joined by the compiler, so QUARNEL_VERSION must be defined as a quoted string.
std::string version_text() { return "quarnel-sim " QUARNEL_VERSION "\n"; }

} // namespace frontend
