/*
 * Splits a byte stream that arrives in pieces into runs of shown text, each with its colours and
 * flags, and hidden runs, one for each complete escape sequence. Feed is a state machine: Ground
 * text goes straight to Emit, while the bytes of a sequence are only counted in pending_ until the
 * sequence is complete or given up. A complete CSI ending in m goes to ApplySgr, which changes the
 * attributes of the text after it. The state, the count, the parameters and the attributes outlive
 * a call, so a sequence may be cut anywhere between two calls.
 */
#include "text/ansi.h"

#include <cstring>

namespace ansi {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;

constexpr bool Within(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

// Bytes still counted in pending_ are forgotten without a run. The parameter fields need no reset
// here, as StartSequence sets them before they are read.
void Parser::Restart() {
    state_ = State::Ground;
    pending_ = 0;
    attributes_ = Attributes();
}

// Appends a run, or lengthens the last one if both are shown text with equal attributes. Hidden
// runs are not merged, so each sequence keeps its own, with default attributes.
void Parser::Emit(std::size_t length, bool hidden, std::vector<Run>* runs) {
    if (length == 0)
        return;
    const Attributes attributes = hidden ? Attributes() : attributes_;
    // The bound firstRun_ keeps runs that were in the vector before this Feed unchanged.
    if (!hidden && runs->size() > firstRun_ && !runs->back().hidden &&
        runs->back().attributes == attributes) {
        runs->back().length += length;
        return;
    }
    runs->push_back({length, hidden, attributes});
}

void Parser::StartSequence() {
    state_ = State::Escape;
    // The ESC itself is the first pending byte. Old values may stay in parameters_, since a count
    // of 0 hides them.
    pending_ = 1;
    parameterCount_ = 0;
    privateMarker_ = intermediate_ = malformed_ = parameterBytes_ = dropping_ = false;
}

// Counts one more byte of the sequence, or refuses it. With the final byte that finish adds
// uncounted, a hidden run is at most kMaxSequence long.
bool Parser::Continue() {
    // Room is kept for a final byte after this one.
    if (pending_ + 2 > kMaxSequence)
        return false;
    ++pending_;
    return true;
}

// A parameter byte of a CSI: digits, the separators ; and :, and a private marker < = > ? that
// may only come first. Values stop growing at 65535; parameters past the last kept are dropped.
void Parser::CsiParameter(unsigned char byte) {
    const bool first = !parameterBytes_;
    parameterBytes_ = true;
    // A parameter byte after an intermediate one breaks the CSI's order: the sequence is still
    // hidden when it ends, but not applied.
    if (intermediate_) {
        malformed_ = true;
        return;
    }
    if (byte >= '<') {
        if (first)
            privateMarker_ = true;
        else
            malformed_ = true;
        return;
    }
    if (dropping_)
        return;
    // The first parameter opens at its first digit or separator, so an empty one counts as 0: ";1"
    // gives 0 and 1.
    if (parameterCount_ == 0)
        parameters_[parameterCount_++] = {0, false};
    if (byte == ';' || byte == ':') {
        if (parameterCount_ < kMaxParameters)
            parameters_[parameterCount_++] = {0, byte == ':'};
        else
            dropping_ = true;
        // Once dropping_ is set, later digits are skipped; otherwise they would be added to the
        // last parameter kept.
        return;
    }
    Parameter& parameter = parameters_[parameterCount_ - 1];
    const unsigned value = parameter.value * 10u + unsigned(byte - '0');
    parameter.value = static_cast<std::uint16_t>(value > 65535 ? 65535 : value);
}

// The runs added may cover fewer or more bytes than size. "a ESC [ 3" gives a run of 1 and leaves
// 3 pending; "1mb" then gives a hidden run of 5 and a shown run of 1 in colour 1.
void Parser::Feed(const char* data, std::size_t size, std::vector<Run>* runs) {
    firstRun_ = runs->size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t at = 0;
    // Gives the bytes of the sequence so far to the text; the byte at hand is read afresh.
    auto abandon = [&] {
        // at stays where it is, so an ESC that broke off a sequence is found again in Ground and
        // starts the next one.
        Emit(pending_, false, runs);
        pending_ = 0;
        state_ = State::Ground;
    };
    auto finish = [&] {
        ++pending_;
        Emit(pending_, true, runs);
        pending_ = 0;
        state_ = State::Ground;
        ++at;
    };
    auto add = [&](State next) {
        if (!Continue())
            return abandon();
        state_ = next;
        ++at;
    };
    while (at < size) {
        if (state_ == State::Ground) {
            const auto* escape =
                static_cast<const unsigned char*>(std::memchr(bytes + at, kEscape, size - at));
            const std::size_t end = escape ? std::size_t(escape - bytes) : size;
            Emit(end - at, false, runs);
            if (!escape)
                return;
            StartSequence();
            at = end + 1;
            continue;
        }
        const unsigned char byte = bytes[at];
        switch (state_) {
            case State::Ground:
                break;
            case State::Escape:
                if (byte == '[')
                    add(State::Csi);
                else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_')
                    add(State::String);
                else if (Within(byte, 0x20, 0x2F))
                    add(State::EscapeIntermediate);
                else if (Within(byte, 0x30, 0x7E))
                    finish();
                else
                    abandon();
                break;
            case State::EscapeIntermediate:
                if (Within(byte, 0x20, 0x2F))
                    add(State::EscapeIntermediate);
                else if (Within(byte, 0x30, 0x7E))
                    finish();
                else
                    abandon();
                break;
            case State::Csi:
                if (Within(byte, 0x30, 0x3F)) {
                    const std::size_t before = pending_;
                    add(State::Csi);
                    // When the sequence has grown too long, add has set pending_ to 0, and the
                    // byte is no longer a parameter.
                    if (pending_ > before)
                        CsiParameter(byte);
                } else if (Within(byte, 0x20, 0x2F)) {
                    add(State::Csi);
                    intermediate_ = true;
                } else if (Within(byte, 0x40, 0x7E)) {
                    // A private form such as ESC[>4;1m is hidden but leaves the attributes alone.
                    const bool sgr =
                        byte == 'm' && !privateMarker_ && !intermediate_ && !malformed_;
                    finish();
                    if (sgr)
                        ApplySgr();
                } else {
                    abandon();
                }
                break;
            case State::String:
                // BEL and ESC are below 0x20 too, so they are tested before the control bytes that
                // turn an unended string, such as one cut by a line break, back into text.
                if (byte == kBell)
                    finish();
                else if (byte == kEscape)
                    add(State::StringEscape);
                else if (byte < 0x20)
                    abandon();
                else
                    add(State::String);
                break;
            case State::StringEscape:
                if (byte == '\\') {
                    finish();
                } else {
                    // The string never ended: its bytes are text, and its ESC starts a sequence.
                    Emit(pending_ - 1, false, runs);
                    // The count restarts at 1 for that ESC, and the byte at hand is read next as
                    // the one following it.
                    StartSequence();
                }
                break;
        }
    }
}

// The SGR parameters in order. A 38 or 48 with semicolons takes the parameters after it; with
// colons its own sub-parameters. A colour out of range sets nothing; a 38 or 48 of an unknown
// form ends the reading, since where its parameters end is unknown.
void Parser::ApplySgr() {
    if (parameterCount_ == 0) {
        attributes_ = Attributes();
        return;
    }
    const int count = parameterCount_;
    auto value = [&](int i) { return i < count ? int(parameters_[i].value) : -1; };
    // Returns how many values the colour took, or -1 for an unknown or incomplete form. Values out
    // of range are still taken: in 38;5;300;1 no colour is set, and the 1 still means bold.
    auto colour = [](int kind, const int* values, int available, Colour* set) {
        if (kind == 5 && available >= 1) {
            if (values[0] >= 0 && values[0] <= 255)
                *set = Colour::Indexed(values[0]);
            return 1;
        }
        if (kind == 2 && available >= 3) {
            if (values[0] >= 0 && values[0] <= 255 && values[1] >= 0 && values[1] <= 255 &&
                values[2] >= 0 && values[2] <= 255)
                *set = Colour::Rgb(values[0], values[1], values[2]);
            return 3;
        }
        return -1;
    };
    for (int i = 0; i < count;) {
        // end is the first parameter after this one and its sub-parameters.
        int end = i + 1;
        while (end < count && parameters_[end].sub)
            ++end;
        const int code = value(i);
        Colour* target = code == 38   ? &attributes_.foreground
                         : code == 48 ? &attributes_.background
                                      : nullptr;
        Colour ignored;
        // Without this, the 4 in 58;5;4 would be read as a code and turn the underline on.
        if (code == 58)
            target = &ignored;  // the underline's colour: read past, not kept
        if (end - i > 1) {
            // Sub-parameters: 38:5:n, 38:2:r:g:b or 38:2:space:r:g:b, and 4:n for the underline.
            int values[kMaxParameters];
            const int subs = end - i - 1;
            for (int k = 0; k < subs; ++k)
                values[k] = value(i + 1 + k);
            if (target && subs >= 1) {
                const int kind = values[0];
                // 38:2:0:10:20:30 has five sub-parameters, so the 0 is skipped; 38:2:10:20:30 has
                // four and starts at the 10.
                const int skip = kind == 2 && subs >= 5 ? 1 : 0;
                // The result is not needed, as end already tells where the group stops, even for
                // an unknown form.
                colour(kind, values + 1 + skip, subs - 1 - skip, target);
            } else if (code == 4) {
                if (values[0] == 0)
                    attributes_.flags &= ~Attributes::kUnderline;
                else
                    attributes_.flags |= Attributes::kUnderline;
            }
            i = end;
            continue;
        }
        if (target) {
            int values[3] = {value(i + 2), value(i + 3), value(i + 4)};
            // May be 0 or negative when the list ends early, as in a lone 38; colour then returns
            // -1. Parameters before it keep their effect.
            const int available = count - (i + 2);
            const int used = colour(value(i + 1), values, available < 3 ? available : 3, target);
            if (used < 0)
                return;
            i += 2 + used;
            continue;
        }
        switch (code) {
            case 0:
                attributes_ = Attributes();
                break;
            case 1:
                attributes_.flags |= Attributes::kBold;
                break;
            case 4:
                attributes_.flags |= Attributes::kUnderline;
                break;
            case 7:
                attributes_.flags |= Attributes::kReverse;
                break;
            case 22:
                attributes_.flags &= ~Attributes::kBold;
                break;
            case 24:
                attributes_.flags &= ~Attributes::kUnderline;
                break;
            case 27:
                attributes_.flags &= ~Attributes::kReverse;
                break;
            case 39:
                attributes_.foreground = Colour();
                break;
            case 49:
                attributes_.background = Colour();
                break;
            default:
                // The bright codes follow the first eight colours: 31 gives index 1, 91 gives 9.
                // Other codes change nothing.
                if (code >= 30 && code <= 37)
                    attributes_.foreground = Colour::Indexed(code - 30);
                else if (code >= 40 && code <= 47)
                    attributes_.background = Colour::Indexed(code - 40);
                else if (code >= 90 && code <= 97)
                    attributes_.foreground = Colour::Indexed(code - 90 + 8);
                else if (code >= 100 && code <= 107)
                    attributes_.background = Colour::Indexed(code - 100 + 8);
                break;
        }
        i = end;
    }
}

}  // namespace ansi
