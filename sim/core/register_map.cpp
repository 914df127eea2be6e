/*
 * Turns a register layout into masks that the inline check can compare cheaply, and writes the
 * notes when that comparison fails. note walks the fixed fields and then the unknown bits, marking
 * what it has reported, and clears pending_ once nothing is left to say, after which check no
 * longer calls it.
 */
#include "core/register_map.h"

#include <cstdio>
#include <string>

#include "core/report.h"

namespace sim {

namespace {
std::string bits_text(uint8_t lsb, uint8_t width)
{
    char text[32];
    if (width == 1)
        std::snprintf(text, sizeof text, "bit %u", lsb);
    else
        std::snprintf(text, sizeof text, "bits %u:%u", lsb + width - 1, lsb);
    return text;
}
} // namespace

// Keeps a reference to the layout, which must outlive this object.
FieldNotes::FieldNotes(const RegLayout &layout) : layout_(layout), unknown_(layout.unknown_bits())
{
    for (const FieldSpec &f : layout.fields) {
        if (f.fixed) {
            // All fixed fields merge into one comparison: a field at bit 4, two wide, fixed at 1
            // adds 0x30 to the mask and 0x10 to the values.
            fixed_mask_ |= f.field.mask();
            fixed_values_ |= f.field.put(f.fixed_value);
        }
    }
}

void FieldNotes::note(uint32_t value, Report &report, uint64_t t_ps, const char *code)
{
    char text[240];
    for (size_t i = 0; i < layout_.fields.size() && i < 32; ++i) {
        const FieldSpec &f = layout_.fields[i];
        const uint32_t got = f.field.get(value);
        // A field is noted once, whatever other unsupported values follow.
        if (!f.fixed || got == f.fixed_value || (noted_fields_ >> i & 1))
            continue;
        noted_fields_ |= 1u << i;
        std::snprintf(text, sizeof text,
                      "%s %s (%s) written %u; the model implements only %u, so what this "
                      "setting does on the SoC is not modelled",
                      layout_.name, bits_text(f.field.lsb, f.field.width).c_str(), f.field.name,
                      got, f.fixed_value);
        report.note(t_ps, code, text);
    }
    for (uint8_t b = 0; b < 32; ++b) {
        const uint32_t m = 1u << b;
        if (!(unknown_ & m & value) || (noted_bits_ & m))
            continue;
        noted_bits_ |= m;
        std::snprintf(text, sizeof text,
                      "%s %s written 1; it is no field the model knows, so what it does on the "
                      "SoC is not modelled",
                      layout_.name, bits_text(b, 1).c_str());
        report.note(t_ps, code, text);
    }
    uint32_t all_fixed = 0;
    for (size_t i = 0; i < layout_.fields.size() && i < 32; ++i)
        all_fixed |= layout_.fields[i].fixed ? 1u << i : 0;
    // Fields that are not fixed never get a note, so they are left out; counting them would keep
    // pending_ true forever.
    pending_ = (noted_fields_ & all_fixed) != all_fixed || (noted_bits_ & unknown_) != unknown_;
}

} // namespace sim
