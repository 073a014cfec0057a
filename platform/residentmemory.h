#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Memory for bytes about to be written from the first to the last, with its pages made at once
// (MAP_POPULATE): one call instead of a page fault for every 4 KiB as the writes reach them, which
// took a large part of the byte store's time in a flood. Memory from new[] when the mapping fails
// or the length is small.
std::shared_ptr<char[]> ResidentBytes(std::size_t length);

}  // namespace platform
