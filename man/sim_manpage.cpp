// Writes quarnel-sim's manual page from its roff template and its --help
// text: each template line `.\" --help: PART` becomes that part of the
// help (synopsis, description, options, faults, exit-status), so the page
// says what --help says.
//   quarnel-sim-manpage TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/options.h"

namespace {

struct Item {
    std::string left;               // "--png FILE", "-h, --help", "130, 143"
    std::vector<std::string> lines; // its text, as --help breaks it
};

// The help text split up for the page. The synopsis lines have lost their "usage: " prefix or the
// indentation that matches it, and `items` is keyed by "options", "faults" or "exit-status".
struct Help {
    std::vector<std::string> synopsis, description;
    std::map<std::string, std::vector<Item>> items; // by part
};

// Strips spaces only, so tabs stay; a string of nothing but spaces becomes empty.
std::string trim(const std::string &s)
{
    const auto from = s.find_first_not_of(' ');
    return from == std::string::npos ? "" : s.substr(from, s.find_last_not_of(' ') - from + 1);
}

// Text for roff: backslashes and dashes escaped, no request at a line's start.
std::string roff(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Tested on the escaped text: a leading dash has already become `\-`, so only a dot or an
    // apostrophe can still open a request. `\&` prints nothing and has no width.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// An item's left column, item names in bold and their values in italics:
// "-h, --help", "--fault NAME[@T]".
std::string tag(const std::string &left, bool with_values)
{
    std::string out;
    std::istringstream parts(left);
    // Commas separate alternatives, each set in bold on its own: "130, 143" gives two bold numbers
    // joined by a plain comma.
    for (std::string part; std::getline(parts, part, ',');) {
        part = trim(part);
        const auto space = part.find(' ');
        if (!out.empty())
            out += ", ";
        // Without a space, substr(0, npos) takes the whole part. "--png FILE" becomes
        // `\fB\-\-png\fR \fIFILE\fR`.
        out += "\\fB" + roff(part.substr(0, space)) + "\\fR";
        if (space != std::string::npos) {
            if (!with_values)
                throw std::runtime_error("a value in '" + left + "'");
            out += " \\fI" + roff(part.substr(space + 1)) + "\\fR";
        }
    }
    return out;
}

// The column where the items' texts start: after the first gap of two or
// more spaces (an item whose left column fills its width has only one).
size_t text_column(const std::vector<std::string> &lines)
{
    size_t column = std::string::npos;
    // The leftmost text found in the block wins. The search starts at 2 to skip the indentation:
    // in "  -h, --help  show" the gap is at 12 and the text at 14. Continuation lines count too,
    // since their blank left column is itself a gap. With no gap in the block the result stays
    // npos.
    for (const std::string &l : lines) {
        const auto gap = l.find("  ", 2);
        const auto text = gap == std::string::npos ? gap : l.find_first_not_of(' ', gap);
        if (text != std::string::npos && text < column)
            column = text;
    }
    return column;
}

// Splits one indented block into items by a single column shared by all its lines; a line that
// does not fit throws rather than ending up garbled in the page.
std::vector<Item> parse_items(const std::vector<std::string> &lines)
{
    const size_t column = text_column(lines);
    std::vector<Item> items;
    for (const std::string &l : lines) {
        // A name too long for its column stands alone; its text follows.
        if (l.size() > 2 && l[2] != ' ' && l.find("  ", 2) == std::string::npos) {
            items.push_back({trim(l), {}});
            continue;
        }
        // The length test comes first because it also covers a column of npos, so the indexing
        // stays within the line. Text must start exactly at the column, after a space; deeper
        // indentation is rejected.
        if (l.size() <= column || l[column - 1] != ' ' || l[column] == ' ')
            throw std::runtime_error("not an item of the help's columns: '" + l + "'");
        const std::string left = trim(l.substr(0, column));
        if (left.empty()) {
            // Continuation text belongs to the item before it, so the first line of a block cannot
            // be one.
            if (items.empty())
                throw std::runtime_error("a continuation before any item: '" + l + "'");
            items.back().lines.push_back(l.substr(column));
        } else {
            items.push_back({left, {l.substr(column)}});
        }
    }
    return items;
}

// Reads the help in its fixed order: synopsis, description, options, then headed sections. `i`
// only moves forward, and each stage stops at the line where the next begins.
Help parse(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    Help h;
    size_t i = 0;
    const std::string usage = "usage: ";
    if (lines.empty() || lines[0].rfind(usage, 0) != 0)
        throw std::runtime_error("the help does not start with '" + usage + "'");
    h.synopsis.push_back(lines[i++].substr(usage.size()));
    // Further synopsis lines are indented by seven spaces, the width of "usage: ".
    while (i < lines.size() && lines[i].rfind(std::string(usage.size(), ' '), 0) == 0)
        h.synopsis.push_back(trim(lines[i++]));
    // The description runs to the first line indented by two spaces, which opens the options.
    // Empty lines before that are kept as part of it.
    while (i < lines.size() && lines[i].rfind("  ", 0) != 0)
        h.description.push_back(lines[i++]);
    // The options' items, then each section under its heading.
    const std::map<std::string, std::string> headings = {
        {"Board faults for --fault:", "faults"},
        {"Exit status (the first that applies):", "exit-status"},
    };
    std::string part = "options";
    // Each pass takes a block, then the heading of the next one, so the loop always advances. A
    // heading on the last line gets no entry, and roff_part() then throws when that part is asked
    // for.
    while (i < lines.size()) {
        std::vector<std::string> block;
        while (i < lines.size() && lines[i].rfind("  ", 0) == 0)
            block.push_back(lines[i++]);
        h.items[part] = parse_items(block);
        if (i < lines.size()) {
            // Whatever ended the block must be a known heading, so an empty line between sections
            // throws as well.
            const auto known = headings.find(lines[i]);
            if (known == headings.end())
                throw std::runtime_error("a heading the manual page has no place for: '" +
                                         lines[i] + "'");
            part = known->second;
            ++i;
        }
    }
    return h;
}

std::string roff_part(const Help &h, const std::string &part)
{
    std::string out;
    if (part == "synopsis") {
        // No-fill mode keeps the synopsis line breaks, which roff would otherwise join into one
        // paragraph.
        out += ".nf\n";
        for (const std::string &l : h.synopsis) {
            const auto space = l.find(' ');
            // The first word goes in bold; the rest keeps its leading space, which separates the
            // two.
            out += "\\fB" + roff(l.substr(0, space)) + "\\fR" +
                   (space == std::string::npos ? "" : roff(l.substr(space))) + "\n";
        }
        return out + ".fi\n";
    }
    if (part == "description") {
        for (const std::string &l : h.description)
            out += roff(l) + "\n";
        return out;
    }
    const auto items = h.items.find(part);
    if (items == h.items.end())
        throw std::runtime_error("the help has no part '" + part + "'");
    for (const Item &item : items->second) {
        // `.TP` takes the next line as the tag and indents the text after it. Only options may
        // carry values; a space inside a fault or exit status tag makes tag() throw.
        out += ".TP\n" + tag(item.left, part == "options") + "\n";
        for (const std::string &l : item.lines)
            out += roff(l) + "\n";
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quarnel-sim-manpage TEMPLATE OUTPUT\n");
        return 64;
    }
    try {
        const Help help = parse(frontend::usage_text());
        std::ifstream in(argv[1]);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string marker = ".\\\" --help: ";
        // The page is built whole in memory, so the output is not opened until the template has
        // passed every check.
        std::string page;
        std::map<std::string, int> placed;
        for (std::string l; std::getline(in, l);) {
            if (l.rfind(marker, 0) == 0) {
                // The rest of the line is the part's exact name; a trailing space would make it an
                // unknown part.
                const std::string part = l.substr(marker.size());
                page += roff_part(help, part);
                ++placed[part];
            } else {
                page += l + "\n";
            }
        }
        // Indexing adds a zero for a part the template never names, so one left out fails here
        // just as one placed twice does.
        for (const char *part : {"synopsis", "description", "options", "faults", "exit-status"})
            if (placed[part] != 1)
                throw std::runtime_error(std::string("the template places '") + part + "' " +
                                         std::to_string(placed[part]) + " times, not once");
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << page;
        // Closing flushes the stream, so a write that fails late, as on a full disk, shows in the
        // test below.
        out.close();
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quarnel-sim-manpage: %s\n", e.what());
        // Leaves no partial or outdated page for a build to take as finished, even when the
        // failure came before the output was opened.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
