// Checks an output path before a run, so that a run never ends in a file
// that cannot be written.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// True when `path` can be written as its writer will: a pipe or a device in
// place, a file (a new one, or the file a symbolic link names) under a
// temporary name in its directory that is then renamed onto it; otherwise
// the reason in `why`. Creates nothing.
bool can_write_file(const std::string &path, std::string &why);

// True when files can be made in the directory `path`, or it can be made.
bool can_fill_dir(const std::string &path, std::string &why);

// Why two of the output files, or one and the board binary, are the same
// file however they are spelt; "" when none are. Pipes and devices may be
// shared.
std::string output_clash(const std::vector<std::string> &files, const std::string &board_binary);

// Whether the directory holds a picture of a series (glass-NNNNN.png).
bool holds_picture_series(const std::string &dir);

} // namespace frontend
