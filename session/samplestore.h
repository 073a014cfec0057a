#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "pane/appendonlyarray.h"
#include "text/plotline.h"

namespace session {

// The samples of the lines plotted, every one kept, in channels found by name or position.
//
// A sample is its time and value, 16 bytes; a channel's min/max pyramid adds a thirty-second of
// that at its first level (blocks of 32 values) and a sixty-fourth of the level below at each
// level above (blocks of 64 entries), so that a column's least and greatest value cost the same
// for a hundred samples or a million. Times are the lines' arrival times in microseconds since the
// epoch, or the count of lines stored; within the store they rise strictly, a line that comes at
// the time of the one before (or earlier: the clock stepped back) being put one after it, so that a
// time names one line in all channels.
//
// A channel is named by its values' name, or by the position of an unnamed value in its line
// (1 for the first value of the line, whatever it is). At most kMaxChannels channels: values of
// further ones are dropped, so that lines of ever new names cannot take all memory.
class SampleStore {
public:
    static constexpr int kMaxChannels = 256;
    struct Sample {
        std::int64_t time = 0;
        double value = 0;
    };
    // The samples of one pixel column: how many, their least and greatest value, the first and
    // the last (the line comes in at first and leaves at last).
    struct Column {
        std::int64_t count = 0;
        double min = 0, max = 0, first = 0, last = 0;
        bool operator==(const Column&) const = default;
    };

    // Stores a line's values at the time given; NaNs store nothing but keep their channel (a line
    // of only NaNs stores nothing at all); of a name given twice, the first value. Returns the
    // time the line got.
    std::int64_t Append(const QList<text::PlotValue>& values, std::int64_t time);
    // Stores a line's values at the next count of lines.
    std::int64_t Append(const QList<text::PlotValue>& values);
    void Clear();

    int ChannelCount() const { return int(channels_.size()); }
    QStringList ChannelNames() const;
    // The channel of that name, or -1.
    int Channel(const QString& name) const;
    std::size_t SampleCount(int channel) const { return channels_[channel].values.size(); }
    std::size_t TotalSamples() const;
    Sample At(int channel, std::size_t index) const {
        const Series& series = channels_[channel];
        return {series.times[index], series.values[index]};
    }
    // The earliest and latest time of any sample; both 0 when there is none.
    std::int64_t FirstTime() const { return first_; }
    std::int64_t LastTime() const { return last_; }
    bool Empty() const { return lines_ == 0; }
    std::int64_t Lines() const { return lines_; }

    // The least and greatest value of the samples [begin, end) of a channel; count 0 when none.
    Column Range(int channel, std::size_t begin, std::size_t end) const;
    // The samples with from <= time < to, in columns of equal parts of that span: column i holds
    // the times t with from + (to - from) * i / columns <= t < from + (to - from) * (i + 1) /
    // columns, in exact fractions (so that a time is in the column x = (t - from) * columns /
    // (to - from), rounded down).
    QList<Column> Summary(int channel, std::int64_t from, std::int64_t to, int columns) const;
    // The index of the first sample at or after time, in a channel.
    std::size_t LowerBound(int channel, std::int64_t time) const;
    // The last sample at or before time; false when there is none.
    bool ValueAt(int channel, std::int64_t time, Sample* sample) const;

    // The samples as CSV: a header "time" and the channels' names, then a row per stored line that
    // has a sample, its time as written by timeText and one cell per channel, empty where the
    // channel had no sample. Values in the shortest form that reads back to the same double.
    QString Csv(const std::function<QString(std::int64_t)>& timeText) const;

    std::size_t MemoryBytes() const;
    // Changes whenever samples are forgotten (Clear), so that what was computed from them is
    // known to be stale.
    std::uint64_t Generation() const { return generation_; }

private:
    struct MinMax {
        double min, max;
    };
    // The times and the values apart: a column's edges read only values, a search only times.
    struct Series {
        QString name;
        pane::AppendOnlyArray<std::int64_t, 12> times;
        pane::AppendOnlyArray<double, 12> values;
        // Level 0: the least and greatest of each block of kFirstFan values; each level above:
        // of each kFan entries of the one below.
        std::vector<pane::AppendOnlyArray<MinMax, 8>> levels;
    };
    int ChannelFor(const text::PlotValue& value, int position);
    void AppendSample(Series& series, Sample sample);

    std::vector<Series> channels_;
    QHash<QString, int> byName_;
    std::int64_t lines_ = 0;
    std::int64_t first_ = 0, last_ = 0;
    bool any_ = false;
    std::uint64_t generation_ = 0;
};

// The summary of one channel in columns of a whole count of time units each, kept from one call
// to the next: a column that no sample to come can change (its times are all before the store's
// last) is not computed again, however the columns shift by whole columns, so that following the
// newest samples computes only the columns they fall in.
class ColumnCache {
public:
    // What store.Summary(channel, from, from + step * columns, columns) gives.
    const QList<SampleStore::Column>& Summary(const SampleStore& store, int channel,
                                              std::int64_t from, std::int64_t step, int columns);
    // How many columns the last call computed (the rest it had).
    int Computed() const { return computed_; }
    // Sums up ahead at most most of the columns that Summary with these arguments would keep
    // (those that no sample to come can change), after those it has: a view about to move to
    // this grid then finds them done. A grid other than the one held is started anew.
    void Prepare(const SampleStore& store, int channel, std::int64_t from, std::int64_t step,
                 int columns, int most);
    std::int64_t Step() const { return step_; }

private:
    // The columns that end by the store's last time, of this grid.
    static int FinalColumns(const SampleStore& store, std::int64_t from, std::int64_t step,
                            int columns);

    const SampleStore* store_ = nullptr;
    std::uint64_t generation_ = 0;
    int channel_ = -1;
    std::int64_t from_ = 0, step_ = 0;
    int final_ = 0;  // columns_[0, final_) can no longer change
    QList<SampleStore::Column> columns_;
    int computed_ = 0;
};

}  // namespace session
