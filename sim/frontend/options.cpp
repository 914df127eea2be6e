#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace frontend {

namespace {

const char usage_text[] =
    "usage: quarnel-sim [OPTIONS] [--] [ARGS...]\n"
    "       quarnel-sim --selftest [--png-sheet FILE] [OPTIONS]\n"
    "       quarnel-sim --board-binary FILE [OPTIONS] [--] [ARGS...]\n"
    "Runs quarnel ARGS, or the panel self-test, on the virtual board.\n"
    "  --board-binary FILE  run the static mipsel board binary FILE (quarnel, or\n"
    "                  quarnel-selftest with --selftest) instruction by instruction\n"
    "  --max-instructions N  with --board-binary: instructions a thread may run\n"
    "                  without a system call or register access before it is a\n"
    "                  hang (default 1000000000)\n"
    "  --seconds S     simulated seconds to run (default 10)\n"
    "  --png FILE      write the glass (240 x 320) at the end of the run\n"
    "  --spi-hz HZ     SPI clock in Hz (default 50000000)\n"
    "  --glass KIND    the glass the pictures show: ips (the board's, default), tn, ips-bgr\n"
    "  --deny-devmem   opening /dev/mem fails with EACCES\n"
    "  --fail-mmap     mapping the register window fails with EINVAL\n"
    "  --realtime      sleep for real, to watch the run at the board's pace\n"
    "  --window        show the glass live (with --realtime at the board's pace)\n"
    "  --trace FILE    log every /dev/mem call, register access and wire byte\n"
    "  --exact-polls   simulate every status poll one by one (the same results,\n"
    "                  only slower; by default polls nothing can observe are skipped)\n"
    "  --vcd FILE      logic-analyser capture of SCK, MOSI, D/C, RESET and CS (VCD);\n"
    "                  without --from/--to, the start-up up to the first full-panel RAMWR\n"
    "  --bus-log FILE  one line per panel command, decoded, with the waits and findings\n"
    "  --png-memory FILE  the frame memory as stored, the graphics window outlined\n"
    "  --png-heat FILE    how many times each pixel was written, with a legend\n"
    "  --png-every MS  with --png-dir DIR: the glass every MS simulated milliseconds,\n"
    "                  as DIR/glass-00000.png, ...\n"
    "  --from T, --to T  limit --trace, --vcd, --bus-log, --png-heat and --png-every\n"
    "                  to simulated seconds T..T\n"
    "  --selftest      bring the panel up and run its self-test; ends when it returns\n"
    "  --png-sheet FILE  with --selftest: one tile of the glass at every pause\n"
    "  --help          this text\n"
    "Exit status: 5 if the board binary faulted (a bad access, an illegal\n"
    "instruction, a trap, abort), else 4 if one of its threads hung, else 3 if the\n"
    "board saw a violation, else the program's own status if it exited, else 0;\n"
    "64 for bad options, 65 for a file that is not a static little-endian MIPS32\n"
    "executable, 66 for one that cannot be read, 69 for a feature not built in.\n";

[[noreturn]] void bad_usage(const std::string &why)
{
    std::fprintf(stderr, "quarnel-sim: %s\n%s", why.c_str(), usage_text);
    std::exit(exit_usage);
}

bool parse_number(const char *s, double &out)
{
    char *end = nullptr;
    errno = 0;
    out = std::strtod(s, &end);
    return errno == 0 && end != s && *end == '\0' && std::isfinite(out);
}

} // namespace

Options parse_options(int argc, char **argv)
{
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0)
            break;
        std::optional<std::string> value;
        if (const auto eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        }
        auto take = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= argc)
                bad_usage(a + " needs a value");
            return argv[++i];
        };
        auto flag = [&] {
            if (value)
                bad_usage(a + " takes no value");
            return true;
        };
        if (a == "--help") {
            flag();
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (a == "--seconds") {
            const std::string v = take();
            if (!parse_number(v.c_str(), o.seconds) || o.seconds < 0 || o.seconds > 1e6)
                bad_usage("--seconds wants a number of seconds from 0 to 1000000, not '" + v + "'");
            o.seconds_given = true;
        } else if (a == "--selftest") {
            o.selftest = flag();
        } else if (a == "--png-sheet") {
            o.png_sheet = take();
            if (o.png_sheet.empty())
                bad_usage("--png-sheet wants a file name");
        } else if (a == "--png") {
            o.png = take();
            if (o.png.empty())
                bad_usage("--png wants a file name");
        } else if (a == "--spi-hz") {
            const std::string v = take();
            double hz = 0;
            if (!parse_number(v.c_str(), hz) || hz < 1000 || hz > 1e9 || hz != std::floor(hz))
                bad_usage("--spi-hz wants a whole number of Hz from 1000 to 1000000000, not '" + v +
                          "'");
            o.spi_hz = static_cast<uint64_t>(hz);
        } else if (a == "--glass") {
            const std::string v = take();
            if (!sim::parse_glass_profile(v, o.glass))
                bad_usage("--glass wants ips, tn or ips-bgr, not '" + v + "'");
        } else if (a == "--trace") {
            o.trace = take();
            if (o.trace.empty())
                bad_usage("--trace wants a file name");
        } else if (a == "--board-binary") {
            o.board_binary = take();
            if (o.board_binary.empty())
                bad_usage("--board-binary wants a file name");
        } else if (a == "--max-instructions") {
            const std::string v = take();
            double n = 0;
            if (!parse_number(v.c_str(), n) || n < 1 || n > 1e15 || n != std::floor(n))
                bad_usage("--max-instructions wants a whole number from 1 to 1e15, not '" + v +
                          "'");
            o.max_instructions = static_cast<uint64_t>(n);
        } else if (a == "--vcd" || a == "--bus-log" || a == "--png-memory" || a == "--png-heat" ||
                   a == "--png-dir") {
            std::string &file = a == "--vcd"          ? o.vcd
                                : a == "--bus-log"    ? o.bus_log
                                : a == "--png-memory" ? o.png_memory
                                : a == "--png-heat"   ? o.png_heat
                                                      : o.png_dir;
            file = take();
            if (file.empty())
                bad_usage(a + " wants a " + (a == "--png-dir" ? "directory" : "file name"));
        } else if (a == "--png-every") {
            const std::string v = take();
            if (!parse_number(v.c_str(), o.png_every_ms) || o.png_every_ms < 1 ||
                o.png_every_ms > 1e6)
                bad_usage("--png-every wants milliseconds from 1 to 1000000, not '" + v + "'");
        } else if (a == "--from" || a == "--to") {
            const std::string v = take();
            double &t = a == "--from" ? o.from : o.to;
            if (!parse_number(v.c_str(), t) || t < 0 || t > 1e6)
                bad_usage(a + " wants a number of seconds from 0 to 1000000, not '" + v + "'");
        } else if (a == "--deny-devmem") {
            o.deny_devmem = flag();
        } else if (a == "--fail-mmap") {
            o.fail_mmap = flag();
        } else if (a == "--realtime") {
            o.realtime = flag();
        } else if (a == "--window") {
            o.window = flag();
        } else if (a == "--exact-polls") {
            o.exact_polls = flag();
        } else {
            bad_usage("unknown option " + a);
        }
    }
    for (; i < argc; ++i)
        o.args.emplace_back(argv[i]);
    if (o.selftest && !o.args.empty())
        bad_usage("--selftest takes no program arguments");
    if (!o.png_sheet.empty() && !o.selftest)
        bad_usage("--png-sheet goes with --selftest");
    if ((o.png_every_ms > 0) != !o.png_dir.empty())
        bad_usage("--png-every and --png-dir go together");
    if (o.from >= 0 && o.to >= 0 && o.to < o.from)
        bad_usage("--to must not come before --from");
    return o;
}

} // namespace frontend
