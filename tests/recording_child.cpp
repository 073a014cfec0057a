// Records what comes on its standard input into the file named by its argument, as the window
// records what arrives from the port, until it is killed.
#include <unistd.h>
#include <QCoreApplication>
#include <cstdio>

#include "session/recorder.h"
#include "serial/workers.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    QString reason;
    auto recorder = Recorder::Start(QString::fromLocal8Bit(argv[1]), Recorder::Form::LineBytes,
                                    false, {}, &reason);
    if (!recorder)
        return 1;
    std::fputs("recording\n", stdout);
    std::fflush(stdout);
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        recorder->Received(QByteArray(buffer, count), {{0, MicrosecondsNow()}});
    return 0;
}
