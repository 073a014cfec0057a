#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A file of history that has left memory: blocks are appended once and read back through a
// read-only mapping. The file has no name from the moment it exists (it is made unnamed, or
// unlinked at once where the file system cannot), so a crash leaves nothing behind, and its disk
// space goes back when the file and every block read from it are let go of.
class SpillFile {
public:
    // A new file in the folder (created if missing); null when none can be made there.
    static std::unique_ptr<SpillFile> Create(const std::string& folder);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Appends the bytes and gives them back, mapped read-only; the pointer keeps its mapping for
    // as long as it lives, also after the file is let go of. Null when the file cannot grow (a
    // full disk, a file size limit): the file is then as it was before the call.
    std::shared_ptr<const char> Append(const void* data, std::size_t length);
    // The bytes written so far.
    std::uint64_t Size() const { return size_; }

private:
    struct Mapping;
    explicit SpillFile(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::shared_ptr<Mapping> mapping_;  // the stretch of the file that blocks go to now
};

// The call that writes a block, pwrite(2) unless a test puts a failing one in its place (null
// puts pwrite back). It returns what pwrite returns and sets errno as pwrite does.
using SpillWrite = long (*)(int descriptor, const void* data, std::size_t length, std::uint64_t at);
void SetSpillWrite(SpillWrite write);

// Where history goes: $XDG_CACHE_HOME/comterm, or ~/.cache/comterm. Not created here.
std::string SpillFolder();
// Where history goes when that folder takes no file: $TMPDIR, or /tmp.
std::string SpillFallbackFolder();

}  // namespace platform
