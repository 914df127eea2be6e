// Two text streams compared byte for byte as they are read, in large blocks:
// a trace of hundreds of megabytes costs no line-by-line work, and a
// difference is still named by its first differing line in both versions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace qtest {

struct StreamComparison {
    uint64_t lines = 0; // identical lines before the first difference (all, if none)
    uint64_t bytes = 0; // identical bytes before it
    // "" when the streams are identical; else "line N: NAME_A <line>  NAME_B <line>",
    // <end> for a stream that ended there.
    std::string difference;
};

// Reads `a` and `b` to their ends (so that their writers never block) and
// compares them. `line`, when given, sees every line the two have in common
// up to the first difference, without its newline.
StreamComparison compare_streams(std::FILE *a, std::FILE *b, const std::string &name_a,
                                 const std::string &name_b,
                                 const std::function<void(std::string_view)> &line = {});

} // namespace qtest
