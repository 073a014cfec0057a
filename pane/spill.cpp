/*
 * Counts the history bytes held in memory against one program-wide budget and appends blocks to
 * files on disk. Nothing here enforces the budget: callers report through Hold and Release, and
 * call Put themselves.
 */
#include "pane/spill.h"

#include <mutex>

#include "platform/spillfile.h"

namespace pane {
namespace history {
namespace {

std::atomic<std::uint64_t> budget{kDefaultBudget};
std::atomic<std::uint64_t> held{0};
std::mutex folderMutex;
std::string folder;  // empty: the platform's

}  // namespace

void SetBudget(std::uint64_t bytes) {
    budget.store(bytes, std::memory_order_relaxed);
}

std::uint64_t Budget() {
    return budget.load(std::memory_order_relaxed);
}

void SetFolder(const std::string& path) {
    const std::lock_guard lock(folderMutex);
    folder = path;
}

std::uint64_t Held() {
    return held.load(std::memory_order_relaxed);
}

void Hold(std::uint64_t bytes) {
    held.fetch_add(bytes, std::memory_order_relaxed);
}

void Release(std::uint64_t bytes) {
    // Must match an earlier Hold: the count is unsigned, so releasing more than was held wraps it
    // to a huge value and OverBudget() turns true.
    held.fetch_sub(bytes, std::memory_order_relaxed);
}

std::unique_ptr<platform::SpillFile> NewFile() {
    std::string path;
    {
        // Locked only for the copy, so SetFolder never waits for a file to be created.
        const std::lock_guard lock(folderMutex);
        path = folder.empty() ? platform::SpillFolder() : folder;
    }
    if (auto file = platform::SpillFile::Create(path))
        return file;
    return platform::SpillFile::Create(platform::SpillFallbackFolder());
}

}  // namespace history

// Defined here because unique_ptr needs the complete SpillFile to delete it, and the header only
// declares it.
SpillPlace::SpillPlace() = default;
SpillPlace::~SpillPlace() = default;
SpillPlace::SpillPlace(SpillPlace&&) noexcept = default;
SpillPlace& SpillPlace::operator=(SpillPlace&&) noexcept = default;

std::shared_ptr<const char> SpillPlace::Put(const void* data, std::size_t length) {
    // After a failed creation file_ stays null, so the next Put tries again.
    if (!file_)
        file_ = history::NewFile();
    return file_ ? file_->Append(data, length) : nullptr;
}

void SpillPlace::Reset() {
    file_.reset();
}

std::uint64_t SpillPlace::Size() const {
    return file_ ? file_->Size() : 0;
}

}  // namespace pane
