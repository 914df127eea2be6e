// The values quarnel-sim's options take, each checked: a bad one throws
// UsageError with what the option wants.
#pragma once

#include <string>

#include "core/faults.h"

namespace frontend {

[[noreturn]] void bad(const std::string &why);
// Plain decimal: digits, optionally a point and more digits; no sign, no
// spaces, no hex, no exponent.
bool parse_decimal(const std::string &s, double &out, bool whole);
std::string file_name(const std::string &option, const std::string &v);
// Seconds from 0 to 1000000.
double seconds(const std::string &option, const std::string &v);
// "NAME" or "NAME@SECONDS".
sim::ScheduledFault fault(const std::string &v);
// "PB<n>": a pin of port B other than the panel's own two.
int te_pin(const std::string &v);
// --fail-mmap's errors by name, "" for the first (EINVAL); false for
// another word.
bool mmap_errno(const std::string &v, int &out);
// A word that names one of them.
bool mmap_errno_word(const std::string &v);

} // namespace frontend
