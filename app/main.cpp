#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>

#include <cstdio>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/probe.h"
#include "pane/spill.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/messagebox.h"
#include "serial/devices.h"
#include "settings/paths.h"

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

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int Fail(const QString& reason) {
    Print(stderr, QStringLiteral("comterm: %1\n").arg(reason));
    return 2;
}

// Two windows on one settings file each save it when they close, the last over the first.
void NoteSharedSettings(TMainForm& form) {
    const QString file = QFileInfo(SettingsPath()).fileName();
    form.Session.Status.Set(
        QStringLiteral("settings file"), StatusBoard::Urgency::Note,
        QStringLiteral("another comterm uses %1: the one closed last saves last; use --profile "
                       "NAME for settings of its own")
            .arg(file),
        QStringLiteral("another comterm uses %1").arg(file));
}

// A frame's pixels go to the X server in one write and the few requests after them in another; with
// the socket's default buffer the second write waits until the server has read the first, one
// more wake-up of the main thread for each frame. A larger buffer (as large as the system lets a
// program make it) takes both. The connection's descriptor comes from the xcb library Qt has
// loaded; without it nothing changes.
void WidenDisplayConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using Descriptor = int (*)(xcb_connection_t*);
    if (auto descriptor =
            reinterpret_cast<Descriptor>(::dlsym(library, "xcb_get_file_descriptor"))) {
        const int size = 1 << 20;
        ::setsockopt(descriptor(x11->connection()), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    ::dlclose(library);
}

}  // namespace

int main(int argc, char** argv) {
    // What needs no display is done before the application object, which would need one.
    const QStringList arguments = ArgumentsOf(argc, argv);
    const CommandLine early = ParseEarlyOptions(arguments);
    switch (early.action) {
        case CommandLine::Action::Help:
            Print(stdout, UsageText());
            return 0;
        case CommandLine::Action::Version:
            Print(stdout, QStringLiteral("comterm %1\n").arg(QStringLiteral(COMTERM_VERSION)));
            return 0;
        case CommandLine::Action::List:
            Print(stdout, DeviceTable(ListSerialDevices()));
            return 0;
        default:
            break;
    }
    // So is refusing a command line: without a display, Qt would abort first.
    const CommandLine checked = ParseArguments(WithoutQtOptions(arguments));
    if (checked.action == CommandLine::Action::Fail)
        return Fail(checked.error);
    // On X, Qt hands a window's pixels over in shared memory, and before it paints again where it
    // painted last it waits for the server to have read them: one round trip for each frame of a
    // trickle, which wakes the main thread and Qt's event thread each time. Sent over the
    // connection instead, a frame costs no wait; its rows are few, and a flood's frames are no
    // slower. A user's own choice of the variable stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    WidenDisplayConnection();
    // Qt has taken its own options out of argv.
    const CommandLine line = ParseArguments(ArgumentsOf(argc, argv));
    if (line.action == CommandLine::Action::Fail)
        return Fail(line.error);
    platform::SetProgramPath(QCoreApplication::applicationFilePath());
    SetProfile(line.profile);
    // Held until the program ends: a second comterm on the same settings file is told so.
    const SettingsLock settingsLock(SettingsPath());
    // An error outside every handler is shown and ends the program, still with exit code 0.
    CloseOnEndSignals();
    try {
        TMainForm form;
        form.CommandLineLine = line.line;
        if (line.historyMegabytes)
            pane::history::SetBudget(std::uint64_t(*line.historyMegabytes) << 20);
        if (settingsLock.Shared())
            NoteSharedSettings(form);
        form.show();
        probe::Install(form);
        if (!line.device.isEmpty())
            QTimer::singleShot(0, &form,
                               [&form, &line] { form.OpenCommandLineDevice(line.device); });
        QApplication::exec();
    } catch (const platform::Exception& error) {
        platform::ShowException(error);
    }
    return 0;
}
