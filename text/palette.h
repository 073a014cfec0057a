#pragma once

#include <cstdint>

#include "text/ansi.h"

namespace palette {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// The contrast kept between text and what it is drawn on: 4.5:1, the ratio of WCAG 2 for body
// text, since the pane's text is small and device colours are meant for someone else's
// background. The 16 ANSI colours as devices use them fall below it on one background or the
// other (blue on black, yellow on white).
inline constexpr double kMinimumContrast = 4.5;

// The 256 indexed colours: 0-15 the colours of the VGA text mode, 16-231 a 6x6x6 cube of levels
// 0, 95, 135, 175, 215 and 255, 232-255 greys from 8 to 238 in steps of 10.
Rgb IndexedColour(int index);
// The relative luminance of WCAG 2, 0 for black to 1 for white.
double Luminance(Rgb colour);
// The contrast ratio of WCAG 2, from 1 to 21.
double Contrast(Rgb a, Rgb b);

// The colour itself when it stands out from the background by the minimum; else the colour mixed
// towards white or black, whichever moves it away from the background and can reach the minimum,
// by as little as reaches it, so that its hue stays. When neither can, white or black, whichever
// contrasts more.
Rgb Readable(Rgb colour, Rgb background, double minimum = kMinimumContrast);

// The pane's own colours, which default colours stand for.
struct Scheme {
    Rgb foreground;
    Rgb background;
};

// What a text run is drawn with: its colours resolved (reverse swaps them), the background as
// given, the text made readable on it.
struct Colours {
    Rgb foreground;
    Rgb background;
};
Colours ColoursOf(const ansi::Attributes& attributes, const Scheme& scheme,
                  double minimum = kMinimumContrast);

}  // namespace palette
