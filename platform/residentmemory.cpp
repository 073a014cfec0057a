#include "platform/residentmemory.h"

#include <sys/mman.h>

namespace platform {

std::shared_ptr<char[]> ResidentBytes(std::size_t length) {
    // Below a few pages the faults cost little and a mapping rounds up to a page.
    constexpr std::size_t kSmallest = std::size_t(64) << 10;
    if (length >= kSmallest) {
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped != MAP_FAILED)
            return std::shared_ptr<char[]>(static_cast<char*>(mapped),
                                           [length](char* bytes) { ::munmap(bytes, length); });
    }
    return std::shared_ptr<char[]>(new char[length]);
}

}  // namespace platform
