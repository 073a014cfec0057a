#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "pane/spill.h"

namespace pane {

// Makes an array one of history from the start: AppendOnlyArray<T> a{kHistoryArray}.
inline constexpr struct HistoryArray {
} kHistoryArray;

// An array that only grows at its end and never moves what it holds: elements live in blocks of
// a fixed size, so appending to millions of them costs the same each time, where a vector would
// now and then copy them all at once (tens of milliseconds of a stalled window at a few million).
//
// An array of history (made with kHistoryArray) counts its blocks against the history budget; past
// it, its oldest full blocks move to disk and are read back mapped, the newest stays in memory. A
// block that the disk takes no more stays in memory.
template <typename T, std::size_t kBlockShift = 16>
class AppendOnlyArray {
public:
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockShift;

    AppendOnlyArray() = default;
    explicit AppendOnlyArray(HistoryArray) : spills_(true) {
        static_assert(std::is_trivially_copyable_v<T>);
    }
    AppendOnlyArray(const AppendOnlyArray&) = delete;
    AppendOnlyArray& operator=(const AppendOnlyArray&) = delete;
    AppendOnlyArray(AppendOnlyArray&& other) noexcept { *this = std::move(other); }
    AppendOnlyArray& operator=(AppendOnlyArray&& other) noexcept {
        if (this != &other) {
            clear();
            blocks_ = std::move(other.blocks_);
            owners_ = std::move(other.owners_);
            firsts_ = std::move(other.firsts_);
            place_ = std::move(other.place_);
            size_ = other.size_;
            onDisk_ = other.onDisk_;
            spills_ = other.spills_;
            held_ = other.held_;
            other.blocks_.clear();
            other.owners_.clear();
            other.firsts_.clear();
            other.size_ = other.onDisk_ = other.held_ = 0;
        }
        return *this;
    }
    ~AppendOnlyArray() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t index) const {
        return blocks_[index >> kBlockShift][index & (kBlockSize - 1)];
    }
    const T& back() const { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if ((size_ >> kBlockShift) == blocks_.size()) {
            AddBlock();
            firsts_.push_back(value);
        }
        blocks_[size_ >> kBlockShift][size_ & (kBlockSize - 1)] = value;
        ++size_;
    }
    void clear() {
        LetGoOfBudget();
        blocks_.clear();
        owners_.clear();
        firsts_.clear();
        place_.Reset();
        size_ = 0;
        onDisk_ = 0;
    }

    // Stops counting the blocks against the history budget, for an array about to be let go of
    // elsewhere.
    void LetGoOfBudget() {
        if (held_ > 0)
            history::Release(held_);
        held_ = 0;
    }

    // Memory held, in bytes (a block on disk holds none).
    std::size_t MemoryBytes() const {
        return blocks_.capacity() * sizeof(blocks_[0]) + owners_.capacity() * sizeof(owners_[0]) +
               (blocks_.size() - onDisk_) * kBlockSize * sizeof(T);
    }
    // Blocks on disk, the oldest ones.
    std::size_t BlocksOnDisk() const { return onDisk_; }

    // The index of the first element greater than the value, in an array sorted ascending.
    std::size_t UpperBound(const T& value) const {
        return PartitionPoint([&value](const T& element) { return !(value < element); });
    }
    // The index of the first element the predicate is false of, in an array where it holds of
    // every element before that one and of none after (as std::partition_point). The blocks'
    // first elements are searched first, in memory, then the one block that can hold it, so a
    // search of an array mostly on disk reads a few pages of one block.
    template <typename Predicate>
    std::size_t PartitionPoint(Predicate holds) const {
        const auto block = std::partition_point(firsts_.begin(), firsts_.end(), holds);
        if (block == firsts_.begin())
            return 0;
        std::size_t low = std::size_t(block - firsts_.begin() - 1) << kBlockShift;
        std::size_t count = std::min(kBlockSize, size_ - low);
        while (count > 0) {
            const std::size_t half = count / 2;
            if (holds((*this)[low + half])) {
                low += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return low;
    }

    // For the standard algorithms.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        const_iterator(const AppendOnlyArray* array, std::size_t index)
            : array_(array), index_(index) {}
        reference operator*() const { return (*array_)[index_]; }
        pointer operator->() const { return &(*array_)[index_]; }
        reference operator[](difference_type n) const { return (*array_)[index_ + n]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++index_;
            return old;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            auto old = *this;
            --index_;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            index_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            index_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        const AppendOnlyArray* array_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

private:
    static constexpr std::size_t kBlockBytes = kBlockSize * sizeof(T);

    void AddBlock() {
        auto block = std::shared_ptr<T[]>(new T[kBlockSize]);
        blocks_.push_back(block.get());
        owners_.push_back(std::move(block));
        if (!spills_)
            return;
        held_ += kBlockBytes;
        history::Hold(kBlockBytes);
        // The full blocks go, the oldest first, while the budget is passed; the one being
        // filled stays.
        while (history::OverBudget() && onDisk_ + 1 < blocks_.size()) {
            std::shared_ptr<const char> onDisk = place_.Put(blocks_[onDisk_], kBlockBytes);
            if (!onDisk)
                break;
            blocks_[onDisk_] = const_cast<T*>(reinterpret_cast<const T*>(onDisk.get()));
            owners_[onDisk_] = std::move(onDisk);
            ++onDisk_;
            held_ -= kBlockBytes;
            history::Release(kBlockBytes);
        }
    }

    std::vector<T*> blocks_;                           // only the last is written to
    std::vector<std::shared_ptr<const void>> owners_;  // each block's memory or mapping
    std::vector<T> firsts_;                            // each block's first element
    SpillPlace place_;
    std::size_t size_ = 0;
    std::size_t onDisk_ = 0;
    std::size_t held_ = 0;  // bytes counted against the budget
    bool spills_ = false;
};

}  // namespace pane
