/*
 * Turns device bytes into text and back for UTF-8, Latin-1 and GB18030. GB18030 goes through Qt's
 * codec, while the other two are decoded here, cut into characters by ShapeOf. A Decoder takes a
 * stream in pieces of any size: Decode carries a character cut at the end of a piece over to the
 * next call, and Finish must follow the last piece to settle what remains. DecodeCharacter stands
 * apart from that state and needs a shape already measured for its bytes.
 */
#include "text/encoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <memory>

namespace encoding {

QString Name(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8:
            return QStringLiteral("UTF-8");
        case Encoding::Latin1:
            return QStringLiteral("Latin-1");
        case Encoding::Gb18030:
            break;
    }
    return QStringLiteral("GB18030");
}

// Compares with what Name returns, so the two agree: " utf-8 " is found, "utf8" is not.
std::optional<Encoding> FromName(QStringView name) {
    for (Encoding encoding : {Encoding::Gb18030, Encoding::Utf8, Encoding::Latin1})
        if (name.trimmed().compare(Name(encoding), Qt::CaseInsensitive) == 0)
            return encoding;
    return std::nullopt;
}

QString DecodeCharacter(Encoding encoding, const unsigned char* bytes, CharacterShape shape) {
    if (!shape.valid)
        return QString(QChar(0xFFFD));
    switch (encoding) {
        case Encoding::Utf8: {
            const char32_t code = utf8::CodePointOf(bytes, shape);
            return QString::fromUcs4(&code, 1);
        }
        case Encoding::Latin1:
            return QString(QChar(bytes[0]));
        case Encoding::Gb18030:
            break;
    }
    // Kept per thread, as building a converter for each character costs more than decoding one;
    // stateless, so no call leaves bytes for the next.
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    return decoder.decode(
        QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(shape.length)));
}

struct Decoder::Qt {
    QStringDecoder decoder{"GB18030"};
};

Decoder::Decoder(Encoding encoding) : encoding_(encoding) {
    if (encoding_ == Encoding::Gb18030)
        qt_ = std::make_shared<Qt>();
}

QString Decoder::Decode(QByteArrayView bytes) {
    if (qt_)
        return qt_->decoder.decode(bytes);
    if (!held_.isEmpty()) {
        // A character begun in the last piece: decoded with the bytes of this one.
        const QByteArray joined = held_ + bytes.toByteArray();
        // Emptied before the recursion, which would otherwise come back here without end. E4 BD
        // held and A0 arriving decode together as U+4F60; a character still short is held again.
        held_.clear();
        return Decode(joined);
    }
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    while (at < bytes.size()) {
        const unsigned char lead = data[at];
        if (lead < 0x80) {
            text += QChar(lead);
            ++at;
            continue;
        }
        const CharacterShape shape =
            ShapeOf(encoding_, data + at, static_cast<std::size_t>(bytes.size() - at));
        // Undecided until more bytes come; stepping on by 0 would loop forever.
        if (shape.length == 0) {
            held_ = bytes.sliced(at).toByteArray();
            break;
        }
        if (encoding_ == Encoding::Latin1) {
            text += QChar(lead);
        } else if (!shape.valid) {
            text += QChar(0xFFFD);
        } else {
            const char32_t code = utf8::CodePointOf(data + at, shape);
            // A QChar holds 16 bits, so U+1F600 becomes the pair D83D DE00.
            if (QChar::requiresSurrogates(code)) {
                text += QChar(QChar::highSurrogate(code));
                text += QChar(QChar::lowSurrogate(code));
            } else {
                text += QChar(char16_t(code));
            }
        }
        at += shape.length;
    }
    return text;
}

QString Decoder::Finish() {
    if (qt_) {
        // The codec keeps a cut character to itself.
        qt_ = std::make_shared<Qt>();
        return QString();
    }
    // One U+FFFD for each byte held, as for invalid bytes in Decode: E4 BD left over gives two.
    QString text(held_.size(), QChar(0xFFFD));
    held_.clear();
    return text;
}

QString Decode(Encoding encoding, QByteArrayView bytes) {
    Decoder decoder(encoding);
    QString text = decoder.Decode(bytes);
    return text + decoder.Finish();
}

QByteArray Encode(Encoding encoding, QStringView text) {
    switch (encoding) {
        case Encoding::Utf8:
            return text.toUtf8();
        case Encoding::Latin1: {
            QByteArray bytes;
            bytes.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                char32_t code = text[i].unicode();
                if (text[i].isHighSurrogate() && i + 1 < text.size() &&
                    text[i + 1].isLowSurrogate())
                    code = QChar::surrogateToUcs4(text[i], text[++i]);
                // Latin-1 ends at FF: U+00E9 becomes the byte E9, U+20AC a question mark.
                bytes += code <= 0xFF ? char(code) : '?';
            }
            return bytes;
        }
        case Encoding::Gb18030:
            break;
    }
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

}  // namespace encoding
