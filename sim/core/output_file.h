// Output files that are whole or absent: a regular file (or a new one) is
// written beside its final name and renamed into place when it is complete;
// a pipe or a device is written in place. A symbolic link given as the name
// is followed to the file it names, which is written, and the link stays.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

// "-" names standard output, written in place: the descriptor it is at
// (quarnel-sim moves it off descriptor 1, where the program's own output
// goes to standard error instead); 1 until told.
inline bool is_standard_output(const std::string &path) { return path == "-"; }
void set_standard_output(int fd);
int standard_output();

// The file a path names once its symbolic links are followed, also when
// the last one points at a file that does not exist yet; the path itself
// when it is no link.
std::string output_target(const std::string &path);

// A stream of text for a recording.
class OutputStream {
  public:
    OutputStream() = default;
    ~OutputStream(); // not committed: the temporary file goes
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;

    // false with errno set when it cannot be opened.
    bool open(const std::string &path);
    std::FILE *file() const { return file_; }
    const std::string &path() const { return path_; }
    // Closes the stream and puts it in place; false with errno set when a
    // write, the close or the rename failed (nothing is left then).
    bool commit();

  private:
    void abandon();

    std::FILE *file_ = nullptr;
    std::string path_;   // as given
    std::string target_; // where it ends up
    std::string temp_;   // "" when written in place
    int slot_ = -1;      // its entry among the temporaries
};

// Removes every temporary output file still open; safe in a signal handler.
void remove_output_temporaries() noexcept;

} // namespace sim
