// Register fields as a device's map names them, and the check a model runs
// on every write to a control register: a field it does not implement, or
// one it implements for a single setting only, gets one note the first time
// a write changes what the model assumes there. Notes are not findings: the
// program did nothing the SoC forbids, the model just cannot say what it does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace sim {

class Report;

// Bits lsb .. lsb + width - 1 of a 32-bit register.
struct RegField {
    const char *name;
    uint8_t lsb;
    uint8_t width;

    constexpr uint32_t mask() const { return (width >= 32 ? ~0u : ((1u << width) - 1)) << lsb; }
    constexpr uint32_t get(uint32_t reg) const { return (reg & mask()) >> lsb; }
    constexpr uint32_t put(uint32_t value) const { return (value << lsb) & mask(); }
};

// How a model treats one field of a register it decodes.
struct FieldSpec {
    RegField field;
    // A fixed field: the model implements only this setting (the one the
    // program must write); any other is noted. Otherwise every value of the
    // field is modelled.
    bool fixed = false;
    uint32_t fixed_value = 0;
};

struct RegLayout {
    const char *name; // "SSI control register 1"
    std::span<const FieldSpec> fields;

    // Bits that belong to no field of the layout.
    constexpr uint32_t unknown_bits() const
    {
        uint32_t known = 0;
        for (const FieldSpec &f : fields)
            known |= f.field.mask();
        return ~known;
    }
};

// The notes one register has made: each field, and each bit outside every
// field, is noted once.
class FieldNotes {
  public:
    explicit FieldNotes(const RegLayout &layout);

    // A write of `value`. Costs two compares when the value is what the
    // model implements, one when it is the value checked last.
    void check(uint32_t value, Report &report, uint64_t t_ps, const char *code)
    {
        if (checked(value))
            return;
        last_ = value;
        has_last_ = true;
        if (((value & fixed_mask_) != fixed_values_ || (value & unknown_)) && pending_)
            note(value, report, t_ps, code);
    }
    // A write of `value` would note nothing new: it is the value checked last.
    bool checked(uint32_t value) const { return has_last_ && value == last_; }

  private:
    void note(uint32_t value, Report &report, uint64_t t_ps, const char *code);

    const RegLayout &layout_;
    uint32_t fixed_mask_ = 0, fixed_values_ = 0, unknown_ = 0;
    uint32_t noted_fields_ = 0; // bit i: layout field i
    uint32_t noted_bits_ = 0;   // unknown bits already noted
    bool pending_ = true;       // something is still unnoted
    uint32_t last_ = 0;         // the value checked last
    bool has_last_ = false;
};

} // namespace sim
