/*
 * Keeps one arrival time per line as compressed differences, and turns times into display text.
 * StampLines matches each line lacking an entry with the mark that brought its first text byte,
 * and hands the time to Add, which appends the encoded entry. At decodes forward from the start of
 * the line's block, and Before steps back through At.
 */
#include "pane/arrivaltimes.h"

#include <QDateTime>
#include <algorithm>

namespace pane {

void ArrivalTimes::Add(std::int64_t microseconds) {
    // Every 64th entry opens a block. It must record last_ before this entry changes it, since At
    // starts decoding from that value.
    if ((count_ & ((Offset(1) << kBlockShift) - 1)) == 0)
        blocks_.push_back({last_, data_.size()});
    // 0 is none; a time is its zigzag delta from the last time, plus one, as a varint.
    std::uint64_t code = 0;
    if (microseconds != kNone) {
        const std::int64_t delta = microseconds - last_;
        // A delta of -3 zigzags to 5 and is stored as 6; a delta of 0 is stored as 1, so it stays
        // distinct from none.
        code = ((std::uint64_t(delta) << 1) ^ std::uint64_t(delta >> 63)) + 1;
        last_ = microseconds;
    }
    do {
        data_.push_back(std::uint8_t((code & 0x7F) | (code >= 0x80 ? 0x80 : 0)));
        code >>= 7;
    } while (code);
    ++count_;
}

void ArrivalTimes::Set(Offset line, std::int64_t microseconds) {
    // A line that already has an entry keeps it: neither condition holds.
    while (count_ < line)
        Add(kNone);
    if (count_ == line)
        Add(microseconds);
}

std::int64_t ArrivalTimes::At(Offset line) const {
    if (line >= count_)
        return kNone;
    const Block& block = blocks_[line >> kBlockShift];
    std::int64_t time = block.previous;
    std::size_t at = block.start;
    for (Offset entry = line & ~((Offset(1) << kBlockShift) - 1);; ++entry) {
        std::uint64_t code = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t byte = data_[at++];
            code |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        // Code 6 gives 5, then -3. A none entry leaves the running time alone, as Add leaves
        // last_.
        if (code != 0)
            time += std::int64_t(((code - 1) >> 1) ^ (~((code - 1) & 1) + 1));
        if (entry == line)
            return code == 0 ? kNone : time;
    }
}

std::int64_t ArrivalTimes::Before(Offset line) const {
    line = std::min(line, count_);
    while (line > 0) {
        const std::int64_t time = At(--line);
        if (time != kNone)
            return time;
    }
    return kNone;
}

void ArrivalTimes::Clear() {
    blocks_.clear();
    data_.clear();
    count_ = 0;
    last_ = 0;
    lastMark_ = kNone;
    textFrom_ = 0;
}

std::size_t ArrivalTimes::MemoryBytes() const {
    return blocks_.MemoryBytes() + data_.MemoryBytes();
}

void ArrivalTimes::StampLines(const ByteStore& store, const std::vector<Mark>& marks) {
    // A line's first byte is its first byte of text: hidden bytes before it are passed over, each
    // once.
    while (count_ < store.LineCount()) {
        textFrom_ = store.TextFrom(std::max(textFrom_, store.LineStart(count_)));
        // The line's text has not arrived, so it gets no entry and the next call resumes from
        // textFrom_.
        if (textFrom_ >= store.Size())
            break;
        const Mark* mark = ReadThatBrought(marks, &Mark::position, textFrom_);
        Add(mark ? mark->microseconds : lastMark_);
    }
    // Updated only after the loop, which needs the previous batch's time.
    if (!marks.empty())
        lastMark_ = marks.back().microseconds;
}

QString FormatTime(TimeFormat format, std::int64_t microseconds, std::int64_t reference) {
    if (microseconds == ArrivalTimes::kNone)
        return QString();
    if (format == TimeFormat::TimeOfDay)
        return QDateTime::fromMSecsSinceEpoch(microseconds / 1000)
            .toString(QStringLiteral("HH:mm:ss.zzz"));
    if (reference == ArrivalTimes::kNone)
        return QString();
    // Division truncates toward zero, so -999 microseconds shows as +0.000.
    const std::int64_t milliseconds = (microseconds - reference) / 1000;
    const QString sign = milliseconds < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const std::int64_t magnitude = std::abs(milliseconds);
    return sign + QStringLiteral("%1.%2")
                      .arg(magnitude / 1000)
                      .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

QString FormatDuration(std::int64_t microseconds) {
    return QStringLiteral("%1 ms").arg(double(microseconds) / 1000.0, 0, 'f', 3);
}

}  // namespace pane
