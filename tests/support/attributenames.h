#pragma once

// The colours and styles of device text in a few words, as the tests of the colour view write
// their expectations: "fg2 bg#0a141e bold under rev", or "plain".
#include <QString>
#include <QStringList>

#include "text/ansi.h"

namespace attributenames {

// An indexed colour by its number, a 24-bit one as #rrggbb; the default colour has no name.
inline QString ColourName(ansi::Colour colour) {
    switch (colour.kind()) {
        case ansi::Colour::Kind::Default:
            return QString();
        case ansi::Colour::Kind::Indexed:
            return QString::number(colour.index());
        case ansi::Colour::Kind::Rgb:
            return QStringLiteral("#%1").arg(colour.bits & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    }
    return QStringLiteral("?");
}

inline QString Describe(const ansi::Attributes& attributes) {
    using ansi::Attributes;
    QStringList parts;
    if (attributes.foreground.kind() != ansi::Colour::Kind::Default)
        parts << QStringLiteral("fg") + ColourName(attributes.foreground);
    if (attributes.background.kind() != ansi::Colour::Kind::Default)
        parts << QStringLiteral("bg") + ColourName(attributes.background);
    if (attributes.flags & Attributes::kBold)
        parts << QStringLiteral("bold");
    if (attributes.flags & Attributes::kUnderline)
        parts << QStringLiteral("under");
    if (attributes.flags & Attributes::kReverse)
        parts << QStringLiteral("rev");
    return parts.isEmpty() ? QStringLiteral("plain") : parts.join(' ');
}

}  // namespace attributenames
