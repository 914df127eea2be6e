// Runs a command with its output captured.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qtest {

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

Outcome run_command(const std::vector<std::string> &argv);

// A command started with its stdout and stderr captured and its descriptor 3
// the write end of a pipe, whose read end `stream` is; its output is
// collected by finish().
struct Started {
    int pid = -1;
    std::FILE *stream = nullptr;
    std::string out_path, err_path;
};
Started start_command(const std::vector<std::string> &argv);
// Closes the stream, waits for the command and collects its outputs.
Outcome finish(Started &s);
// Runs the commands, at most `at_once` at a time in their order, each next
// one started as soon as one ends; their outcomes in the commands' order.
std::vector<Outcome> run_side_by_side(const std::vector<std::vector<std::string>> &commands,
                                      size_t at_once);

// A command run with its stdout on a terminal (a pseudo-terminal whose
// output is `out`), its stdin and stderr /dev/null.
Outcome run_on_terminal(const std::vector<std::string> &argv);

std::vector<std::string> lines_of(const std::string &text);

// The value of key in the summary line ("sim: t=... key=value ...") among
// quarnel-sim's lines; "" when there is no summary or no such field.
std::string summary_field(const std::vector<std::string> &lines, const std::string &key);

// The program's path on PATH, or "" when there is none.
std::string find_program(const std::string &name);

} // namespace qtest
