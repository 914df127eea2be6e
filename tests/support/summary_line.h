// quarnel-sim's summary line, "sim: t=... key=value ...": a field's value.
#pragma once

#include <string>

namespace qtest {

// The value of key in a summary line; "" when the line has no such field.
inline std::string summary_value(const std::string &line, const std::string &key)
{
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

} // namespace qtest
