/*
 * Each call builds a fresh converter, so no state, such as an unfinished character, carries over
 * to the next.
 */
#include "platform/encoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QByteArray ToAnsi(QStringView text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString FromAnsi(QByteArrayView bytes) {
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

}  // namespace platform
