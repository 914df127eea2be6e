/*
 * Turns a static MIPS32 executable into an ElfImage and answers symbol lookups on it. load_elf
 * opens the path, has read_checked vet the file's kind, header and size, and passes the bytes to
 * parse_elf, which checks the header again because it can also be called with bytes alone. Program
 * headers must be sound, so a bad one refuses the load; a malformed section or symbol is only
 * skipped. The address lookup relies on the sorted order read_sections leaves in functions.
 */
#include "host/emulated/elf_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Copies instead of casting, as off comes from the file and may not be aligned for T. On false,
// out is left as it was.
template <typename T> bool read_at(const std::vector<uint8_t> &file, uint64_t off, T &out)
{
    // Subtracting only after the first comparison keeps the test from wrapping, which off +
    // sizeof(T) could do for a huge off.
    if (off > file.size() || file.size() - off < sizeof(T))
        return false;
    std::memcpy(&out, file.data() + off, sizeof(T));
    return true;
}

bool in_file(const std::vector<uint8_t> &file, uint64_t off, uint64_t size)
{
    return off <= file.size() && size <= file.size() - off;
}

// The mangled name of a free function `name`: _Z<length><name>...
bool names_function(const std::string &symbol, const std::string &name)
{
    if (symbol == name)
        return true;
    // The length keeps longer names out: for `open` the prefix is _Z4open, which matches
    // _Z4openPKci but not _Z6openatiPKc. Every overload matches.
    const std::string prefix = "_Z" + std::to_string(name.size()) + name;
    return symbol.rfind(prefix, 0) == 0;
}

void read_sections(const std::vector<uint8_t> &file, const Elf32_Ehdr &eh, ElfImage &image)
{
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh;
        if (!read_at(file, eh.e_shoff + uint64_t{i} * eh.e_shentsize, sh))
            continue;
        // The end is summed in 64 bits and held to 0x80000000, so the inclusive last address below
        // cannot wrap: 0x10 bytes at 0x1000 give [0x1000, 0x100f].
        if ((sh.sh_flags & SHF_ALLOC) && !(sh.sh_flags & SHF_EXECINSTR) && sh.sh_size &&
            sh.sh_addr && uint64_t{sh.sh_addr} + sh.sh_size <= 0x80000000u)
            image.data.push_back({sh.sh_addr, sh.sh_addr + sh.sh_size - 1});
        if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(Elf32_Sym))
            continue;
        Elf32_Shdr strtab;
        // sh_link is the section index of the string table that holds this symbol table's names.
        // Both ranges are checked here, so the loop below can read entries without checking each
        // one.
        if (!read_at(file, eh.e_shoff + uint64_t{sh.sh_link} * eh.e_shentsize, strtab) ||
            !in_file(file, strtab.sh_offset, strtab.sh_size) ||
            !in_file(file, sh.sh_offset, sh.sh_size))
            continue;
        const char *names = reinterpret_cast<const char *>(file.data() + strtab.sh_offset);
        for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= sh.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym s;
            read_at(file, sh.sh_offset + at, s);
            // Address 0 is what the lookups return for an absent name, so a symbol with that value
            // is never kept.
            if (s.st_name >= strtab.sh_size || s.st_value == 0)
                continue;
            const char *n = names + s.st_name;
            // The name is copied up to its terminator, so one must exist before the string table
            // ends.
            if (!std::memchr(n, 0, strtab.sh_size - s.st_name))
                continue;
            const unsigned type = ELF32_ST_TYPE(s.st_info);
            if (type == STT_FUNC)
                image.functions.push_back({s.st_value, s.st_size, n});
            else if (type == STT_OBJECT)
                image.objects.push_back({s.st_value, s.st_size, n});
        }
    }
    // function_at searches by halves and needs this order. Symbols sharing an address come in no
    // particular order; objects stay in file order.
    std::sort(image.functions.begin(), image.functions.end(),
              [](const ElfSymbol &a, const ElfSymbol &b) { return a.addr < b.addr; });
}

// Why the header is not that of a static little-endian MIPS32 o32
// executable; nullptr when it is.
const char *header_fault(const std::vector<uint8_t> &file, Elf32_Ehdr &eh)
{
    // Fills eh as well as judging it. read_checked passes only the header's bytes, so nothing here
    // may look beyond them; a shorter file fails this first test.
    if (!read_at(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (eh.e_ident[EI_CLASS] != ELFCLASS32)
        return "not a 32-bit ELF file";
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return "not little-endian";
    if (eh.e_machine != EM_MIPS)
        return "not a MIPS executable";
    // Flag bits have a meaning of their own for each machine, so this comes after the e_machine
    // test.
    if (eh.e_flags & EF_MIPS_ABI2)
        return "built for the n32 ABI, not o32";
    if (eh.e_type != ET_EXEC)
        return eh.e_type == ET_DYN ? "position-independent, not a static executable"
                                   : "not an executable";
    if (eh.e_phentsize != sizeof(Elf32_Phdr))
        return "unexpected program header size";
    return nullptr;
}

// The loadable segments into image; why they cannot be loaded, or nullptr.
const char *segments_fault(const std::vector<uint8_t> &file, const Elf32_Ehdr &eh, ElfImage &image)
{
    // As the kernel, at most 64 KiB of program headers; the segments' sizes
    // add up to no more than a board binary and the user address space hold.
    if (uint32_t{eh.e_phnum} * sizeof(Elf32_Phdr) > 65536)
        return "too many program headers";
    // The totals bound what overlapping segments can cost, since each one copies its own bytes. At
    // most 2048 headers of under 4 GiB each cannot overflow 64 bits.
    uint64_t file_bytes = 0, mem_bytes = 0;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        if (!read_at(file, eh.e_phoff + uint64_t{i} * eh.e_phentsize, ph))
            return "program headers cut short";
        if (ph.p_type == PT_INTERP || ph.p_type == PT_DYNAMIC)
            return "dynamically linked, not a static executable";
        if (ph.p_type != PT_LOAD)
            continue;
        if (ph.p_filesz > ph.p_memsz || !in_file(file, ph.p_offset, ph.p_filesz))
            return "a segment lies outside the file";
        // Also guarantees that the 32-bit sum for image.end below does not wrap.
        if (uint64_t{ph.p_vaddr} + ph.p_memsz > 0x80000000u)
            return "a segment lies in kernel space";
        file_bytes += ph.p_filesz;
        mem_bytes += ph.p_memsz;
        if (file_bytes > elf_max_bytes || mem_bytes > 0x80000000u)
            return "the segments add up to more than the address space";
        // With the headers at file offset 52 and a segment mapping offset 0 at 0x400000, they lie
        // at 0x400034. The address stays 0 when no segment covers their start.
        if (eh.e_phoff >= ph.p_offset && eh.e_phoff < uint64_t{ph.p_offset} + ph.p_filesz)
            image.phdr_vaddr = ph.p_vaddr + (eh.e_phoff - ph.p_offset);
        image.end = std::max(image.end, ph.p_vaddr + ph.p_memsz);
        image.segments.push_back({ph.p_vaddr, ph.p_memsz, ph.p_flags,
                                  std::vector<uint8_t>(file.begin() + ph.p_offset,
                                                       file.begin() + ph.p_offset + ph.p_filesz)});
    }
    return image.segments.empty() ? "nothing to load" : nullptr;
}

// The file's whole contents, at most max_bytes; false with why on a read
// error. Reads past max_bytes to see a file that grew, or lied about its size.
bool read_whole(int fd, std::vector<uint8_t> &file, size_t max_bytes, std::string &why)
{
    // In blocks: byte by byte, a 2 MB binary costs a run's start-up 17 million
    // instructions.
    constexpr size_t block = 1 << 16;
    size_t got = 0;
    for (;;) {
        file.resize(got + block);
        // Reads at an explicit offset, so the earlier header read does not matter and a retry
        // after a signal fills the same block.
        const ssize_t n = ::pread(fd, file.data() + got, block, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        got += size_t(n);
        // May overshoot max_bytes by up to a block; the caller tells from the size that the file
        // is too large.
        if (n == 0 || got > max_bytes)
            break;
    }
    file.resize(got);
    return true;
}

// What kind of file st is, when it is no regular one.
const char *not_regular(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISCHR(st.st_mode))
        return "a character device";
    if (S_ISBLK(st.st_mode))
        return "a block device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return S_ISREG(st.st_mode) ? nullptr : "not a regular file";
}

// The open file's contents once its kind, header and size pass.
ElfError read_checked(int fd, std::vector<uint8_t> &file, std::string &why)
{
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return ElfError::unreadable;
    }
    if (const char *kind = not_regular(st)) {
        why = std::string("not a regular file: ") + kind;
        return ElfError::unreadable;
    }
    // The header alone first: a large file that is no executable is never
    // read whole.
    std::vector<uint8_t> head(sizeof(Elf32_Ehdr));
    ssize_t n;
    while ((n = ::pread(fd, head.data(), head.size(), 0)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        why = std::strerror(errno);
        return ElfError::unreadable;
    }
    // A short read leaves a short head, which header_fault then refuses.
    head.resize(size_t(n));
    Elf32_Ehdr eh{};
    if (const char *fault = header_fault(head, eh)) {
        why = fault;
        return ElfError::not_mips32_static;
    }
    char too_large[96];
    std::snprintf(too_large, sizeof too_large, "larger than %u MiB, the most a board binary may be",
                  unsigned(elf_max_bytes >> 20));
    // Spares reading a file that already reports too large a size; the test after read_whole goes
    // by the bytes really read.
    if (uint64_t(st.st_size) > elf_max_bytes) {
        why = too_large;
        return ElfError::not_mips32_static;
    }
    if (!read_whole(fd, file, elf_max_bytes, why))
        return ElfError::unreadable;
    if (file.size() > elf_max_bytes) {
        why = too_large;
        return ElfError::not_mips32_static;
    }
    return ElfError::none;
}

} // namespace

ElfError load_elf(const std::string &path, ElfImage &image, std::string &why)
{
    // Non-blocking, so a FIFO with no writer is refused instead of waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return ElfError::unreadable;
    }
    std::vector<uint8_t> file;
    const ElfError checked = read_checked(fd, file, why);
    ::close(fd);
    return checked != ElfError::none ? checked : parse_elf(file, image, why);
}

ElfError parse_elf(const std::vector<uint8_t> &file, ElfImage &image, std::string &why)
{
    Elf32_Ehdr eh{};
    const char *fault = header_fault(file, eh);
    if (!fault) {
        // Clears what an earlier load left, since the steps below append. After a segment fault
        // the image is partly filled, so callers must go by the result.
        image = ElfImage{};
        image.entry = eh.e_entry;
        image.phnum = eh.e_phnum;
        image.phentsize = eh.e_phentsize;
        fault = segments_fault(file, eh, image);
    }
    if (fault) {
        why = fault;
        return ElfError::not_mips32_static;
    }
    read_sections(file, eh, image);
    if (image.data.empty()) { // no section headers: every segment may hold data
        for (const ElfSegment &seg : image.segments) {
            // An empty segment would make the last address fall below the first.
            if (seg.memsz)
                image.data.push_back({seg.vaddr, seg.vaddr + seg.memsz - 1});
        }
    }
    return ElfError::none;
}

uint32_t ElfImage::function(const std::string &name) const
{
    // Among several matches, such as overloads, the one at the lowest address wins.
    for (const ElfSymbol &s : functions) {
        if (names_function(s.name, name))
            return s.addr;
    }
    return 0;
}

uint32_t ElfImage::object(const std::string &name) const
{
    for (const ElfSymbol &s : objects) {
        if (s.name == name)
            return s.addr;
    }
    return 0;
}

std::string ElfImage::function_at(uint32_t addr) const
{
    // Finds the first function starting after addr; the one before it is the last to start at or
    // below addr, so the subtraction below cannot wrap.
    auto it = std::upper_bound(functions.begin(), functions.end(), addr,
                               [](uint32_t a, const ElfSymbol &s) { return a < s.addr; });
    if (it == functions.begin())
        return "";
    --it;
    // A symbol of size 0 covers just its own address; one of size 0x20 at 0x400100 covers up to
    // 0x40011f.
    if (addr - it->addr >= std::max<uint32_t>(it->size, 1))
        return "";
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. A name it cannot
    // demangle is returned as it stands in the file.
    std::unique_ptr<char, void (*)(void *)> d(
        abi::__cxa_demangle(it->name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : it->name;
}

} // namespace sim
