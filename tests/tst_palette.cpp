// The colours of device text on the pane: the indexed colours, the contrast kept against a light
// or a dark background, and the colours a run is drawn with.
#include <QTest>

#include "text/palette.h"

using ansi::Attributes;
using ansi::Colour;

// Lets palette::Rgb be stored in the data table's columns and fetched back with QFETCH. The macro
// has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(palette::Rgb)

class PaletteTest : public QObject {
    Q_OBJECT
private slots:
    void indexedColours();
    // Qt Test pairs this slot with readable() by the _data suffix: it runs first to fill the table
    // and is not counted as a test itself.
    void readable_data();
    void readable();
    void readableOnEveryBackground();
    void runColours();
};

// Samples both ends of each range. From 16 to 231 the index is 16 + 36r + 6g + b, with steps 0 to
// 5 standing for 0, 95, 135, 175, 215 and 255. So 67 leaves 51 = 36 + 12 + 3, steps 1, 2, 3, hence
// {95, 135, 175}. From 232 on, greys rise by 10 from 8, so 255 gives 8 + 23 * 10 = 238.
void PaletteTest::indexedColours() {
    const struct {
        int index;
        palette::Rgb rgb;
    } cases[] = {{0, {0, 0, 0}},          {1, {0xAA, 0, 0}},     {3, {0xAA, 0x55, 0}},
                 {8, {0x55, 0x55, 0x55}}, {15, {255, 255, 255}}, {16, {0, 0, 0}},
                 {21, {0, 0, 255}},       {67, {95, 135, 175}},  {196, {255, 0, 0}},
                 {231, {255, 255, 255}},  {232, {8, 8, 8}},      {255, {238, 238, 238}}};
    for (const auto& c : cases)
        QVERIFY2(palette::IndexedColour(c.index) == c.rgb, qPrintable(QString::number(c.index)));
    // The two ends of the contrast scale: black against white gives (1 + 0.05) / (0 + 0.05) = 21,
    // and a colour against itself gives 1.
    QCOMPARE(palette::Contrast({0, 0, 0}, {255, 255, 255}), 21.0);
    QCOMPARE(palette::Contrast({0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}), 1.0);
}

void PaletteTest::readable_data() {
    QTest::addColumn<palette::Rgb>("colour");
    QTest::addColumn<palette::Rgb>("background");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<QString>("expected");  // "same", "lighter", "darker", "black", "white"
    const palette::Rgb black{0, 0, 0};
    const palette::Rgb white{255, 255, 255};
    const palette::Rgb grey{0x77, 0x77, 0x77};
    auto row = [](const char* name, palette::Rgb colour, palette::Rgb background, double minimum,
                  const char* expected) {
        QTest::newRow(name) << colour << background << minimum << QString(expected);
    };
    row("red on white stays", {0xAA, 0, 0}, white, 4.5, "same");
    row("green on black stays", {0, 0xAA, 0}, black, 4.5, "same");
    row("white on black stays", white, black, 4.5, "same");
    row("blue on black lightens", {0, 0, 0xAA}, black, 4.5, "lighter");
    row("red on black lightens", {0xAA, 0, 0}, black, 4.5, "lighter");
    row("dark grey on black lightens", {0x55, 0x55, 0x55}, black, 4.5, "lighter");
    row("yellow on white darkens", {0xFF, 0xFF, 0x55}, white, 4.5, "darker");
    row("green on white darkens", {0, 0xAA, 0}, white, 4.5, "darker");
    row("black on black lightens", black, black, 4.5, "lighter");
    // On mid grey white falls short of 4.5 and black does not: a light colour darkens.
    row("yellow on mid grey darkens", {0xFF, 0xFF, 0}, grey, 4.5, "darker");
    // The grey has a luminance of about 0.18, so white reaches about 4.48 on it and black about
    // 4.69. With 7 out of reach, the result must be black, the better of the two.
    row("neither reaches 7 on mid grey", {0xFF, 0xFF, 0}, grey, 7.0, "black");
    // This blue has a contrast of about 4.1 on black, so it stays only because the row asks for 3;
    // at 4.5 it would have to change.
    row("lower minimum keeps blue", {0x55, 0x55, 0xFF}, black, 3.0, "same");
}

// The colour is kept when readable, else moved just far enough, keeping its strongest channel.
void PaletteTest::readable() {
    QFETCH(palette::Rgb, colour);
    QFETCH(palette::Rgb, background);
    QFETCH(double, minimum);
    QFETCH(QString, expected);
    const palette::Rgb result = palette::Readable(colour, background, minimum);
    const double contrast = palette::Contrast(result, background);
    // Kept colours return before the upper bound below, which they may exceed: the red on white
    // has a contrast of about 7.7 against a minimum of 4.5.
    if (expected == "same") {
        QVERIFY(result == colour);
        return;
    }
    if (expected == "black" || expected == "white") {
        QVERIFY(result ==
                (expected == "black" ? palette::Rgb{0, 0, 0} : palette::Rgb{255, 255, 255}));
        return;
    }
    // The upper bound proves that the colour moved no further than needed. Without it, a jump
    // straight to black or white would pass in many rows.
    QVERIFY2(contrast >= minimum && contrast < minimum + 0.25,
             qPrintable(QString::number(contrast)));
    if (expected == "lighter")
        QVERIFY(palette::Luminance(result) > palette::Luminance(colour));
    else
        QVERIFY(palette::Luminance(result) < palette::Luminance(colour));
    // Gives 0, 1 or 2 for red, green or blue. Ties go to the earlier channel, so yellow counts as
    // red both before and after the change.
    auto strongest = [](palette::Rgb c) {
        return c.red >= c.green && c.red >= c.blue ? 0 : c.green >= c.blue ? 1 : 2;
    };
    // Greys have no strongest channel to keep, so they skip this check.
    if (!(colour.red == colour.green && colour.green == colour.blue))
        QCOMPARE(strongest(result), strongest(colour));
}

// Every indexed colour, as text, can be read on light and dark backgrounds.
void PaletteTest::readableOnEveryBackground() {
    const palette::Rgb backgrounds[] = {{0, 0, 0},          {255, 255, 255},    {0x1E, 0x1E, 0x1E},
                                        {0xFA, 0xFA, 0xFA}, {0x00, 0x2B, 0x36}, {0xFD, 0xF6, 0xE3},
                                        {0xAA, 0, 0},       {0, 0, 0xAA}};
    for (const palette::Rgb background : backgrounds) {
        for (int index = 0; index < 256; ++index) {
            // No minimum is passed, so this also checks that the default one meets
            // kMinimumContrast.
            const palette::Rgb text = palette::Readable(palette::IndexedColour(index), background);
            QVERIFY2(palette::Contrast(text, background) >= palette::kMinimumContrast,
                     qPrintable(QStringLiteral("colour %1 on %2,%3,%4")
                                    .arg(index)
                                    .arg(background.red)
                                    .arg(background.green)
                                    .arg(background.blue)));
        }
    }
}

void PaletteTest::runColours() {
    const palette::Scheme dark{{0xD0, 0xD0, 0xD0}, {0x10, 0x10, 0x10}};
    const palette::Scheme light{{0x20, 0x20, 0x20}, {0xFF, 0xFF, 0xFF}};
    Attributes plain;
    Attributes reverse;
    reverse.flags = Attributes::kReverse;
    Attributes blue;
    blue.foreground = Colour::Indexed(4);
    Attributes onRed;
    onRed.background = Colour::Indexed(1);
    Attributes rgb;
    rgb.foreground = Colour::Rgb(0x20, 0x40, 0xFF);
    rgb.flags = Attributes::kReverse;

    palette::Colours colours = palette::ColoursOf(plain, dark);
    QVERIFY(colours.foreground == dark.foreground && colours.background == dark.background);
    // Reverse with no colours set swaps the scheme's own pair, and both come through unchanged.
    colours = palette::ColoursOf(reverse, light);
    QVERIFY(colours.foreground == light.background && colours.background == light.foreground);
    colours = palette::ColoursOf(blue, dark);
    QVERIFY(colours.background == dark.background);
    QVERIFY(palette::Contrast(colours.foreground, dark.background) >= palette::kMinimumContrast);
    // The blue has to be lightened on the dark pane but must still look blue; on the light pane,
    // next, it is kept exactly.
    QVERIFY(colours.foreground.blue > colours.foreground.red);
    QVERIFY(palette::ColoursOf(blue, light).foreground == palette::IndexedColour(4));
    // The run's background is kept as given and the default foreground gives way: 0x20 grey on
    // this red has a contrast of only about 2.1.
    colours = palette::ColoursOf(onRed, light);
    QVERIFY(colours.background == palette::IndexedColour(1));
    QVERIFY(palette::Contrast(colours.foreground, colours.background) >= palette::kMinimumContrast);
    // Reversed, the 24-bit colour is the background as given; the pane's own colour is made
    // readable on it.
    colours = palette::ColoursOf(rgb, dark);
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    QVERIFY((colours.background == palette::Rgb{0x20, 0x40, 0xFF}));
    QVERIFY(palette::Contrast(colours.foreground, colours.background) >= palette::kMinimumContrast);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(PaletteTest)
#include "tst_palette.moc"
