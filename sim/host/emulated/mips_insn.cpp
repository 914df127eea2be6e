/*
 * Classifies single MIPS instruction words by their bit fields and works out what they touch:
 * memory, a general register, a delay slot or a trap code. The functions keep no state and see
 * only the word and the register values passed in. For memory, decode_access() comes first; its
 * Access goes to access_address(), and the address from there to access_first_byte() or
 * access_covers(). The other queries each take the word directly.
 */
#include "host/emulated/mips_insn.h"

namespace sim::mips {

namespace {

inline uint32_t opcode(uint32_t insn) { return insn >> 26; }
inline uint32_t funct(uint32_t insn) { return insn & 0x3F; }

// Major opcodes that need a second field to tell their instructions apart: funct for special,
// special2, special3 and cop1x, rt for regimm, rs for the coprocessors.
enum : uint32_t {
    op_special = 0x00,
    op_regimm = 0x01,
    op_jal = 0x03,
    op_cop0 = 0x10,
    op_cop1 = 0x11,
    op_cop2 = 0x12,
    op_cop1x = 0x13,
    op_special2 = 0x1C,
    op_special3 = 0x1F,
};

} // namespace

bool decode_access(uint32_t insn, Access &a)
{
    // Clears what an earlier call left, so after a false return the access has 0 bytes and covers
    // nothing. The lists below follow the field order of Access, and fields left out are false.
    a = Access{};
    switch (opcode(insn)) {
    case 0x20: a = {1, false, true}; return true;                      // lb
    case 0x21: a = {2, false, true}; return true;                      // lh
    case 0x22: a = {4, false, false, true}; return true;               // lwl
    case 0x23: a = {4, false, true}; return true;                      // lw
    case 0x24: a = {1, false, false}; return true;                     // lbu
    case 0x25: a = {2, false, false}; return true;                     // lhu
    case 0x26: a = {4, false, false, true}; return true;               // lwr
    case 0x28: a = {1, true}; return true;                             // sb
    case 0x29: a = {2, true}; return true;                             // sh
    case 0x2A: a = {4, true, false, true}; return true;                // swl
    case 0x2B: a = {4, true}; return true;                             // sw
    case 0x2E: a = {4, true, false, true}; return true;                // swr
    case 0x30: a = {4, false, true}; return true;                      // ll
    case 0x31: a = {4, false, false, false, false, true}; return true; // lwc1
    case 0x35: a = {8, false, false, false, false, true}; return true; // ldc1
    case 0x38: a = {4, true}; return true;                             // sc
    case 0x39: a = {4, true, false, false, false, true}; return true;  // swc1
    case 0x3D: a = {8, true, false, false, false, true}; return true;  // sdc1
    // This opcode also holds the floating-point multiply-adds, which reach no memory, so only the
    // listed funct values count.
    case op_cop1x:
        switch (funct(insn)) {
        case 0x00: a = {4, false, false, false, true, true}; return true; // lwxc1
        case 0x01: a = {8, false, false, false, true, true}; return true; // ldxc1
        case 0x05: a = {8, false, false, false, true, true}; return true; // luxc1
        case 0x08: a = {4, true, false, false, true, true}; return true;  // swxc1
        case 0x09: a = {8, true, false, false, true, true}; return true;  // sdxc1
        case 0x0D: a = {8, true, false, false, true, true}; return true;  // suxc1
        default: return false;
        }
    default: return false;
    }
}

uint32_t access_address(uint32_t insn, const Access &a, uint32_t base, uint32_t index)
{
    if (a.indexed)
        return base + index;
    // The offset is signed: 0xFFFC is -4, so base 0x1000 gives 0x0FFC. The sum wraps at 32 bits,
    // as addresses do.
    return base + uint32_t(int32_t(int16_t(insn & 0xFFFF)));
}

uint32_t access_first_byte(const Access &a, uint32_t addr)
{
    return a.word_part ? addr & ~3u : addr;
}

bool access_covers(const Access &a, uint32_t addr, uint32_t at)
{
    // Unsigned subtraction checks both ends at once. For a sw at 0x1000, 0x1003 gives 3 and is
    // covered, 0x1004 gives 4 and is not, and 0x0FFF wraps to 0xFFFFFFFF and is not.
    return at - access_first_byte(a, addr) < a.bytes;
}

bool has_delay_slot(uint32_t insn)
{
    const uint32_t op = opcode(insn);
    if (op == op_special) // jr, jalr
        return funct(insn) == 0x08 || funct(insn) == 0x09;
    if (op == op_regimm) // bltz, bgez and their likely and linking forms
        return rt(insn) <= 0x03 || (rt(insn) >= 0x10 && rt(insn) <= 0x13);
    if ((op == op_cop1 || op == op_cop2) && rs(insn) == 0x08) // bc1f, bc1t, bc2f, bc2t
        return true;
    // j, jal, beq, bne, blez and bgtz, then the likely forms of the last four.
    return (op >= 0x02 && op <= 0x07) || (op >= 0x14 && op <= 0x17);
}

bool delay_slot_runs(uint32_t insn, uint32_t rs_value, uint32_t rt_value)
{
    // The comparisons with zero are signed: 0xFFFFFFFF is -1, so bltzl is taken.
    const int32_t s = int32_t(rs_value);
    switch (opcode(insn)) {
    case 0x14: return rs_value == rt_value; // beql
    case 0x15: return rs_value != rt_value; // bnel
    case 0x16: return s <= 0;               // blezl
    case 0x17: return s > 0;                // bgtzl
    case op_regimm:
        if (rt(insn) == 0x02 || rt(insn) == 0x12) // bltzl, bltzall
            return s < 0;
        if (rt(insn) == 0x03 || rt(insn) == 0x13) // bgezl, bgezall
            return s >= 0;
        return true;
    default: return true;
    }
}

bool is_syscall(uint32_t insn) { return opcode(insn) == op_special && funct(insn) == 0x0C; }

unsigned register_written(uint32_t insn)
{
    switch (opcode(insn)) {
    case op_special:
        switch (funct(insn)) {
        case 0x08: // jr
        case 0x0C: // syscall
        case 0x0D: // break
        case 0x0F: // sync
        case 0x11: // mthi
        case 0x13: // mtlo
            return 0;
        default:
            // mult, multu, div, divu and the traps write no general register.
            if ((funct(insn) >= 0x18 && funct(insn) <= 0x1B) ||
                (funct(insn) >= 0x30 && funct(insn) <= 0x36))
                return 0;
            // This includes jalr, whose link register is whatever rd names, and movz and movn,
            // which count as writing rd even when their condition fails.
            return rd(insn);
        }
    // The linking branches set register 31 whether or not they are taken.
    case op_regimm: return rt(insn) >= 0x10 && rt(insn) <= 0x13 ? 31 : 0; // bltzal, bgezal
    case op_jal: return 31;
    case 0x08: // addi
    case 0x09: // addiu
    case 0x0A: // slti
    case 0x0B: // sltiu
    case 0x0C: // andi
    case 0x0D: // ori
    case 0x0E: // xori
    case 0x0F: // lui
    case 0x20: // the loads to general registers
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x30: // ll
    // Though decode_access() calls sc a store, it also writes its success flag to rt.
    case 0x38: // sc
        return rt(insn);
    case op_cop0: return rs(insn) == 0x00 || rs(insn) == 0x0B ? rt(insn) : 0; // mfc0, di, ei
    case op_cop1:
    // mfc1, cfc1 and mfhc1 and their coprocessor 2 counterparts. Moves the other way only read rt.
    case op_cop2: return rs(insn) == 0x00 || rs(insn) == 0x02 || rs(insn) == 0x03 ? rt(insn) : 0;
    case op_special2: // mul, clz, clo
        // Others under this opcode, such as madd, leave their result in HI and LO, so they give 0.
        return funct(insn) == 0x02 || funct(insn) == 0x20 || funct(insn) == 0x21 ? rd(insn) : 0;
    case op_special3:
        if (funct(insn) == 0x00 || funct(insn) == 0x04 || funct(insn) == 0x3B) // ext, ins, rdhwr
            return rt(insn);
        return funct(insn) == 0x20 ? rd(insn) : 0; // seb, seh, wsbh
    default: return 0;
    }
}

bool is_trap(uint32_t insn)
{
    const uint32_t op = opcode(insn);
    return (op == op_special && funct(insn) >= 0x30 && funct(insn) <= 0x36) ||
           (op == op_regimm && rt(insn) >= 0x08 && rt(insn) <= 0x0E);
}

uint32_t trap_code(uint32_t insn)
{
    if (opcode(insn) != op_special || !is_trap(insn))
        return no_trap_code;
    // The code is the ten bits above funct: 0x004001F4 (teq with code 7) gives 7, which is
    // divide_by_zero_code. The immediate forms have their operand in these bits, hence the early
    // return. Ten bits never reach no_trap_code, so the two cannot be confused.
    return (insn >> 6) & 0x3FF;
}

} // namespace sim::mips
