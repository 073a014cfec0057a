#include "session/samplestore.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace session {

namespace {

constexpr std::size_t kFan = 64;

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
    std::size_t i = begin;
    while (i < end) {
        // The greatest block that starts here and ends by the end, else one sample.
        std::size_t span = 1;
        int level = -1;
        for (std::size_t l = 0, size = kFan; l < series.levels.size(); ++l, size *= kFan) {
            if (i % size != 0 || i + size > end || i / size >= series.levels[l].size())
                break;
            span = size;
            level = int(l);
        }
        const MinMax entry = level < 0 ? MinMax{series.samples[i].value, series.samples[i].value}
                                       : series.levels[level][i / span];
        column.min = std::min(column.min, entry.min);
        column.max = std::max(column.max, entry.max);
        i += span;
    }
    return column;
}

std::size_t SampleStore::LowerBound(int channel, std::int64_t time) const {
    const auto& samples = channels_[channel].samples;
    std::size_t low = 0;
    std::size_t count = samples.size();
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

QList<SampleStore::Column> SampleStore::Summary(int channel, std::int64_t from, std::int64_t to,
                                                int columns) const {
    QList<Column> summary;
    if (columns <= 0 || to <= from)
        return summary;
    summary.reserve(columns);
    const __int128 span = __int128(to) - from;
    std::size_t begin = LowerBound(channel, from);
    for (int i = 0; i < columns; ++i) {
        // The first whole time at or after the column's exact end.
        const std::int64_t next = std::int64_t(from + (span * (i + 1) + columns - 1) / columns);
        const std::size_t end = LowerBound(channel, next);
        summary << Range(channel, begin, end);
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

}  // namespace session
