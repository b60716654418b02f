/*
 * Checks a shared object's ELF header and program headers against the file's real size before the
 * loader maps it. moduleFileFault opens the file, takes its size from fstat and hands descriptor
 * and size to fault, which reads the headers through readAt and tests each byte range with inside.
 * The first fault found becomes the message, prefixed by the path. A file that cannot be opened,
 * is not a regular file or fails fstat gives "".
 */
#include "platform/gui/module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace gui {

namespace {

// This machine's ELF identity, as the program itself was built.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr int kMachine = EM_S390;
#else
constexpr int kMachine = -1;  // not known here: the loader alone judges the machine
#endif

// Whether [offset, offset + length) lies inside a file of that size, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Subtracting from size avoids the wrap offset + length could make: offset 10, length 20, size
  // 25 gives 20 <= 25 but 10 <= 5 fails, so the range is outside.
  return length <= size && offset <= size - length;
}

bool readAt(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    // Zero means the file ended before n bytes were read; any error, EINTR included, also fails
    // the read.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::string bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

std::string fault(int fd, std::uint64_t size) {
  ElfW(Ehdr) h;
  if (size < sizeof h) return "is cut short: " + bytes(size) + ", less than an ELF header";
  if (!readAt(fd, &h, sizeof h, 0)) return "cannot be read";
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "is no ELF file";
  // Class, byte order and ELF version must match the running program; the machine is compared only
  // when kMachine is known.
  if (h.e_ident[EI_CLASS] != kClass || h.e_ident[EI_DATA] != kData || h.e_ident[EI_VERSION] != EV_CURRENT ||
      h.e_version != EV_CURRENT || (kMachine >= 0 && h.e_machine != kMachine))
    return "is not built for this machine";
  if (h.e_type != ET_DYN) return "is no shared object";
  if (h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum == 0) return "has a bad program header table";
  // e_phnum is a 16-bit count, so this product cannot overflow 64 bits.
  std::uint64_t table = std::uint64_t(h.e_phnum) * sizeof(ElfW(Phdr));
  if (!inside(h.e_phoff, table, size))
    return "is cut short: its program headers end past its " + bytes(size);
  bool loadable = false;
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    ElfW(Phdr) ph;
    if (!readAt(fd, &ph, sizeof ph, h.e_phoff + std::uint64_t(i) * sizeof ph)) return "cannot be read";
    if (ph.p_type != PT_LOAD) continue;
    loadable = true;
    if (!inside(ph.p_offset, ph.p_filesz, size))
      return "is cut short: a loadable segment ends past its " + bytes(size);
  }
  // Only PT_LOAD segments were checked against the size; an empty result means no fault.
  return loadable ? "" : "has no loadable segment";
}

}  // namespace

std::string moduleFileFault(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  std::string why;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) why = fault(fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  return why.empty() ? "" : path + ": " + why;
}

}  // namespace gui
