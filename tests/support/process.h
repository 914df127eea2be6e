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

namespace qtest {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace qtest
