// Opening and closing the port of the main window.
#include <unistd.h>

#include "app/mainwindow.h"

void TMainForm::ClosePort() {
    if (PortHandle != INVALID_HANDLE_VALUE)
        ::close(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;
}
