// A static little-endian MIPS32 executable as the board's kernel would load
// it: its loadable segments, entry point and program headers, and its symbol
// table when it has one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ElfSegment {
    uint32_t vaddr;
    uint32_t memsz;
    uint32_t flags;             // PF_R, PF_W, PF_X
    std::vector<uint8_t> bytes; // filesz bytes from the file; the rest is zero
};

struct ElfSymbol {
    uint32_t addr;
    uint32_t size;
    std::string name; // as in the file (C++ names mangled)
};

struct ElfImage {
    uint32_t entry = 0;
    uint32_t phdr_vaddr = 0; // where the program headers lie once loaded
    uint16_t phnum = 0;
    uint16_t phentsize = 0;
    uint32_t end = 0; // end of the highest segment: where the heap starts
    std::vector<ElfSegment> segments;
    // What the program keeps as data (its allocated sections that are not
    // code: .rodata, .data, .bss and the like), as [first, last] addresses.
    std::vector<std::pair<uint32_t, uint32_t>> data;
    std::vector<ElfSymbol> functions; // sorted by address
    std::vector<ElfSymbol> objects;

    // Address of the function or object whose name is `name` or, for C++,
    // whose mangled name is that of a function `name(...)`; 0 when absent.
    uint32_t function(const std::string &name) const;
    uint32_t object(const std::string &name) const;
    // The function containing addr, demangled; empty when unknown.
    std::string function_at(uint32_t addr) const;
};

enum class ElfError { none, unreadable, not_mips32_static };

// The largest board binary read: far above any program the board's flash
// holds, and a bound on what a load costs.
inline constexpr uint64_t elf_max_bytes = 64u << 20;

// Reads and checks path: only a regular file, its header before the rest, at
// most elf_max_bytes. On failure, why says what is wrong, in a few words.
ElfError load_elf(const std::string &path, ElfImage &image, std::string &why);
// Checks a file's contents, as load_elf does once it has read them.
ElfError parse_elf(const std::vector<uint8_t> &file, ElfImage &image, std::string &why);

} // namespace sim
