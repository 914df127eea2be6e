// Runs a command with its output captured.
#pragma once

#include <string>
#include <vector>

namespace qtest {

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

Outcome run_command(const std::vector<std::string> &argv);

std::vector<std::string> lines_of(const std::string &text);

} // namespace qtest
