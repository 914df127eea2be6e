// The values options take, each checked as it is parsed; a bad one is a
// UsageError naming the option.
#pragma once

#include <string>

#include "core/faults.h"
#include "options.h"

namespace frontend {

[[noreturn]] inline void bad(const std::string &why) { throw UsageError(why); }

// Plain decimal: digits, optionally a point and more digits; no sign, no
// spaces, no hex, no exponent.
bool parse_decimal(const std::string &s, double &out, bool whole);
std::string file_name(const std::string &option, const std::string &v);
double seconds(const std::string &option, const std::string &v);
// "NAME" or "NAME@SECONDS".
sim::ScheduledFault scheduled_fault(const std::string &v);
// "PB<n>": a pin of port B other than the panel's own two.
int te_pin(const std::string &v);

} // namespace frontend
