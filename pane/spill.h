#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class SpillFile;
}

namespace pane {

// How much of the panes' history stays in memory. The byte stores' chunks and the indexes that
// grow with them (line starts, anchors, arrival times) count what they hold against one budget for
// the whole program; past it, each moves its oldest full blocks to a file of its own on disk and
// keeps the newest in memory. Reading stays the same: a block on disk is mapped.
namespace history {

inline constexpr std::uint64_t kDefaultBudget = std::uint64_t(256) << 20;

// The budget in bytes, for every store together; kDefaultBudget until set.
void SetBudget(std::uint64_t bytes);
std::uint64_t Budget();
// The folder of the files (platform::SpillFolder() until set, the fallback folder after it when
// it takes no file).
void SetFolder(const std::string& folder);

// Bytes of history held in memory by all stores and indexes now.
std::uint64_t Held();
void Hold(std::uint64_t bytes);
void Release(std::uint64_t bytes);
inline bool OverBudget() {
    return Held() > Budget();
}

}  // namespace history

// The disk side of one store or index: its file, made when the first block goes to disk.
class SpillPlace {
public:
    SpillPlace();
    ~SpillPlace();
    SpillPlace(SpillPlace&&) noexcept;
    SpillPlace& operator=(SpillPlace&&) noexcept;

    // Writes the block to the file and gives it back, mapped read-only, kept for as long as the
    // pointer lives; null when the file cannot be made or cannot grow.
    std::shared_ptr<const char> Put(const void* data, std::size_t length);
    // Lets the file go; its space returns once every block read from it is let go of too.
    void Reset();
    // The bytes on disk.
    std::uint64_t Size() const;

private:
    std::unique_ptr<platform::SpillFile> file_;
};

}  // namespace pane
