/*
 * Fits a board's entries into one line of a given pixel width, working on a sorted copy so that
 * the board keeps its full texts.
 */
#include "app/statusline.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

QString StatusLine(const StatusBoard& board, const QFontMetrics& metrics, int width) {
    std::vector<StatusBoard::Entry> shown = board.Ordered();
    const auto join = [&] {
        QStringList texts;
        for (const StatusBoard::Entry& entry : shown)
            texts << entry.text;
        return texts.join(QStringLiteral(" \u00B7 "));
    };
    // Shorten from the least urgent entry on, then leave out the least urgent.
    for (auto entry = shown.rbegin(); entry != shown.rend(); ++entry) {
        if (metrics.horizontalAdvance(join()) <= width)
            return join();
        if (!entry->shortText.isEmpty())
            entry->text = entry->shortText;
    }
    // The loop above does not measure after its last replacement, so this does it before dropping
    // anything. One entry stays to be cut.
    while (shown.size() > 1 && metrics.horizontalAdvance(join()) > width)
        shown.pop_back();
    return metrics.elidedText(join(), Qt::ElideRight, std::max(width, 0));
}
