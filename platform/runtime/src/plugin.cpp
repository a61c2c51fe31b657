/*
 * Vets a plug-in's ELF file through plain reads, then loads it and lets it register its classes.
 * load_plugin returns early unless check_shared_object succeeds, so dlopen is reached only after
 * the header, the program header table and the segment bounds have passed. The check works on
 * offsets and sizes alone, through a descriptor that File closes on every return. Failures carry a
 * support::Code and a text, and once dlopen succeeds the handle is returned whatever the
 * registration's outcome.
 */
#include "runtime/plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace rt {

namespace {

#if defined(__x86_64__)
// Exactly one kMachine is compiled in, the host's own; check_shared_object compares e_machine with
// it.
constexpr ElfW(Half) kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr ElfW(Half) kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr ElfW(Half) kMachine = EM_386;
#elif defined(__arm__)
constexpr ElfW(Half) kMachine = EM_ARM;
#elif defined(__riscv)
constexpr ElfW(Half) kMachine = EM_RISCV;
#else
#error "name this machine's ELF e_machine here"
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Owns one descriptor. A failed open leaves it at -1, so the caller tests fd() before reading.
class File {
public:
    // Non-blocking, so that a FIFO or a device opens at once, to be refused as not a regular file
    // before anything reads it.
    explicit File(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
    {
    }
    ~File()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice, perhaps after the number had been reused for
    // another file.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

    // Reads up to size bytes at offset, fewer only at the end of the file or on an error; answers how
    // many it read.
    std::size_t read_some_at(void* into, std::size_t size, std::uint64_t offset = 0) const
    {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(
                fd_, static_cast<unsigned char*>(into) + got, size - got, static_cast<off_t>(offset + got));
            // A signal that interrupts the read before any data arrives is no failure; the same
            // range is asked for again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    // Reads exactly size bytes at offset; false on a short read or an error.
    bool read_at(void* into, std::size_t size, std::uint64_t offset) const
    {
        return read_some_at(into, size, offset) == size;
    }

private:
    int fd_;
};

// offset + size within limit, without overflow.
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t limit)
{
    // Subtracting after the first test cannot wrap, while adding could: offset 2^64 - 16 plus size
    // 32 wraps to 16 and would seem to fit in 4096.
    return offset <= limit && size <= limit - offset;
}

std::string reason_of(const std::string& file, const std::string& reason)
{
    return file + ": " + reason;
}

support::Status refused(support::Code code, const std::string& file, const std::string& reason)
{
    return { code, reason_of(file, reason) };
}

// ENOTDIR means that part of the path is not a directory, so the file cannot exist there either.
// Any other error, such as denied permission, counts as io.
support::Code code_of_errno(int error)
{
    return error == ENOENT || error == ENOTDIR ? support::Code::not_found : support::Code::io;
}

} // namespace

support::Status check_shared_object(const std::string& file)
{
    const File f(file);
    if (f.fd() < 0)
        return refused(code_of_errno(errno), file, std::generic_category().message(errno));
    struct stat info { };
    if (::fstat(f.fd(), &info) != 0)
        return refused(code_of_errno(errno), file, std::generic_category().message(errno));
    if (!S_ISREG(info.st_mode))
        return refused(support::Code::invalid_input, file, "not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);

    // One read finds the header and, in nearly every library, the program headers right after it.
    alignas(ElfW(Phdr)) unsigned char head[4096];
    const std::size_t head_size = f.read_some_at(head, std::min<std::uint64_t>(size, sizeof head));
    ElfW(Ehdr) header {};
    // Only the first head_size bytes of head are initialized, so nothing is copied out of it
    // before this test.
    if (head_size < sizeof header)
        return refused(support::Code::invalid_input, file, "not an ELF file (too short for its header)");
    std::memcpy(&header, head, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return refused(support::Code::invalid_input, file, "not an ELF file");
    // Class and byte order come first because the wider fields, e_machine included, can only be
    // read correctly once both match the host.
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData
        || header.e_machine != kMachine)
        return refused(support::Code::unsupported, file, "an ELF file for another kind of machine");
    if (header.e_type != ET_DYN)
        return refused(support::Code::unsupported, file, "not a shared library");
    // The loop below steps by the host's own entry size, so a file declaring another size would be
    // misread.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
        return refused(support::Code::corrupt, file, "no usable program headers");

    // e_phnum has 16 bits, so with 56-byte entries the table is at most 65535 * 56 = 3669960
    // bytes.
    const std::uint64_t table_size = std::uint64_t { header.e_phnum } * sizeof(ElfW(Phdr));
    if (!within(header.e_phoff, table_size, size))
        return refused(
            support::Code::corrupt, file, "truncated: its program headers lie past the end of the file");
    std::vector<unsigned char> far_table;
    const unsigned char* table = nullptr;
    // With 9 entries of 56 bytes at offset 64 the table ends at 568 and is used in place; one at
    // offset 8000 lies beyond head and needs a second read.
    if (within(header.e_phoff, table_size, head_size)) {
        table = head + header.e_phoff;
    } else {
        far_table.resize(table_size);
        if (!f.read_at(far_table.data(), table_size, header.e_phoff))
            return refused(support::Code::io, file, "cannot read its program headers");
        table = far_table.data();
    }

    bool loadable = false;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment {};
        // e_phoff comes from the file and need not be aligned, so each entry is copied out instead
        // of being read through a cast pointer.
        std::memcpy(&segment, table + i * sizeof segment, sizeof segment);
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC)
            continue;
        loadable = loadable || segment.p_type == PT_LOAD;
        // Memory beyond p_filesz is zero-filled, so p_memsz may be larger but not smaller.
        if (segment.p_filesz > segment.p_memsz && segment.p_type == PT_LOAD)
            return refused(
                support::Code::corrupt, file, "a loadable segment larger in the file than in memory");
        // A segment at offset 12288 with 2048 bytes in the file needs a file of at least 14336
        // bytes.
        if (!within(segment.p_offset, segment.p_filesz, size))
            return refused(
                support::Code::corrupt, file, "truncated: a loadable segment lies past the end of the file");
    }
    if (!loadable)
        return refused(support::Code::corrupt, file, "no loadable segment");
    return {};
}

LoadedPlugin load_plugin(const std::string& file)
{
    if (support::Status checked = check_shared_object(file); !checked)
        return { nullptr, std::move(checked) };
    // A name without a slash would send dlopen searching the library path, past the file just checked.
    const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the plug-in's symbols from resolving references in libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return { nullptr,
            { support::Code::unsupported,
                reason != nullptr ? reason : reason_of(file, "cannot be loaded") } };
    }
    // POSIX gives dlsym's answer as an object pointer; it is the registration function.
    void* symbol = ::dlsym(handle, kRegisterClassesSymbol);
    // From here on a failure comes with a non-null handle, so callers must test status, not
    // handle.
    if (symbol == nullptr)
        return { handle,
            refused(support::Code::unsupported, file, std::string("no ") + kRegisterClassesSymbol) };
    RegisterClassesFunction register_classes = nullptr;
    static_assert(sizeof register_classes == sizeof symbol);
    std::memcpy(&register_classes, &symbol, sizeof symbol);
    support::Status registered;
    register_classes(&registered);
    // The library's own code is kept and its message gains the file name, as in "libx.so: class
    // Foo is already defined".
    if (!registered)
        return { handle, refused(registered.code(), file, registered.message()) };
    return { handle, {} };
}

} // namespace rt
