/*
 * Reads a whole ELF file into memory, finds its symbol tables and names the graphics core from the
 * symbols in them. Sizes and offsets from the file are checked against its length before use, and
 * a part that fails is skipped, so a missing or malformed file ends as "unknown".
 */
#include "gfx_core.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <elf.h>

namespace frontend {

namespace {

// A section's bytes, when it lies within the file.
bool section_bytes(const std::vector<char> &file, const Elf32_Shdr &s, const char *&at,
                   size_t &size)
{
    // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes,
    // offset 900 with size 200 fails, as 200 exceeds the 100 left. SHT_NOBITS sections occupy no
    // file bytes.
    if (s.sh_type == SHT_NOBITS || s.sh_offset > file.size() ||
        s.sh_size > file.size() - s.sh_offset)
        return false;
    at = file.data() + s.sh_offset, size = s.sh_size;
    return true;
}

// The section headers of a 32-bit little-endian ELF file; empty otherwise.
std::vector<Elf32_Shdr> section_headers(const std::vector<char> &file)
{
    Elf32_Ehdr eh{};
    if (file.size() < sizeof eh)
        return {};
    // Copied out, since the buffer promises no alignment for the header struct.
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf32_Shdr) ||
        eh.e_shoff > file.size() ||
        size_t(eh.e_shnum) * sizeof(Elf32_Shdr) > file.size() - eh.e_shoff)
        return {};
    std::vector<Elf32_Shdr> headers(eh.e_shnum);
    std::memcpy(headers.data(), file.data() + eh.e_shoff, headers.size() * sizeof(Elf32_Shdr));
    return headers;
}

} // namespace

std::string board_binary_gfx_core(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    const std::vector<Elf32_Shdr> headers = section_headers(file);
    bool lv_init = false;
    for (const Elf32_Shdr &s : headers) {
        const char *syms = nullptr, *names = nullptr;
        size_t syms_size = 0, names_size = 0;
        // sh_link is the index of the string table that holds this symbol table's names.
        if (s.sh_type != SHT_SYMTAB || s.sh_link >= headers.size() ||
            !section_bytes(file, s, syms, syms_size) ||
            !section_bytes(file, headers[s.sh_link], names, names_size))
            continue;
        for (size_t at = 0; at + sizeof(Elf32_Sym) <= syms_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym sym{};
            std::memcpy(&sym, syms + at, sizeof sym);
            // The name must begin and end inside the string table, or the string comparisons would
            // run past it.
            if (sym.st_name >= names_size ||
                !std::memchr(names + sym.st_name, '\0', names_size - sym.st_name))
                continue;
            const char *name = names + sym.st_name;
            // The stand-in keeps its own code in namespace standin.
            if (std::strncmp(name, "_ZN7standin", 11) == 0)
                return "standin";
            lv_init = lv_init || std::strcmp(name, "lv_init") == 0;
        }
    }
    return lv_init ? "lvgl" : "unknown";
}

} // namespace frontend
