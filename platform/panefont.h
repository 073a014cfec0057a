#pragma once

#include <QString>

class QFont;

namespace platform {

// The panes' font until the user picks another: a fixed-width CJK family, whose Latin takes one
// cell and Chinese two, 12 pixels high.
inline constexpr QLatin1StringView kPaneFontFamily("WenQuanYi Micro Hei Mono");
inline constexpr int kPaneFontPixels = 12;

// The panes' font in `family` at `pixels`. The CJK families stay behind the family, so that
// Chinese still shows in a Latin-only one.
QFont PaneFont(const QString& family = kPaneFontFamily, int pixels = kPaneFontPixels);

}  // namespace platform
