#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "pane/appendonlyarray.h"
#include "pane/bytestore.h"

namespace pane {

// The read that brought the byte at `position`: of the reads, whose starts rise, the last that
// starts at or before it; null when none does. Every time kept for received bytes (a line's in the
// pane, a stamped recording's, a reply's end) is found with it.
template <typename Read, typename Position>
const Read* ReadThatBrought(const std::vector<Read>& reads, Position Read::*start,
                            Position position) {
    const auto after = std::upper_bound(
        reads.begin(), reads.end(), position,
        [start](Position wanted, const Read& read) { return wanted < read.*start; });
    return after == reads.begin() ? nullptr : &*std::prev(after);
}

// One time per line of a pane, in microseconds since the epoch, or none. The times are kept
// delta-coded in blocks of lines, so that a pane of 80-column lines spends a few hundredths of a
// byte per byte on them and any line's time is found by decoding at most one block.
class ArrivalTimes {
public:
    using Offset = ByteStore::Offset;
    static constexpr std::int64_t kNone = INT64_MIN;

    // Where bytes carrying a time start in the store: every byte from the position up to the next
    // mark arrived at that time.
    struct Mark {
        Offset position;
        std::int64_t microseconds;
    };

    // Lines that have an entry, a time or none.
    Offset Count() const { return count_; }
    // Gives the next line its time, or kNone.
    void Add(std::int64_t microseconds);
    // Gives the line its time, and the lines before it that have no entry yet none.
    void Set(Offset line, std::int64_t microseconds);
    // The line's time; kNone for a line without one.
    std::int64_t At(Offset line) const;
    // The time of the nearest line before the given one that has a time; kNone when none has.
    std::int64_t Before(Offset line) const;
    void Clear();
    // Memory held, in bytes.
    std::size_t MemoryBytes() const;

    // Gives each line of the store whose first byte has now arrived the time of the mark that
    // covers that byte (its first byte of text: hidden bytes do not count). The marks rise and
    // cover the bytes just appended; a line whose first byte came before them takes the last time
    // of the marks before.
    void StampLines(const ByteStore& store, const std::vector<Mark>& marks);

private:
    static constexpr int kBlockShift = 6;
    struct Block {
        std::int64_t previous;  // the last time before the block's first entry
        std::uint64_t start;    // its first entry in data_
    };
    // History: past the memory budget, their oldest blocks go to disk.
    AppendOnlyArray<Block, 12> blocks_{kHistoryArray};
    AppendOnlyArray<std::uint8_t> data_{kHistoryArray};
    Offset count_ = 0;
    std::int64_t last_ = 0;          // the last time added
    std::int64_t lastMark_ = kNone;  // the time of the last mark stamped from
    Offset textFrom_ = 0;            // where the next line's text is looked for from
};

// How the gutter shows a time.
enum class TimeFormat { TimeOfDay, SincePortOpened, SincePreviousLine, SinceLastCommand };

// The time as the gutter shows it, measured from the reference where the format has one (the
// port's opening, the previous line, the last command); empty when there is nothing to show.
QString FormatTime(TimeFormat format, std::int64_t microseconds, std::int64_t reference);
// A duration in milliseconds with three decimals at most, as the reply time shows.
QString FormatDuration(std::int64_t microseconds);

}  // namespace pane
