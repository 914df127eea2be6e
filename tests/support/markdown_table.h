// A table of a Markdown text, as the README writes them: its rows' lines,
// and what stands between backticks in a cell.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace qtest {

// The rows of the table whose header line is `header`, as lines ("| a | b |").
inline std::vector<std::string> table_rows(const std::string &text, const std::string &header)
{
    std::vector<std::string> rows;
    bool in = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string l = text.substr(at, end - at);
        at = end + 1;
        if (l == header) {
            in = true;
        } else if (in && l.rfind("|---", 0) != 0) {
            if (l.rfind("| ", 0) != 0)
                break;
            rows.push_back(l);
        }
    }
    return rows;
}

// Each text between a pair of backticks.
inline std::vector<std::string> backticked(const std::string &cell)
{
    std::vector<std::string> out;
    for (size_t open = cell.find('`'); open != std::string::npos;) {
        const size_t close = cell.find('`', open + 1);
        if (close == std::string::npos)
            break;
        out.push_back(cell.substr(open + 1, close - open - 1));
        open = cell.find('`', close + 1);
    }
    return out;
}

} // namespace qtest
