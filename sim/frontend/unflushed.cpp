/*
 * Takes the bytes a stdio stream still holds out of it and words an advisory about them; an empty
 * advisory means nothing was pending.
 */
#include "unflushed.h"

#include <cstring>

#include <stdio_ext.h>

namespace frontend {

Unflushed discard_unflushed(std::FILE *f)
{
    Unflushed lost;
    // The lock spans count, copy and purge, so no other thread's output is dropped uncounted.
    flockfile(f);
    lost.bytes = __fpending(f);
    if (lost.bytes) {
        // glibc: the pending bytes start at the write buffer's base.
        const char *data = f->_IO_write_base;
        const void *nl = std::memchr(data, '\n', lost.bytes);
        lost.first_line.assign(data, nl ? static_cast<const char *>(nl) - data : lost.bytes);
    }
    __fpurge(f);
    funlockfile(f);
    return lost;
}

std::string unflushed_advisory(const char *stream, const Unflushed &lost)
{
    if (!lost.bytes)
        return "";
    // A 75-byte line is quoted as 60 bytes and "..."; one of 60 stays whole.
    std::string line = lost.first_line.substr(0, 60);
    if (line.size() < lost.first_line.size())
        line += "...";
    return std::string("the program's ") + stream + " still held " + std::to_string(lost.bytes) +
           " bytes its stdio had not written, starting \"" + line +
           "\"; a killed process loses them (write each line when it is printed)";
}

} // namespace frontend
