/*
 * Turns option words into checked values for the option table. Number parsing goes through
 * parse_decimal, which reports failure by its result; the functions that know the option's name
 * turn that into a UsageError by way of bad(). The mmap pair also reports by result, since one of
 * them is used to ask whether a word is a value at all.
 */
#include "option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/virtual_clock.h"
#include "options.h"

namespace frontend {

void bad(const std::string &why) { throw UsageError(why); }

// Leaves out untouched on failure. ".5" and "5." both pass.
bool parse_decimal(const std::string &s, double &out, bool whole)
{
    size_t digits = 0, points = 0;
    for (const char c : s) {
        // The point is counted only where a fraction is allowed, so a second point falls through
        // to the refusal.
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !whole && points++ == 0)
            continue;
        else
            return false;
    }
    // Refuses an empty word and a lone point, which the loop lets through.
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

double seconds(const std::string &option, const std::string &v)
{
    double t = 0;
    // No lower bound is tested because parse_decimal takes no sign.
    if (!parse_decimal(v, t, false) || t > 1e6)
        bad(option + " wants a decimal number of seconds from 0 to 1000000, not '" + v + "'");
    return t;
}

sim::ScheduledFault fault(const std::string &v)
{
    // Without an @, substr takes the whole word as the name.
    const auto at = v.find('@');
    const sim::FaultInfo *f = sim::find_fault(v.substr(0, at));
    if (!f) {
        std::string names;
        for (const sim::FaultInfo &i : sim::fault_table())
            names += std::string(names.empty() ? "" : ", ") + i.name;
        bad("--fault wants one of " + names + ", optionally @SECONDS, not '" + v + "'");
    }
    const double s = at == std::string::npos ? 0 : seconds("--fault NAME@T", v.substr(at + 1));
    // Rounds to whole microseconds first: 1.25 s becomes 1250000 us. The limit of 1000000 s comes
    // to 1e18 ps, which fits 64 bits.
    return {f->fault, static_cast<uint64_t>(std::llround(s * 1e6)) * sim::ps_per_us};
}

int te_pin(const std::string &v)
{
    double n = -1;
    // One or two digits are taken, so PB5 and PB05 are the same pin.
    const bool number = v.size() >= 3 && v.size() <= 4 && v.compare(0, 2, "PB") == 0 &&
                        parse_decimal(v.substr(2), n, true) && n <= 31;
    if (!number || n == 7 || n == 10)
        bad("--te-wired wants a port B pin PB00 to PB31 other than PB07 and PB10 (the panel's "
            "D/C and reset), not '" +
            v + "'");
    return int(n);
}

bool mmap_errno(const std::string &v, int &out)
{
    if (v.empty() || v == "einval")
        out = EINVAL;
    else if (v == "eperm")
        out = EPERM;
    else
        return false;
    return true;
}
// An empty word is refused here though mmap_errno takes it as the default, so an empty program
// argument is not swallowed as the option's value.
bool mmap_errno_word(const std::string &v)
{
    int e = 0;
    return !v.empty() && mmap_errno(v, e);
}

} // namespace frontend
