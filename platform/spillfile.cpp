/*
 * Stores blocks in a nameless file and hands back pointers into shared read-only mappings of it.
 * Append picks an aligned position, maps another stretch when the block does not fit the present
 * one, and writes through the descriptor; the reader sees the bytes through the mapping. Position
 * and mapping are kept without a lock, so calls to Append on one object must not overlap. The
 * write function is shared by the whole process.
 */
#include "platform/spillfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

// One stretch of the file, mapped whole before it is written to: a block lies inside one
// stretch, and only bytes already written are ever read through it.
struct SpillFile::Mapping {
    Mapping(void* base, std::uint64_t start, std::uint64_t length)
        : base(static_cast<char*>(base)), start(start), length(length) {}
    // Runs when the file and the last block pointer into this stretch are gone; closing the
    // descriptor earlier does not end the mapping.
    ~Mapping() { ::munmap(base, length); }
    char* base;
    std::uint64_t start;
    std::uint64_t length;
};

namespace {

// Stretches start at multiples of this size, which must stay a multiple of the page size for mmap
// to accept the offset.
constexpr std::uint64_t kStretch = std::uint64_t(64) << 20;
// Must be a power of two, since Append rounds with a bit mask.
constexpr std::uint64_t kAlignment = 64;

bool MakeFolder(const std::string& folder) {
    // Each missing parent too, as `mkdir -p` would.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

int OpenUnnamed(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only these errors lead to the named file; others, such as a full disk, are returned as
    // failure.
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return descriptor;
    // A file system without unnamed files: a named one, unlinked before it holds anything.
    std::string path = folder + "/history-XXXXXX";
    // mkostemp writes the chosen name into path, which is what unlink then needs.
    const int named = ::mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(path.c_str());
    return named;
}

long SystemWrite(int descriptor, const void* data, std::size_t length, std::uint64_t at) {
    return ::pwrite(descriptor, data, length, static_cast<off_t>(at));
}

std::atomic<SpillWrite> spillWrite{&SystemWrite};

bool WriteAll(int descriptor, const char* data, std::size_t length, std::uint64_t at) {
    while (length > 0) {
        const long written =
            spillWrite.load(std::memory_order_relaxed)(descriptor, data, length, at);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop might never end.
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<std::size_t>(written);
        at += static_cast<std::uint64_t>(written);
    }
    return true;
}

}  // namespace

std::unique_ptr<SpillFile> SpillFile::Create(const std::string& folder) {
    if (folder.empty() || !MakeFolder(folder))
        return nullptr;
    const int descriptor = OpenUnnamed(folder);
    if (descriptor < 0)
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<SpillFile>(new SpillFile(descriptor));
}

SpillFile::~SpillFile() {
    ::close(descriptor_);
}

std::shared_ptr<const char> SpillFile::Append(const void* data, std::size_t length) {
    if (length == 0 || length > kStretch)
        return nullptr;
    // Rounds up to the next multiple of 64: size 100 gives 128, and the bytes between stay unused.
    std::uint64_t at = (size_ + kAlignment - 1) & ~(kAlignment - 1);
    if (!mapping_ || at + length > mapping_->start + mapping_->length) {
        // A block never spans two stretches: one too long for the rest of this stretch goes to the
        // start of the next.
        const std::uint64_t start = mapping_ ? mapping_->start + mapping_->length : 0;
        void* base = ::mmap(nullptr, kStretch, PROT_READ, MAP_SHARED, descriptor_,
                            static_cast<off_t>(start));
        if (base == MAP_FAILED)
            return nullptr;
        mapping_ = std::make_shared<Mapping>(base, start, kStretch);
        at = start;
    }
    if (!WriteAll(descriptor_, static_cast<const char*>(data), length, at)) {
        // A write cut short leaves blocks that the disk may want back.
        [[maybe_unused]] const int cut = ::ftruncate(descriptor_, static_cast<off_t>(size_));
        return nullptr;
    }
    size_ = at + length;
    // The pointer aims at the block but shares ownership of the whole stretch, so one surviving
    // block keeps all 64 MiB mapped.
    return std::shared_ptr<const char>(mapping_, mapping_->base + (at - mapping_->start));
}

void SetSpillWrite(SpillWrite write) {
    spillWrite.store(write ? write : &SystemWrite, std::memory_order_relaxed);
}

std::string SpillFolder() {
    // A relative path is passed over like an unset variable. With neither variable usable the
    // result is empty, which Create refuses.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::string(cache) + "/comterm";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache/comterm";
    return std::string();
}

std::string SpillFallbackFolder() {
    if (const char* temporary = std::getenv("TMPDIR"); temporary && temporary[0] == '/')
        return temporary;
    return "/tmp";
}

}  // namespace platform
