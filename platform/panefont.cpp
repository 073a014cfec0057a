/*
 * Builds the panes' font from a family list tried in order, sized in pixels rather than points.
 */
#include "platform/panefont.h"

#include <QFont>
#include <QStringList>

namespace platform {

QFont PaneFont(const QString& family, int pixels) {
    QFont font;
    font.setFamilies({family, kPaneFontFamily, QStringLiteral("Noto Sans Mono CJK SC")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace platform
