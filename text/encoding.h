#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

#include "text/charactershape.h"
#include "text/gb18030.h"
#include "text/latin1.h"
#include "text/utf8.h"

// The encodings device text may be read in, and what turns their bytes into characters and back:
// GB18030 (GB2312 and GBK included), UTF-8 and ISO 8859-1.
namespace encoding {

enum class Encoding : std::uint8_t { Gb18030, Utf8, Latin1 };
inline constexpr int kCount = 3;

constexpr CharacterShape ShapeOf(Encoding encoding, const unsigned char* bytes,
                                 std::size_t available) {
    switch (encoding) {
        case Encoding::Utf8:
            return utf8::ShapeOf(bytes, available);
        case Encoding::Latin1:
            return latin1::ShapeOf(bytes, available);
        case Encoding::Gb18030:
            break;
    }
    return gb18030::ShapeOf(bytes, available);
}

// The name the settings file and the window give it: "GB18030", "UTF-8", "Latin-1".
QString Name(Encoding encoding);
// The encoding of a name, in any case; none for a name that is no encoding's.
std::optional<Encoding> FromName(QStringView name);

// The character of one valid shape, as Unicode. For GB18030 the decoding of the Qt codec.
QString DecodeCharacter(Encoding encoding, const unsigned char* bytes, CharacterShape shape);

// Bytes to text, in pieces: a character split between two pieces is decoded whole, a byte that
// starts no character is U+FFFD, and a character cut by the end is one U+FFFD for each of its
// bytes. UTF-8 and Latin-1 go by the shapes above; GB18030 by the Qt codec.
class Decoder {
public:
    explicit Decoder(Encoding encoding);
    QString Decode(QByteArrayView bytes);
    // What a character cut by the end leaves.
    QString Finish();

private:
    Encoding encoding_;
    QByteArray held_;  // the start of a character cut by the last piece
    struct Qt;
    std::shared_ptr<Qt> qt_;
};

// The whole bytes as text.
QString Decode(Encoding encoding, QByteArrayView bytes);
// Text to bytes; a character the encoding cannot hold becomes "?" (Latin-1), as the Qt codec does
// for GB18030.
QByteArray Encode(Encoding encoding, QStringView text);

}  // namespace encoding
