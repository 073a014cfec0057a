/*
 * Joins three separately decoded parts; a zero byte cuts only its own.
 */
#include "text/command.h"

#include "text/escapes.h"

QByteArray ComposeCommand(QByteArrayView prefix, QByteArrayView command, QByteArrayView suffix) {
    return DecodeEscapes(prefix) + DecodeEscapes(command) + DecodeEscapes(suffix);
}
