/*
 * Converts the message to UTF-8 once, so what() returns stored bytes.
 */
#include "platform/exceptions.h"

namespace platform {

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

}  // namespace platform
