#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace pane {

// An array that only grows at its end and never moves what it holds: elements live in blocks of
// a fixed size, so appending to millions of them costs the same each time, where a vector would
// now and then copy them all at once (tens of milliseconds of a stalled window at a few million).
template <typename T, std::size_t kBlockShift = 16>
class AppendOnlyArray {
public:
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockShift;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t index) const {
        return blocks_[index >> kBlockShift][index & (kBlockSize - 1)];
    }
    const T& back() const { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if ((size_ >> kBlockShift) == blocks_.size())
            blocks_.emplace_back(new T[kBlockSize]);
        blocks_[size_ >> kBlockShift][size_ & (kBlockSize - 1)] = value;
        ++size_;
    }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    // Memory held, in bytes.
    std::size_t MemoryBytes() const {
        return blocks_.capacity() * sizeof(blocks_[0]) + blocks_.size() * kBlockSize * sizeof(T);
    }

    // The index of the first element greater than the value, in an array sorted ascending.
    std::size_t UpperBound(const T& value) const {
        std::size_t low = 0;
        std::size_t count = size_;
        while (count > 0) {
            const std::size_t half = count / 2;
            if (!(value < (*this)[low + half])) {
                low += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return low;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace pane
