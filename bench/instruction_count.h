// Instructions of whole processes, counted by valgrind's callgrind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Counted {
    bool ok = false;
    std::string why; // when not ok
    uint64_t total = 0;
    // Inclusive counts of the functions asked for, in their order; 0 for
    // one the profile does not name.
    std::vector<uint64_t> inclusive;
    std::string out, err; // the program's output
};

// What is missing to count (valgrind, callgrind_annotate), or "".
std::string callgrind_missing();

// Runs argv (argv[0] a path) whole under callgrind, its profile written to
// `profile`; each of `functions` is part of a function's name as
// callgrind_annotate prints it ("watched_flush(").
Counted count_instructions(const std::vector<std::string> &argv, const std::string &profile,
                           const std::vector<std::string> &functions);

} // namespace bench
