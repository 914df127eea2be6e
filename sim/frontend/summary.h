// The summary line: one place for its fields, their order and their syntax.
// Each field is key=value, the value one word: a number, a word, a word
// and its reason after a colon (flush_check=off:stripped), a span a..b or a
// count of a whole a/b. A run that has no use for a figure leaves it out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace frontend {

struct RunState;

class Summary {
  public:
    void add(const std::string &key, const std::string &value) { fields_.emplace_back(key, value); }
    // "sim: k=v k=v ...", without its newline.
    std::string line() const;

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// The figures of the run that apply to it: the graphics' ones only when the
// program drew through a graphics core (not the self-test).
Summary run_summary(const RunState &state);

} // namespace frontend
