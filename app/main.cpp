#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>

#include "app/mainwindow.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/messagebox.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Closes the main window once no handler waits for a box any more and the window is shown (a
// signal during the start-up's error box comes before the window is).
void CloseWhenBoxesAreGone() {
    if (platform::BoxesShowing() > 0 || !MainForm || !MainForm->isVisible()) {
        QTimer::singleShot(1, QCoreApplication::instance(), CloseWhenBoxesAreGone);
        return;
    }
    MainForm->close();
}

// The end of a desktop session, a kill or Ctrl+C in a terminal close the window as a close
// request does, in every state: the settings are saved and the port is released. A box on screen
// is answered as by its escape button first, since a window under a box takes no close request.
void CloseOnEndSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        platform::EndModalBoxes();
        CloseWhenBoxesAreGone();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::SetProgramPath(QCoreApplication::applicationFilePath());
    // An error outside every handler is shown and ends the program, still with exit code 0.
    CloseOnEndSignals();
    try {
        TMainForm form;
        form.show();
        QApplication::exec();
    } catch (const platform::Exception& error) {
        platform::ShowException(error);
    }
    return 0;
}
