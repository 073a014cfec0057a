/*
 * Keeps the entries in a vector in the order they were first set and emits Changed only when a set
 * or clear alters something. Sorting happens on a copy at each read, so the tooltip text comes out
 * in the same order as Ordered gives.
 */
#include "session/statusboard.h"

#include <QStringList>
#include <algorithm>

void StatusBoard::Set(const QString& source, Urgency urgency, const QString& text,
                      const QString& shortText) {
    for (Entry& entry : entries_) {
        if (entry.source == source) {
            if (entry.urgency == urgency && entry.text == text && entry.shortText == shortText)
                return;
            // The order number stays, so an update does not move the entry among its equals; one
            // cleared and set again gets a new number and goes behind them.
            entry.urgency = urgency;
            entry.text = text;
            entry.shortText = shortText;
            emit Changed();
            return;
        }
    }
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

QString StatusBoard::Details() const {
    QStringList lines;
    for (const Entry& entry : Ordered())
        lines << entry.text;
    return lines.join(QLatin1Char('\n'));
}
