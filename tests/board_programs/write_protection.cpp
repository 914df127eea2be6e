// Stores the kernel refuses, and code that rewrites itself, one per argument.
// The refused ones print the address of the storing instruction first (the
// board names it in its fault line); on Linux each ends with SIGSEGV.
//   rodata   a byte stored into a string in .rodata
//   text     a byte stored into the program's own code
//   delay    a byte stored into .rodata from a branch's delay slot
//   protect  a page written, made read-only with mprotect, written again
//   smc      code written into a fresh page, run, rewritten and run again,
//            the instruction cache flushed each time: prints "1 2 3"
//   smc-stores  the same without the flushes: a MIPS core may run stale
//            code then, but Linux under QEMU, like the board's emulator,
//            drops translated code a store reaches: "1 2 3" too
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
// store_byte(p, v): a few instructions, then `sb v, 0(p)` at store_byte_insn.
void store_byte(volatile char *p, int v);
extern const char store_byte_insn[];
// The same store, in the delay slot of a branch, at delay_slot_insn.
void store_in_delay_slot(volatile char *p, int v);
extern const char delay_slot_insn[];
}

asm(R"(
    .text
    .set push
    .set noreorder
    .globl store_byte
    .type store_byte, @function
store_byte:
    addiu $2, $5, 1
    addiu $2, $2, 1
    .globl store_byte_insn
store_byte_insn:
    sb $5, 0($4)
    jr $31
    nop
    .size store_byte, . - store_byte

    .globl store_in_delay_slot
    .type store_in_delay_slot, @function
store_in_delay_slot:
    addiu $2, $5, 1
    beq $0, $0, 1f
    .globl delay_slot_insn
delay_slot_insn:
    sb $5, 0($4)
    nop
1:  jr $31
    nop
    .size store_in_delay_slot, . - store_in_delay_slot
    .set pop
)");

namespace {

const char rodata_text[] = "written only by the linker";

// Said before the store that ends the program, on a line of its own.
void tell(const char *insn)
{
    std::printf("0x%08X\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(insn)));
    std::fflush(stdout);
}

// `addiu v0, zero, n; jr ra; nop`: a function returning n.
void write_function(uint32_t *code, int n, bool flush)
{
    code[0] = 0x24020000u | uint32_t(n);
    code[1] = 0x03E00008u;
    code[2] = 0;
    if (flush)
        __builtin___clear_cache(reinterpret_cast<char *>(code), reinterpret_cast<char *>(code + 3));
}

int call(const uint32_t *code) { return reinterpret_cast<int (*)()>(code)(); }

int self_modifying(bool flush)
{
    const long page = sysconf(_SC_PAGESIZE);
    // Written while the page is only read-write, then made executable too.
    void *p =
        mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return 1;
    auto *code = static_cast<uint32_t *>(p);
    write_function(code, 1, flush);
    if (mprotect(p, size_t(page), PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        return 1;
    const int first = call(code);
    write_function(code, 2, flush);
    const int second = call(code);
    write_function(code, 3, flush);
    std::printf("%d %d %d\n", first, second, call(code));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "";
    volatile char *rodata = const_cast<char *>(rodata_text);
    if (!std::strcmp(what, "rodata")) {
        tell(store_byte_insn);
        store_byte(rodata, 'x');
    } else if (!std::strcmp(what, "text")) {
        tell(store_byte_insn);
        store_byte(const_cast<char *>(store_byte_insn), 0);
    } else if (!std::strcmp(what, "delay")) {
        tell(delay_slot_insn);
        store_in_delay_slot(rodata, 'x');
    } else if (!std::strcmp(what, "protect")) {
        const long page = sysconf(_SC_PAGESIZE);
        void *p =
            mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 1;
        auto *bytes = static_cast<volatile char *>(p);
        for (int i = 0; i < 64; ++i)
            store_byte(bytes + i, i);
        if (mprotect(p, size_t(page), PROT_READ) != 0)
            return 1;
        tell(store_byte_insn);
        store_byte(bytes, 1);
    } else if (!std::strcmp(what, "smc") || !std::strcmp(what, "smc-stores")) {
        return self_modifying(!std::strcmp(what, "smc"));
    } else {
        std::fprintf(stderr,
                     "usage: board_write_protection rodata|text|delay|protect|smc|smc-stores\n");
        return 64;
    }
    std::printf("the store was taken\n");
    return 3;
}
