// The numbers of plotted lines on any text, stored: the first line, when it starts with '/', is a
// pattern (one that does not compile is refused with a message), the other lines are read and
// stored. No line gives more than kMaxValues values, a value is a finite number or NaN, the
// summary of all samples holds them all within their least and greatest value, and the CSV has a
// row per stored line.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "session/samplestore.h"
#include "text/plotline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines = text.split(QLatin1Char('\n'));
    text::PlotLineParser parser;
    if (lines.front().startsWith(QLatin1Char('/'))) {
        const QString error = parser.SetPattern(lines.front().mid(1));
        if (!error.isEmpty() && !parser.Pattern().isEmpty())
            std::abort();
        lines.removeFirst();
    }
    session::SampleStore store;
    std::int64_t time = 0;
    for (const QString& line : lines) {
        const QList<text::PlotValue> values = parser.Parse(line);
        if (values.size() > text::PlotLineParser::kMaxValues)
            std::abort();
        bool any = false;
        for (const text::PlotValue& value : values) {
            if (std::isinf(value.value))
                std::abort();
            any = any || !std::isnan(value.value);
        }
        if (!values.isEmpty() && !any)
            std::abort();
        // Times that go back are put after the last.
        time += (line.size() % 3) - 1;
        store.Append(values, time);
    }
    for (int channel = 0; channel < store.ChannelCount(); ++channel) {
        const std::size_t count = store.SampleCount(channel);
        const auto all = store.Range(channel, 0, count);
        std::int64_t seen = 0;
        for (const auto& column :
             store.Summary(channel, store.FirstTime(), store.LastTime() + 1, 7)) {
            seen += column.count;
            if (column.count > 0 &&
                (column.min < all.min || column.max > all.max || column.min > column.max))
                std::abort();
        }
        if (seen != std::int64_t(count))
            std::abort();
        for (std::size_t i = 1; i < count; ++i)
            if (store.At(channel, i).time <= store.At(channel, i - 1).time)
                std::abort();
    }
    if (store.Csv([](std::int64_t t) { return QString::number(t); }).count(QLatin1Char('\n')) !=
        store.Lines() + 1)
        std::abort();
    return 0;
}
