// The program's command line, run as a user runs it: --help and --version without a display, a bad
// option or a missing device refused in one line with a non-zero exit, and a device named on the
// command line opened at once for the selected port without changing the settings file.
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/commandline.h"
#include "platform/serialport.h"
#include "pty.h"

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end; without a display unless given a platform.
Run RunProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(COMTERM_PROGRAM), arguments);
    if (!program.waitForFinished(30000))
        return {};
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

// A copy of the program in the folder, with its settings file holding the settings; empty when
// either could not be written.
QString ProgramWithSettings(const QTemporaryDir& folder, const QByteArray& settings) {
    const QString program = folder.path() + QStringLiteral("/comterm");
    QFile file(program + QStringLiteral(".ini"));
    if (!QFile::copy(QStringLiteral(COMTERM_PROGRAM), program) ||
        !file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
        return QString();
    return program;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void withoutDisplay_data();
    void withoutDisplay();
    void refused_data();
    void refused();
    void deviceOpenedAtOnce();
    void lineOptionsForThisRun();
    void lineOptionsOverThePortsOwn();
    void historyMemoryForThisRun();
};

void CommandLineTest::withoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("--help") << QStringList{"--help"}
                            << QByteArray("Usage: comterm [OPTION] [DEVICE]\n");
    QTest::newRow("-h") << QStringList{"-h"} << QByteArray("Usage: comterm [OPTION] [DEVICE]\n");
    QTest::newRow("--version") << QStringList{"--version"} << QByteArray("comterm 0.1\n");
}

void CommandLineTest::withoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, begins);
    const Run run = RunProgram(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(begins), run.out.constData());
    QCOMPARE(run.err, QByteArray());
}

void CommandLineTest::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("unknown option") << QStringList{"-platform", "offscreen", "--bogus"}
                                    << QByteArray("comterm: unknown option --bogus (see --help)\n");
    QTest::newRow("missing device") << QStringList{"-platform", "offscreen", "/dev/ttyNOTHERE"}
                                    << QByteArray("comterm: no such device: /dev/ttyNOTHERE\n");
    QTest::newRow("two devices") << QStringList{"-platform", "offscreen", "/dev/null", "/dev/zero"}
                                 << QByteArray("comterm: one device at most, not also /dev/zero\n");
    // Without a display, refused all the same, before anything needs one.
    QTest::newRow("unknown option, no display")
        << QStringList{"--bogus"} << QByteArray("comterm: unknown option --bogus (see --help)\n");
    QTest::newRow("missing device, no display")
        << QStringList{"ttyNOTHERE"} << QByteArray("comterm: no such device: /dev/ttyNOTHERE\n");
    // Qt's options and their values are no devices of ours.
    QTest::newRow("two devices among Qt's options, no display")
        << QStringList{"-style", "fusion", "/dev/null", "--display", ":9", "-reverse", "/dev/zero"}
        << QByteArray("comterm: one device at most, not also /dev/zero\n");
    // A profile's name that would lead its settings file elsewhere, or none.
    const QByteArray kind = "\" (letters, digits, \"-\", \"_\" and \".\", not \"..\")\n";
    QTest::newRow("profile with a slash")
        << QStringList{"-platform", "offscreen", "--profile", "lab/bench"}
        << QByteArray("comterm: not a profile name: \"lab/bench" + kind);
    QTest::newRow("profile with dot-dot, no display")
        << QStringList{"--profile", "..x"}
        << QByteArray("comterm: not a profile name: \"..x" + kind);
    QTest::newRow("profile up a folder, no display")
        << QStringList{"--profile=../comterm"}
        << QByteArray("comterm: not a profile name: \"../comterm" + kind);
    QTest::newRow("hidden profile, no display")
        << QStringList{"--profile", ".ini"}
        << QByteArray("comterm: not a profile name: \".ini" + kind);
    QTest::newRow("profile with a space, no display")
        << QStringList{"--profile", "a b"}
        << QByteArray("comterm: not a profile name: \"a b" + kind);
    QTest::newRow("empty profile, no display")
        << QStringList{"--profile="} << QByteArray("comterm: not a profile name: \"" + kind);
    QTest::newRow("profile without a name, no display")
        << QStringList{"/dev/null", "--profile"} << QByteArray("comterm: --profile needs a name\n");
    // The line's options take only the values they name.
    QTest::newRow("a rate that is no number")
        << QStringList{"--baud", "fast"}
        << QByteArray("comterm: --baud takes a rate from 1 to 100000000, not fast\n");
    QTest::newRow("a rate of 0")
        << QStringList{"--baud=0"}
        << QByteArray("comterm: --baud takes a rate from 1 to 100000000, not 0\n");
    QTest::newRow("no rate") << QStringList{"--baud"}
                             << QByteArray("comterm: --baud needs a value (see --help)\n");
    QTest::newRow("an unknown flow control")
        << QStringList{"--flow", "dtr/dsr"}
        << QByteArray("comterm: --flow takes none, rts/cts or xon/xoff, not dtr/dsr\n");
    QTest::newRow("DTR neither on nor off")
        << QStringList{"--dtr", "1"} << QByteArray("comterm: --dtr takes on or off, not 1\n");
    QTest::newRow("a history budget that is no number")
        << QStringList{"--history-memory", "lots"}
        << QByteArray("comterm: --history-memory takes megabytes from 1 to 1048576, not lots\n");
    QTest::newRow("a history budget of 0")
        << QStringList{"--history-memory=0"}
        << QByteArray("comterm: --history-memory takes megabytes from 1 to 1048576, not 0\n");
    QTest::newRow("no history budget")
        << QStringList{"--history-memory"}
        << QByteArray("comterm: --history-memory needs a value (see --help)\n");
    QTest::newRow("RTS neither on nor off, with a display")
        << QStringList{"-platform", "offscreen", "--rts=high"}
        << QByteArray("comterm: --rts takes on or off, not high\n");
}

// Qt's own options are taken by Qt; what is left is ours. One line and exit code 2, with a display
// or without one.
void CommandLineTest::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    const Run run = RunProgram(arguments);
    QCOMPARE(run.exitCode, 2);
    // Qt may have said something of its own first; ours is the one last line.
    const QList<QByteArray> lines = run.err.split('\n');
    QCOMPARE(lines.size() >= 2 ? lines[lines.size() - 2] + '\n' : QByteArray(), reason);
    QCOMPARE(run.err.count("comterm:"), 1);
}

void CommandLineTest::deviceOpenedAtOnce() {
    QTemporaryDir folder;
    const QByteArray settings =
        "[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\r\nWait for "
        "reply=0\r\n"
        "Wait reply text=]\r\nPort=1\r\nBaud=12\r\nParity=0\r\nDataBits=4\r\nStopbits=0\r\n"
        "[port devices]\r\nCOM2=/dev/ttyNOTHERE\r\n";
    const QString program = ProgramWithSettings(folder, settings);
    QVERIFY(!program.isEmpty());

    PtyPair device;
    QProcess running;
    running.start(program,
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"), device.SlavePath()});
    QVERIFY(running.waitForStarted());
    // Open at once with the window's line settings: COM2 stands for the pty in this run.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BaudRateOf(device.Master()), 115200, 20000);
    device.Write("hello\n");
    ::kill(running.processId(), SIGTERM);
    QVERIFY(running.waitForFinished(20000));
    QCOMPARE(running.exitCode(), 0);
    // The mapping is the settings file's still; only the window's settings were saved.
    QFile saved(program + QStringLiteral(".ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), settings);
}

void CommandLineTest::lineOptionsForThisRun() {
    QTemporaryDir folder;
    const QByteArray settings =
        "[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\r\nWait for "
        "reply=0\r\n"
        "Wait reply text=]\r\nPort=1\r\nBaud=12\r\nParity=0\r\nDataBits=4\r\nStopbits=0\r\n"
        "[line COM2]\r\nFlow control=none\r\n";
    const QString program = ProgramWithSettings(folder, settings);
    QVERIFY(!program.isEmpty());

    PtyPair device;
    QProcess running;
    running.start(program, {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                            QStringLiteral("--baud"), QStringLiteral("250000"),
                            QStringLiteral("--flow=rts/cts"), QStringLiteral("--dtr"),
                            QStringLiteral("off"), QStringLiteral("--rts=on"), device.SlavePath()});
    QVERIFY(running.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(platform::BaudRateOf(device.Master()), 250000, 20000);
    termios attributes{};
    QCOMPARE(::tcgetattr(device.Master(), &attributes), 0);
    QCOMPARE(attributes.c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
    ::kill(running.processId(), SIGTERM);
    QVERIFY(running.waitForFinished(20000));
    QCOMPARE(running.exitCode(), 0);
    QFile saved(program + QStringLiteral(".ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), settings);
}

// What each option sets, and only that: the rest stays as the port's settings have it.
void CommandLineTest::lineOptionsOverThePortsOwn() {
    const CommandLine line = ParseArguments({"--dtr", "off", "--flow", "xon/xoff", "--", "-x"});
    QCOMPARE(line.action, CommandLine::Action::Fail);  // "-x" is a device here, and none exists
    const CommandLine options =
        ParseArguments({"--dtr", "off", "--rts=on", "--flow", "xon/xoff", "--baud", "57600"});
    QCOMPARE(options.action, CommandLine::Action::Run);
    QVERIFY(options.device.isEmpty());
    platform::LineControl control;
    control.rts = false;
    control.flow = platform::FlowControl::RtsCts;
    control.customBaudRate = 9600;
    options.line.ApplyTo(control);
    QVERIFY(!control.dtr);
    QVERIFY(control.rts);
    QCOMPARE(control.flow, platform::FlowControl::XonXoff);
    QCOMPARE(control.customBaudRate, 57600);

    platform::LineControl untouched;
    untouched.dtr = false;
    ParseArguments({"--rts", "off"}).line.ApplyTo(untouched);
    QVERIFY(!untouched.dtr);
    QVERIFY(!untouched.rts);
    QCOMPARE(untouched.flow, platform::FlowControl::None);
    QCOMPARE(untouched.customBaudRate, 0);
}

// With a budget of 1 MB for the run, the history of a few megabytes goes to a file in the cache
// folder that has no name there; the settings file is not changed.
void CommandLineTest::historyMemoryForThisRun() {
    QTemporaryDir folder;
    const QByteArray settings =
        "[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\r\nWait for "
        "reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\nDataBits=4\r\n"
        "Stopbits=0\r\n";
    const QString program = ProgramWithSettings(folder, settings);
    QVERIFY(!program.isEmpty());
    const QString cache = folder.path() + QStringLiteral("/cache");
    PtyPair device;
    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    running.setProcessEnvironment(environment);
    running.start(program,
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                   QStringLiteral("--history-memory"), QStringLiteral("1"), device.SlavePath()});
    QVERIFY(running.waitForStarted());
    QByteArray lines;
    for (int i = 0; i < 60000; ++i)
        lines += "line " + QByteArray::number(i).rightJustified(70, '.') + "\r\n";
    // The port is opened at once; what is sent before the window reads it waits in the line.
    for (qsizetype at = 0; at < lines.size(); at += 4096)
        device.Write(lines.mid(at, 4096));
    const QString fds = QStringLiteral("/proc/%1/fd").arg(running.processId());
    auto spilled = [&] {
        int count = 0;
        for (const QString& fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            char target[4096];
            const ssize_t length =
                ::readlink(QFile::encodeName(fds + '/' + fd).constData(), target, sizeof target);
            if (length > 0 && QString::fromLocal8Bit(target, length)
                                  .startsWith(cache + QStringLiteral("/comterm/")))
                ++count;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(spilled() > 0, 20000);
    QCOMPARE(
        QDir(cache + QStringLiteral("/comterm")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
    ::kill(running.processId(), SIGTERM);
    QVERIFY(running.waitForFinished(20000));
    QCOMPARE(running.exitCode(), 0);
    QFile saved(program + QStringLiteral(".ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), settings);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
