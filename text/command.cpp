/*
 * Joins three separately decoded parts into one command's bytes, all read in the same chosen
 * encoding.
 */
#include "text/command.h"

#include "text/escapes.h"

QByteArray ComposeCommand(QByteArrayView prefix, QByteArrayView command, QByteArrayView suffix,
                          encoding::Encoding chosen) {
    return DecodeEscapes(prefix, chosen) + DecodeEscapes(command, chosen) +
           DecodeEscapes(suffix, chosen);
}
