#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ansi {

// A colour of a run: the default, one of the 256 indexed colours (0-7 the ANSI colours, 8-15
// their bright forms, 16-231 a 6x6x6 cube, 232-255 greys) or a 24-bit colour. The kind is kept in
// the top byte, the index or 0xRRGGBB below.
struct Colour {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    std::uint32_t bits = 0;

    static constexpr Colour Indexed(int index) {
        return {std::uint32_t(Kind::Indexed) << 24 | std::uint32_t(index & 0xFF)};
    }
    static constexpr Colour Rgb(int red, int green, int blue) {
        return {std::uint32_t(Kind::Rgb) << 24 | std::uint32_t(red & 0xFF) << 16 |
                std::uint32_t(green & 0xFF) << 8 | std::uint32_t(blue & 0xFF)};
    }
    constexpr Kind kind() const { return static_cast<Kind>(bits >> 24); }
    constexpr int index() const { return int(bits & 0xFF); }
    constexpr int red() const { return int(bits >> 16 & 0xFF); }
    constexpr int green() const { return int(bits >> 8 & 0xFF); }
    constexpr int blue() const { return int(bits & 0xFF); }
    friend constexpr bool operator==(Colour, Colour) = default;
};

// What a text run is shown with, small enough to keep for every run.
struct Attributes {
    static constexpr std::uint8_t kBold = 1;
    static constexpr std::uint8_t kUnderline = 2;
    static constexpr std::uint8_t kReverse = 4;

    Colour foreground;
    Colour background;
    std::uint8_t flags = 0;
    friend constexpr bool operator==(const Attributes&, const Attributes&) = default;
};
static_assert(sizeof(Attributes) == 12);

// A stretch of the byte stream: text shown with its attributes, or the bytes of one control
// sequence, hidden (its attributes are the default ones).
struct Run {
    std::size_t length;
    bool hidden;
    Attributes attributes;
    friend bool operator==(const Run&, const Run&) = default;
};

// Cuts device text into runs by its ECMA-48 control sequences, as bytes arrive in batches of any
// size. A sequence starts with ESC (1B) and is hidden whole:
//   CSI, ESC [ parameters (30-3F), intermediates (20-2F) and a final byte (40-7E); the one with
//     final m and plain parameters (SGR) sets the attributes of the text after it: 0 reset, 1
//     bold, 4 underline, 7 reverse, 22, 24 and 27 their ends, 30-37 and 90-97 the foreground,
//     40-47 and 100-107 the background, 38 and 48 followed by 5;n (indexed) or 2;r;g;b (24-bit),
//     also with colons, 39 and 49 the default colours; any other sets nothing;
//   a string, ESC ] (OSC), ESC P, ESC X, ESC ^ or ESC _ up to BEL (07) or ESC \ (ST);
//   ESC, intermediates (20-2F) and one final byte (30-7E), such as ESC 7 or ESC ( B.
// A sequence that a byte it may not hold interrupts (a control byte such as a line feed, or a
// byte 80-FF where no string is open), or that runs longer than kMaxSequence bytes without
// ending, was no sequence: its bytes are text, and the byte that stopped it is read afresh. So a
// line feed is never hidden, and no broken sequence hides more than kMaxSequence bytes of what a
// device wrote. The 8-bit forms of CSI and ST (9B, 9C) are not read as such: in UTF-8 text they are
// continuation bytes.
//
// The runs follow each other over the whole stream, not over each batch: bytes that may still be
// a sequence wait (Pending()) and go into a run of a later batch once decided. Feed the bytes as
// they are stored, so that the runs' lengths add up to positions in the store.
class Parser {
public:
    // The longest sequence, from its ESC to its last byte. Real ones are far shorter (an SGR with
    // two 24-bit colours is under 50 bytes, a window title some dozens); a longer one is a lost
    // final byte, and the bound keeps the text behind it from waiting long or being hidden.
    static constexpr std::size_t kMaxSequence = 256;
    // The SGR parameters read from one sequence; those after them are ignored.
    static constexpr int kMaxParameters = 32;

    // Appends the runs the bytes decide to the runs; neighbouring text runs with the same
    // attributes within one call are one.
    void Feed(const char* bytes, std::size_t size, std::vector<Run>* runs);
    // The pane was emptied: the bytes of an unfinished sequence are dropped and the attributes are
    // the default ones again.
    void Restart();

    // The bytes at the end of what was fed that may still be a sequence, in no run yet.
    std::size_t Pending() const { return pending_; }
    const Attributes& Current() const { return attributes_; }

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        Csi,
        String,
        StringEscape
    };
    struct Parameter {
        std::uint16_t value;  // an empty parameter is 0
        bool sub;             // separated from the one before by a colon
    };

    void Emit(std::size_t length, bool hidden, std::vector<Run>* runs);
    void StartSequence();
    // Adds a byte that does not end the sequence; false when that would make it too long.
    bool Continue();
    void CsiParameter(unsigned char byte);
    void ApplySgr();

    State state_ = State::Ground;
    std::size_t pending_ = 0;
    std::size_t firstRun_ = 0;  // the first run of this call, the only ones merged
    Attributes attributes_;
    Parameter parameters_[kMaxParameters] = {};
    int parameterCount_ = 0;
    bool privateMarker_ = false;
    bool intermediate_ = false;
    bool malformed_ = false;
    bool parameterBytes_ = false;  // a parameter byte came, so no private marker may
    bool dropping_ = false;        // past the last parameter kept
};

}  // namespace ansi
