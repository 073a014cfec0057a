/*
 * Keeps status messages, one per source, and lays them out as a line of limited width or as a
 * list. Set and Clear change entries_ and emit Changed only when something really changed. Line
 * and Details work on the sorted copy from Ordered, so shortening never touches the stored texts.
 */
#include "app/statusboard.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

}  // namespace

void StatusBoard::Set(const QString& source, Urgency urgency, const QString& text,
                      const QString& shortText) {
    for (Entry& entry : entries_) {
        if (entry.source == source) {
            // Repeating the same message emits nothing, so callers can set it as often as they
            // like.
            if (entry.urgency == urgency && entry.text == text && entry.shortText == shortText)
                return;
            entry.urgency = urgency;
            entry.text = text;
            entry.shortText = shortText;
            emit Changed();
            return;
        }
    }
    // Only a new source takes an order number. An update keeps its place, while a source cleared
    // and set again goes behind others of its urgency.
    entries_.push_back({source, urgency, text, shortText, nextOrder_++});
    emit Changed();
}

void StatusBoard::Clear(const QString& source) {
    if (std::erase_if(entries_, [&](const Entry& entry) { return entry.source == source; }) > 0)
        emit Changed();
}

std::vector<StatusBoard::Entry> StatusBoard::Ordered() const {
    std::vector<Entry> ordered = entries_;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) {
        if (a.urgency != b.urgency)
            return a.urgency > b.urgency;
        return a.order < b.order;
    });
    return ordered;
}

QString StatusBoard::Line(const QFontMetrics& metrics, int width) const {
    std::vector<Entry> shown = Ordered();
    const auto join = [&] {
        QStringList texts;
        for (const Entry& entry : shown)
            texts << entry.text;
        return texts.join(kSeparator);
    };
    // Shorten from the least urgent entry on, then leave out the least urgent.
    for (auto entry = shown.rbegin(); entry != shown.rend(); ++entry) {
        // Measured before each replacement, so the more urgent entries keep their full texts once
        // the line fits.
        if (metrics.horizontalAdvance(join()) <= width)
            return join();
        if (!entry->shortText.isEmpty())
            entry->text = entry->shortText;
    }
    // One entry always stays for the cut below; an empty board gives an empty line.
    while (shown.size() > 1 && metrics.horizontalAdvance(join()) > width)
        shown.pop_back();
    return metrics.elidedText(join(), Qt::ElideRight, std::max(width, 0));
}

QString StatusBoard::Details() const {
    QStringList lines;
    for (const Entry& entry : Ordered())
        lines << entry.text;
    return lines.join(QLatin1Char('\n'));
}
