#include "session/samplestore.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace session {

namespace {

// Level 0 of the pyramid sums up blocks of kFirstFan values, each level above kFan entries of the
// one below: a column's edges read at most kFirstFan - 1 values each, in a few cache lines.
constexpr std::size_t kFirstFan = 32;
constexpr std::size_t kFan = 64;
// The columns a summary looks ahead, and the values in a cache line.
constexpr std::size_t kAhead = 4;
constexpr std::size_t kLineValues = 64 / sizeof(double);

// Calls f with each element of [from, to) of an append-only array, a block at a time.
template <typename Array, typename F>
void ForEachIn(const Array& array, std::size_t from, std::size_t to, F f) {
    constexpr std::size_t kBlock = Array::kBlockSize;
    while (from < to) {
        const std::size_t count = std::min(to - from, kBlock - (from & (kBlock - 1)));
        const auto* element = &array[from];
        for (std::size_t i = 0; i < count; ++i)
            f(element[i]);
        from += count;
    }
}

// The first index in [low, low + count) whose time is at least time, or low + count.
template <typename Array>
std::size_t FirstAtOrAfter(const Array& times, std::size_t low, std::size_t count,
                           std::int64_t time) {
    while (count > 0) {
        const std::size_t half = count / 2;
        if (times[low + half] < time) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

// The first index at or after low whose time is at least time, in samples of rising times; the
// search starts at guess (where the answer likely is) and widens from there.
template <typename Array>
std::size_t SearchFrom(const Array& times, std::size_t low, std::int64_t time, std::size_t guess) {
    const std::size_t size = times.size();
    guess = std::clamp(guess, low, size);
    std::size_t high = guess;
    if (guess < size && times[guess] < time) {
        // After the guess: steps of 1, 2, 4, ... forward.
        low = guess + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = low + step - 1;
            if (probe >= size) {
                high = size;
                break;
            }
            if (times[probe] >= time) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        // At or before it: steps back toward low.
        for (std::size_t step = 1; high > low; step *= 2) {
            const std::size_t probe = high - std::min(step, high - low);
            if (times[probe] < time) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    // The answer is in [low, high].
    return FirstAtOrAfter(times, low, high - low, time);
}

}  // namespace

std::int64_t SampleStore::Append(const QList<text::PlotValue>& values, std::int64_t time) {
    if (any_ && time <= last_)
        time = last_ + 1;
    if (std::all_of(values.begin(), values.end(),
                    [](const text::PlotValue& value) { return std::isnan(value.value); }))
        return time;
    bool stored = false;
    for (int position = 0; position < values.size(); ++position) {
        const text::PlotValue& value = values[position];
        const int channel = ChannelFor(value, position);
        if (channel < 0 || std::isnan(value.value))
            continue;
        // A name given twice in a line: its first value counts.
        Series& series = channels_[channel];
        if (!series.times.empty() && series.times.back() == time)
            continue;
        AppendSample(series, {time, value.value});
        stored = true;
    }
    if (stored) {
        if (!any_)
            first_ = time;
        last_ = time;
        any_ = true;
        ++lines_;
    }
    return time;
}

std::int64_t SampleStore::Append(const QList<text::PlotValue>& values) {
    return Append(values, lines_);
}

void SampleStore::Clear() {
    ++generation_;
    channels_.clear();
    byName_.clear();
    lines_ = 0;
    first_ = last_ = 0;
    any_ = false;
}

int SampleStore::ChannelFor(const text::PlotValue& value, int position) {
    const QString name = value.name.isEmpty() ? QString::number(position + 1) : value.name;
    const auto found = byName_.constFind(name);
    if (found != byName_.constEnd())
        return *found;
    if (channels_.size() == kMaxChannels)
        return -1;
    channels_.emplace_back();
    channels_.back().name = name;
    byName_.insert(name, int(channels_.size() - 1));
    return int(channels_.size() - 1);
}

void SampleStore::AppendSample(Series& series, Sample sample) {
    series.times.push_back(sample.time);
    series.values.push_back(sample.value);
    // Each full block below makes one entry above.
    std::size_t count = series.values.size();
    for (std::size_t level = 0, fan = kFirstFan; count % fan == 0; ++level, fan = kFan) {
        if (series.levels.size() == level)
            series.levels.emplace_back();
        MinMax block{INFINITY, -INFINITY};
        const std::size_t begin = count - fan;
        for (std::size_t i = begin; i < count; ++i) {
            const MinMax entry = level == 0 ? MinMax{series.values[i], series.values[i]}
                                            : series.levels[level - 1][i];
            block.min = std::min(block.min, entry.min);
            block.max = std::max(block.max, entry.max);
        }
        series.levels[level].push_back(block);
        count = series.levels[level].size();
    }
}

QStringList SampleStore::ChannelNames() const {
    QStringList names;
    for (const Series& series : channels_)
        names << series.name;
    return names;
}

int SampleStore::Channel(const QString& name) const {
    return byName_.value(name, -1);
}

std::size_t SampleStore::TotalSamples() const {
    std::size_t total = 0;
    for (const Series& series : channels_)
        total += series.values.size();
    return total;
}

SampleStore::Column SampleStore::Range(int channel, std::size_t begin, std::size_t end) const {
    const Series& series = channels_[channel];
    end = std::min(end, series.values.size());
    if (begin >= end)
        return {};
    Column column{std::int64_t(end - begin), INFINITY, -INFINITY, series.values[begin],
                  series.values[end - 1]};
    const auto widen = [&column](double min, double max) {
        column.min = std::min(column.min, min);
        column.max = std::max(column.max, max);
    };
    const auto values = [&](std::size_t from, std::size_t to) {
        ForEachIn(series.values, from, to, [&](double value) { widen(value, value); });
    };
    // The values at the edges that fill no block of level 0, then at each level the entries at
    // the edges that fill no block of the level above, and the rest at the top.
    std::size_t up = (begin + kFirstFan - 1) / kFirstFan * kFirstFan,
                down = end / kFirstFan * kFirstFan;
    if (series.levels.empty() || up >= down) {
        values(begin, end);
        return column;
    }
    values(begin, up);
    values(down, end);
    begin = up / kFirstFan;
    end = down / kFirstFan;
    for (std::size_t level = 0;; ++level) {
        const auto entries = [&](std::size_t from, std::size_t to) {
            ForEachIn(series.levels[level], from, to,
                      [&](const MinMax& entry) { widen(entry.min, entry.max); });
        };
        up = (begin + kFan - 1) / kFan * kFan;
        down = end / kFan * kFan;
        if (level + 1 == series.levels.size() || up >= down) {
            entries(begin, end);
            return column;
        }
        entries(begin, up);
        entries(down, end);
        begin = up / kFan;
        end = down / kFan;
    }
}

std::size_t SampleStore::LowerBound(int channel, std::int64_t time) const {
    const auto& times = channels_[channel].times;
    return FirstAtOrAfter(times, 0, times.size(), time);
}

QList<SampleStore::Column> SampleStore::Summary(int channel, std::int64_t from, std::int64_t to,
                                                int columns) const {
    QList<Column> summary;
    if (columns <= 0 || to <= from)
        return summary;
    summary.reserve(columns);
    const __int128 span = __int128(to) - from;
    const Series& series = channels_[channel];
    const auto& times = series.times;
    std::size_t begin = LowerBound(channel, from);
    std::size_t width = 0;
    for (int i = 0; i < columns; ++i) {
        // The first whole time at or after the column's exact end, searched for where a column as
        // wide as the last one would end.
        const std::int64_t next = std::int64_t(from + (span * (i + 1) + columns - 1) / columns);
        const std::size_t end = SearchFrom(times, begin, next, begin + width);
        // Where a few columns on likely end, asked of memory now: the samples of a view of many
        // are far apart, and a column waits on little but memory.
        if (const std::size_t ahead = end + kAhead * (end - begin);
            end > begin && ahead < times.size()) {
            __builtin_prefetch(&times[ahead]);
            const std::size_t block = ahead / kFirstFan * kFirstFan;
            for (std::size_t at = block; at < std::min(block + kFirstFan, times.size());
                 at += kLineValues)
                __builtin_prefetch(&series.values[at]);
        }
        summary << Range(channel, begin, end);
        width = end - begin;
        begin = end;
    }
    return summary;
}

bool SampleStore::ValueAt(int channel, std::int64_t time, Sample* sample) const {
    const std::size_t after = LowerBound(channel, time + 1);
    if (after == 0)
        return false;
    *sample = At(channel, after - 1);
    return true;
}

QString SampleStore::Csv(const std::function<QString(std::int64_t)>& timeText) const {
    QString csv = QStringLiteral("time");
    for (const Series& series : channels_)
        csv += QLatin1Char(',') + series.name;
    csv += QLatin1Char('\n');
    std::vector<std::size_t> next(channels_.size(), 0);
    while (true) {
        // The earliest time at the head of any channel is the next row's.
        bool any = false;
        std::int64_t time = 0;
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            if (next[c] == channels_[c].times.size())
                continue;
            const std::int64_t head = channels_[c].times[next[c]];
            if (!any || head < time)
                time = head;
            any = true;
        }
        if (!any)
            break;
        csv += timeText(time);
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            csv += QLatin1Char(',');
            const Series& series = channels_[c];
            if (next[c] < series.times.size() && series.times[next[c]] == time)
                csv +=
                    QString::number(series.values[next[c]++], 'g', QLocale::FloatingPointShortest);
        }
        csv += QLatin1Char('\n');
    }
    return csv;
}

std::size_t SampleStore::MemoryBytes() const {
    std::size_t bytes = channels_.capacity() * sizeof(Series);
    for (const Series& series : channels_) {
        bytes += series.times.MemoryBytes() + series.values.MemoryBytes();
        for (const auto& level : series.levels)
            bytes += level.MemoryBytes();
    }
    return bytes;
}

const QList<SampleStore::Column>& ColumnCache::Summary(const SampleStore& store, int channel,
                                                       std::int64_t from, std::int64_t step,
                                                       int columns) {
    computed_ = 0;
    if (step <= 0 || columns <= 0) {
        columns_.clear();
        final_ = 0;
        return columns_;
    }
    // The columns kept: those of the same grid that were final, shifted to where they are now.
    QList<SampleStore::Column> now(columns);
    QList<bool> have(columns, false);
    if (store_ == &store && generation_ == store.Generation() && channel_ == channel &&
        step_ == step && (from - from_) % step == 0) {
        const std::int64_t shift = (from - from_) / step;
        for (int i = 0; i < final_; ++i) {
            const std::int64_t at = i - shift;
            if (at >= 0 && at < columns) {
                now[int(at)] = columns_[i];
                have[int(at)] = true;
            }
        }
    }
    // The others, a run of them at a time.
    for (int i = 0; i < columns;) {
        if (have[i]) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < columns && !have[end])
            ++end;
        const QList<SampleStore::Column> run =
            store.Summary(channel, from + step * i, from + step * end, end - i);
        std::copy(run.begin(), run.end(), now.begin() + i);
        computed_ += end - i;
        i = end;
    }
    store_ = &store;
    generation_ = store.Generation();
    channel_ = channel;
    from_ = from;
    step_ = step;
    final_ = FinalColumns(store, from, step, columns);
    columns_ = std::move(now);
    return columns_;
}

int ColumnCache::FinalColumns(const SampleStore& store, std::int64_t from, std::int64_t step,
                              int columns) {
    // Final: the columns that end by the last time stored, and the empty ones before them.
    if (store.Empty())
        return 0;
    const std::int64_t last = store.LastTime();
    const std::int64_t whole = last < from ? 0 : (last + 1 - from) / step;
    return int(std::min<std::int64_t>(whole, columns));
}

void ColumnCache::Prepare(const SampleStore& store, int channel, std::int64_t from,
                          std::int64_t step, int columns, int most) {
    if (step <= 0 || columns <= 0)
        return;
    if (store_ != &store || generation_ != store.Generation() || channel_ != channel ||
        step_ != step || from_ != from || columns_.size() != columns) {
        store_ = &store;
        generation_ = store.Generation();
        channel_ = channel;
        from_ = from;
        step_ = step;
        final_ = 0;
        columns_ = QList<SampleStore::Column>(columns);
    }
    const int end = std::min(FinalColumns(store, from, step, columns), final_ + std::max(most, 0));
    if (end <= final_)
        return;
    const QList<SampleStore::Column> run =
        store.Summary(channel, from + step * final_, from + step * end, end - final_);
    std::copy(run.begin(), run.end(), columns_.begin() + final_);
    final_ = end;
}

}  // namespace session
