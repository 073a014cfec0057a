#pragma once

#include <utility>

#include "platform/exceptions.h"
#include "platform/messagebox.h"

namespace platform {

// Runs one event handler. An error of the family ends the handler and is shown in the
// application's error box; the program carries on. Returns whether the handler ran to its end.
template <class Handler>
bool RunHandler(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (const Exception& error) {
        ShowException(error);
        return false;
    }
}

}  // namespace platform
