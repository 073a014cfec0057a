#pragma once

#include <QString>

#include "session/statusboard.h"

class QFontMetrics;

// The line of the status label in `width` pixels: the board's entries by urgency, joined by a
// middle dot. Where that is too wide, entries take their short texts from the least urgent on,
// then the least urgent are left out, and the last one left is cut with an ellipsis.
QString StatusLine(const StatusBoard& board, const QFontMetrics& metrics, int width);
