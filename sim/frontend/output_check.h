// Checks an output path before a run, so that a run never ends in a file
// that cannot be written.
#pragma once

#include <string>

namespace frontend {

// True when `path` can be created or overwritten as a file; otherwise the
// reason in `why`. Creates nothing.
bool can_write_file(const std::string &path, std::string &why);

// True when files can be made in the directory `path`, or it can be made.
bool can_fill_dir(const std::string &path, std::string &why);

} // namespace frontend
