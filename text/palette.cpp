/*
 * Turns terminal text attributes into the two RGB colours a run is drawn with. ColoursOf resolves
 * each colour against the scheme, applies reverse, and passes the pair to Readable, which shifts
 * the text colour only when its contrast with the background is too low. Contrast rests on
 * Luminance, which weighs linearised channels. The functions share no state beyond constant
 * tables.
 */
#include "text/palette.h"

#include <cmath>
#include <utility>

namespace palette {
namespace {

// Within an index, 1 stands for red, 2 for green, 4 for blue and 8 for the bright half, so 4 is
// blue and 12 bright blue.
constexpr Rgb kVga[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};
constexpr std::uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

double Linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

std::uint8_t MixChannel(std::uint8_t from, std::uint8_t to, double amount) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * amount));
}

Rgb Mix(Rgb from, Rgb to, double amount) {
    return {MixChannel(from.red, to.red, amount), MixChannel(from.green, to.green, amount),
            MixChannel(from.blue, to.blue, amount)};
}

Rgb Resolve(ansi::Colour colour, Rgb fallback) {
    switch (colour.kind()) {
        case ansi::Colour::Kind::Default:
            return fallback;
        case ansi::Colour::Kind::Indexed:
            return IndexedColour(colour.index());
        case ansi::Colour::Kind::Rgb:
            return {std::uint8_t(colour.red()), std::uint8_t(colour.green()),
                    std::uint8_t(colour.blue())};
    }
    return fallback;
}

}  // namespace

Rgb IndexedColour(int index) {
    // Wraps any int into the table's range: 256 becomes 0.
    index &= 0xFF;
    if (index < 16)
        return kVga[index];
    if (index < 232) {
        // Base-6 digits, red first: index 208 gives 192, digits 5, 2, 0, so the colour is 255,
        // 135, 0.
        const int cube = index - 16;
        return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
    }
    const auto grey = static_cast<std::uint8_t>(8 + (index - 232) * 10);
    return {grey, grey, grey};
}

double Luminance(Rgb colour) {
    return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) +
           0.0722 * Linear(colour.blue);
}

double Contrast(Rgb a, Rgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::fmax(la, lb) + 0.05) / (std::fmin(la, lb) + 0.05);
}

Rgb Readable(Rgb colour, Rgb background, double minimum) {
    if (Contrast(colour, background) >= minimum)
        return colour;
    Rgb towards = Luminance(colour) >= Luminance(background) ? kWhite : kBlack;
    if (Contrast(towards, background) < minimum) {
        // White on white comes here: the tie in luminance chose white, whose contrast is 1, while
        // black reaches 21.
        const Rgb other = towards == kWhite ? kBlack : kWhite;
        if (Contrast(other, background) > Contrast(towards, background))
            towards = other;
        // The contrasts of white and black with one background multiply to 21, so the better is at
        // least about 4.58; only a higher minimum can end here.
        if (Contrast(towards, background) < minimum)
            return towards;
    }
    // The contrast grows with the amount mixed in: the least amount that reaches the minimum.
    double low = 0;
    // high stays an amount known to reach the minimum, starting from the full mix checked above,
    // so the result meets it too.
    double high = 1;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        if (Contrast(Mix(colour, towards, middle), background) >= minimum)
            high = middle;
        else
            low = middle;
    }
    return Mix(colour, towards, high);
}

Colours ColoursOf(const ansi::Attributes& attributes, const Scheme& scheme, double minimum) {
    Rgb foreground = Resolve(attributes.foreground, scheme.foreground);
    Rgb background = Resolve(attributes.background, scheme.background);
    // Swapped after resolving, since a default colour depends on its role, and before Readable,
    // which must measure against the background actually drawn.
    if (attributes.flags & ansi::Attributes::kReverse)
        std::swap(foreground, background);
    return {Readable(foreground, background, minimum), background};
}

}  // namespace palette
