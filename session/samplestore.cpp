#include "session/samplestore.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace session {

namespace {

constexpr std::size_t kFan = 64;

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
std::size_t FirstAtOrAfter(const Array& samples, std::size_t low, std::size_t count,
                           std::int64_t time) {
    while (count > 0) {
        const std::size_t half = count / 2;
        if (samples[low + half].time < time) {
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
std::size_t SearchFrom(const Array& samples, std::size_t low, std::int64_t time,
                       std::size_t guess) {
    const std::size_t size = samples.size();
    guess = std::clamp(guess, low, size);
    std::size_t high = guess;
    if (guess < size && samples[guess].time < time) {
        // After the guess: steps of 1, 2, 4, ... forward.
        low = guess + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = low + step - 1;
            if (probe >= size) {
                high = size;
                break;
            }
            if (samples[probe].time >= time) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        // At or before it: steps back toward low.
        for (std::size_t step = 1; high > low; step *= 2) {
            const std::size_t probe = high - std::min(step, high - low);
            if (samples[probe].time < time) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    // The answer is in [low, high].
    return FirstAtOrAfter(samples, low, high - low, time);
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
        if (!series.samples.empty() && series.samples.back().time == time)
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
    series.samples.push_back(sample);
    // Each full block of 64 below makes one entry above.
    std::size_t count = series.samples.size();
    for (std::size_t level = 0; count % kFan == 0; ++level) {
        if (series.levels.size() == level)
            series.levels.emplace_back();
        MinMax block{INFINITY, -INFINITY};
        const std::size_t begin = count - kFan;
        for (std::size_t i = begin; i < count; ++i) {
            const MinMax entry = level == 0
                                     ? MinMax{series.samples[i].value, series.samples[i].value}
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
        total += series.samples.size();
    return total;
}

SampleStore::Column SampleStore::Range(int channel, std::size_t begin, std::size_t end) const {
    const Series& series = channels_[channel];
    end = std::min(end, series.samples.size());
    if (begin >= end)
        return {};
    Column column{std::int64_t(end - begin), INFINITY, -INFINITY, series.samples[begin].value,
                  series.samples[end - 1].value};
    const auto widen = [&column](double min, double max) {
        column.min = std::min(column.min, min);
        column.max = std::max(column.max, max);
    };
    const auto samples = [&](std::size_t from, std::size_t to) {
        ForEachIn(series.samples, from, to,
                  [&](const Sample& sample) { widen(sample.value, sample.value); });
    };
    // The samples at the edges that fill no block of 64, then at each level the entries at the
    // edges that fill no block of the level above, and the rest at the top.
    std::size_t up = (begin + kFan - 1) / kFan * kFan, down = end / kFan * kFan;
    if (series.levels.empty() || up >= down) {
        samples(begin, end);
        return column;
    }
    samples(begin, up);
    samples(down, end);
    begin = up / kFan;
    end = down / kFan;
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
    const auto& samples = channels_[channel].samples;
    return FirstAtOrAfter(samples, 0, samples.size(), time);
}

QList<SampleStore::Column> SampleStore::Summary(int channel, std::int64_t from, std::int64_t to,
                                                int columns) const {
    QList<Column> summary;
    if (columns <= 0 || to <= from)
        return summary;
    summary.reserve(columns);
    const __int128 span = __int128(to) - from;
    const auto& samples = channels_[channel].samples;
    std::size_t begin = LowerBound(channel, from);
    std::size_t width = 0;
    for (int i = 0; i < columns; ++i) {
        // The first whole time at or after the column's exact end, searched for where a column as
        // wide as the last one would end.
        const std::int64_t next = std::int64_t(from + (span * (i + 1) + columns - 1) / columns);
        const std::size_t end = SearchFrom(samples, begin, next, begin + width);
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
    *sample = channels_[channel].samples[after - 1];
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
            if (next[c] == channels_[c].samples.size())
                continue;
            const std::int64_t head = channels_[c].samples[next[c]].time;
            if (!any || head < time)
                time = head;
            any = true;
        }
        if (!any)
            break;
        csv += timeText(time);
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            csv += QLatin1Char(',');
            if (next[c] < channels_[c].samples.size() && channels_[c].samples[next[c]].time == time)
                csv += QString::number(channels_[c].samples[next[c]++].value, 'g',
                                       QLocale::FloatingPointShortest);
        }
        csv += QLatin1Char('\n');
    }
    return csv;
}

std::size_t SampleStore::MemoryBytes() const {
    std::size_t bytes = channels_.capacity() * sizeof(Series);
    for (const Series& series : channels_) {
        bytes += series.samples.MemoryBytes();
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
    // Final: the columns that end by the last time stored, and the empty ones before them.
    int final = 0;
    if (!store.Empty()) {
        const std::int64_t last = store.LastTime();
        const std::int64_t whole = last < from ? 0 : (last + 1 - from) / step;
        final = int(std::min<std::int64_t>(whole, columns));
    }
    store_ = &store;
    generation_ = store.Generation();
    channel_ = channel;
    from_ = from;
    step_ = step;
    final_ = final;
    columns_ = std::move(now);
    return columns_;
}

}  // namespace session
