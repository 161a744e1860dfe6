#include "cli/CLI.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace VelaCLI {

namespace {

struct Range {
    std::uintptr_t begin = 0, end = 0;
};

bool hasTextRelocations(const dl_phdr_info &object) {
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        if (object.dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        auto *dynamic = reinterpret_cast<const ElfW(Dyn) *>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
        for (; dynamic->d_tag != DT_NULL; ++dynamic)
            if (dynamic->d_tag == DT_TEXTREL ||
                (dynamic->d_tag == DT_FLAGS && (dynamic->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

int releaseObject(dl_phdr_info *object, std::size_t, void *pageSize) {
    const auto page = *static_cast<const std::uintptr_t *>(pageSize);
    // The system's own shared object has no file behind it; one whose code was patched at load holds
    // private copies of those pages.
    if (object->dlpi_name && std::string_view(object->dlpi_name).starts_with("linux-vdso"))
        return 0;
    if (hasTextRelocations(*object))
        return 0;
    Range relro;
    for (int i = 0; i < object->dlpi_phnum; ++i)
        if (object->dlpi_phdr[i].p_type == PT_GNU_RELRO) {
            relro.begin = object->dlpi_addr + object->dlpi_phdr[i].p_vaddr;
            relro.end = relro.begin + object->dlpi_phdr[i].p_memsz;
        }
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = object->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz == 0)
            continue;
        // Whole pages of the file's read-only part only: those were never written, so the file gives them
        // back unchanged when touched again. Relocated read-only data was written before it was sealed.
        std::uintptr_t begin = (object->dlpi_addr + segment.p_vaddr + page - 1) & ~(page - 1);
        std::uintptr_t end = (object->dlpi_addr + segment.p_vaddr + segment.p_filesz) & ~(page - 1);
        if (relro.end > relro.begin && begin < relro.end && relro.begin < end)
            continue;
        if (end > begin)
            ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    }
    return 0;
}

} // namespace

void releaseLibraryPages() {
    std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    ::dl_iterate_phdr(releaseObject, &page);
}

} // namespace VelaCLI
