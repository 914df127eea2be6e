// What a stdio stream still holds that never reached its file descriptor:
// lost when the process is killed, as the board's would be.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace frontend {

struct Unflushed {
    size_t bytes = 0;
    std::string first_line; // without its newline
};

// Counts and throws away what `f` holds unwritten.
Unflushed discard_unflushed(std::FILE *f);

// The advisory's text for what was lost; empty when nothing was.
std::string unflushed_advisory(const char *stream, const Unflushed &lost);

} // namespace frontend
