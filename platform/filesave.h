#pragma once

#include <QString>
#include <cstddef>
#include <functional>

namespace platform {

// Receives the bytes of a file in pieces, in order.
using ByteSink = std::function<void(const char* data, std::size_t length)>;

// Writes a file afresh with the bytes the writer gives, replacing a file of that name without a
// question. The new content goes to a temporary file that then takes the file's place, so a
// failure leaves a file that was there as it was. A file that cannot be created (a missing
// folder, a folder of that name, a read-only file, no right to write) throws EFCreateError
// "Cannot create file %s"; a failure while writing throws EWriteError.
void SaveToFile(const QString& path, const std::function<void(const ByteSink& sink)>& writer);

}  // namespace platform
