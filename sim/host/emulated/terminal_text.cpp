#include "host/emulated/terminal_text.h"

#include <cstdio>

namespace sim {

namespace {
void hex_byte(uint8_t b, std::string &out)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", b);
    out += text;
}

// The length of the character a UTF-8 lead byte starts; 0: no lead byte.
unsigned utf8_length(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// The held bytes make a printable character: well formed, shortest form,
// no surrogate, not a C1 control (U+0080 to U+009F), at most U+10FFFF.
bool printable(const uint8_t *c, unsigned n)
{
    uint32_t cp = c[0] & (0x7F >> n);
    for (unsigned i = 1; i < n; ++i)
        cp = cp << 6 | (c[i] & 0x3F);
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return cp >= least[n] && cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}
} // namespace

std::string TerminalText::show(const uint8_t *p, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        take(p[i], out);
    return out;
}

std::string TerminalText::flush()
{
    std::string out;
    shown_held(out);
    return out;
}

void TerminalText::shown_held(std::string &out)
{
    for (unsigned i = 0; i < held_n_; ++i)
        hex_byte(held_[i], out);
    held_n_ = need_ = 0;
}

void TerminalText::take(uint8_t b, std::string &out)
{
    if (held_n_) {
        if ((b & 0xC0) == 0x80) {
            held_[held_n_++] = b;
            if (held_n_ < need_)
                return;
            if (printable(held_, held_n_))
                out.append(reinterpret_cast<const char *>(held_), held_n_);
            else
                shown_held(out);
            held_n_ = need_ = 0;
            return;
        }
        shown_held(out); // cut short: b starts afresh
    }
    if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
        out += char(b);
    } else if (b < 0x20 || b == 0x7F) {
        out += '^';
        out += char(b ^ 0x40);
    } else if (const unsigned len = utf8_length(b)) {
        held_[0] = b;
        held_n_ = 1;
        need_ = len;
    } else {
        hex_byte(b, out);
    }
}

} // namespace sim
