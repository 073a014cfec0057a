// Faults from outside, each ending with nothing lost but what cannot be helped (and that
// reported) and the program still usable: the device hanging up in a flood, the port vanishing
// while a command is written, the settings file or its folder taken away while the program runs,
// the save target's folder removed while the dialog is open, a line that never drains at close.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "pane/textpane.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "scripteddialog.h"
#include "serial/workers.h"

namespace {

QByteArray FloodLine(int i) {
    return "line " + QByteArray::number(i).rightJustified(8, '0') + "\r\n";
}

// How many bytes the two have in common from the start.
qsizetype FirstDifference(const QByteArray& a, const QByteArray& b) {
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    return i;
}

// The window is usable again: a new device on COM1 opens, and bytes go both ways.
void VerifyUsableWith(PortFixture& bench, PtyPair& device) {
    bench.MapTo(device.SlavePath());
    bench.Open();
    const pane::TextPane::Offset before = bench.form.Receive->Length();
    device.Write("back");
    QTRY_COMPARE(bench.form.Receive->Length(), before + 4);
    bench.form.WriteThread->Send("ping");
    QCOMPARE(device.Read(4), QByteArray("ping"));
}

// Whether some program holds the device, as an open port does: its exclusive use (which does not
// stop root) or its lock.
bool DeviceLocked(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// Runs a command; true when it succeeded.
bool Run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void deviceHangsUpInAFlood();
    void portVanishesWhileACommandIsWritten();
    void settingsFileReplacedByAFolder();
    void settingsFolderMadeUnwritable();
    void saveFolderRemovedWhileTheDialogIsOpen();
    void lineThatNeverDrainsAtClose();
};

void FaultsTest::deviceHangsUpInAFlood() {
    PortFixture bench;
    bench.Open();
    QByteArray sent;
    for (int i = 0; sent.size() < (8 << 20); ++i)
        sent += FloodLine(i);
    std::atomic<qsizetype> written{0};
    const int master = bench.pty.Master();
    std::thread device([&] {
        // Floods, and hangs up half way through.
        while (written < sent.size() / 2) {
            const ssize_t count = ::write(master, sent.constData() + written, 65536);
            if (count > 0) {
                written += count;
            } else {
                pollfd room{master, POLLOUT, 0};
                ::poll(&room, 1, 10);
            }
        }
    });
    // The window drains the line meanwhile, as it does when it runs.
    while (written < sent.size() / 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    device.join();
    bench.pty.CloseMaster();
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
    QTest::qWait(200);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    // What arrived is what was sent, byte for byte, up to the hang-up. There the kernel may lose
    // what its pty held: the line discipline's buffer is dropped when the far end goes, while the
    // bytes behind it still come (a plain reader of the pty sees the same). So the bytes shown are
    // exact up to what the pty can hold in flight, and after a difference they go on as one later
    // piece of what was sent: nothing out of order, nothing twice.
    const QByteArray shown = bench.form.Receive->Bytes();
    QVERIFY(shown.size() > 0 && shown.size() <= written);
    const qsizetype parted = FirstDifference(shown, sent);
    const QString where = QStringLiteral("%1 of %2 bytes match (%3 written); then %4")
                              .arg(parted)
                              .arg(shown.size())
                              .arg(written.load())
                              .arg(QString::fromLatin1(shown.mid(parted, 40).toPercentEncoding()));
    constexpr qsizetype kPtyInFlight = 128 * 1024;
    QVERIFY2(parted >= written - kPtyInFlight, qPrintable(where));
    if (parted < shown.size())
        QVERIFY2(sent.indexOf(shown.mid(parted), parted) > parted, qPrintable(where));

    bench.form.ReleasePort->click();
    PtyPair back;
    VerifyUsableWith(bench, back);
    QCOMPARE(bench.form.Receive->Bytes(), shown + "back");
}

void FaultsTest::portVanishesWhileACommandIsWritten() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    form.Receive->Append("kept\n");
    // A command far larger than the line takes; the device goes while it is being written.
    form.Command->SetText(QString(256 * 1024, QLatin1Char('c')));
    form.Command->setFocus();
    QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    QVERIFY(bench.pty.Read(3).startsWith("<1/"));
    bench.pty.CloseMaster();
    QTRY_VERIFY(std::any_of(bench.fixture.boxes.boxes.begin(), bench.fixture.boxes.boxes.end(),
                            [](const platform::BoxRequest& box) {
                                return box.text == QStringLiteral("Error on write file 5");
                            }));
    QCOMPARE(form.Command->ItemCount(), 1);
    QCOMPARE(form.Receive->Bytes(), QByteArray("kept\n"));

    form.ReleasePort->click();
    PtyPair back;
    VerifyUsableWith(bench, back);
}

// The settings file replaced by a folder while the program runs: the close reports the save it
// cannot make, once, while the port is still held (the save comes first), and the window closes
// all the same.
void FaultsTest::settingsFileReplacedByAFolder() {
    PortFixture bench;
    bench.Open();
    QVERIFY(QFile::remove(bench.fixture.IniPath()));
    QVERIFY(QDir().mkdir(bench.fixture.IniPath()));
    bench.form.TransPrefix->setText(QStringLiteral("lost"));
    bool heldDuringTheSave = false;
    bench.fixture.boxes.answerer = [&](const platform::BoxRequest&) {
        heldDuringTheSave =
            bench.form.PortHandle != INVALID_HANDLE_VALUE && DeviceLocked(bench.pty.SlavePath());
        return int(platform::IDOK);
    };
    QVERIFY(bench.fixture.Close());
    QVERIFY(heldDuringTheSave);
    QVERIFY(!DeviceLocked(bench.pty.SlavePath()));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text,
             QStringLiteral("Unable to write to %1.").arg(bench.fixture.IniPath()));
    QCOMPARE(bench.form.PortHandle, INVALID_HANDLE_VALUE);  // the port was released too
    QVERIFY(QFileInfo(bench.fixture.IniPath()).isDir());
}

// The settings file's folder made unwritable while the program runs. Root ignores file modes, so
// the folder is made immutable, which stops root too.
void FaultsTest::settingsFolderMadeUnwritable() {
    FormFixture fixture(DefaultSettingsFile());
    TMainForm& form = fixture.Open();
    if (!Run(QStringLiteral("chattr"), {QStringLiteral("+i"), fixture.Folder()})) {
        // In CI as root the folder must be one that can be made immutable: the test runs there.
        if (::geteuid() == 0 && qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("chattr +i failed on the test's folder, running as root in CI");
        QSKIP("this file system cannot make a folder immutable");
    }
    struct Unlock {
        QString folder;
        ~Unlock() { Run(QStringLiteral("chattr"), {QStringLiteral("-i"), folder}); }
    } unlock{fixture.Folder()};
    form.Port->setCurrentIndex(3);
    QVERIFY(fixture.Close());
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text,
             QStringLiteral("Unable to write to %1.").arg(fixture.IniPath()));
    // The file is as it was, whole, and nothing was left beside it.
    QCOMPARE(fixture.IniBytes(), DefaultSettingsFile());
    QCOMPARE(QDir(fixture.Folder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("comterm.ini")});
}

void FaultsTest::saveFolderRemovedWhileTheDialogIsOpen() {
    FormFixture fixture(DefaultSettingsFile());
    TMainForm& form = fixture.Open();
    form.Receive->Append("precious data\r\n");
    const QString folder = fixture.Folder() + QStringLiteral("/logs");
    QVERIFY(QDir().mkdir(folder));
    ScriptedSaveDialog dialog;
    dialog.script = [&](platform::TSaveDialog& shown) {
        shown.FileName = folder + QStringLiteral("/run.ser");
        QDir(folder).removeRecursively();
        return true;
    };
    form.SaveReceivedData->trigger();
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text,
             QStringLiteral("Cannot create file %1/run.ser.").arg(folder));
    QCOMPARE(form.Receive->Bytes(), QByteArray("precious data\r\n"));
    // Saved again where it can be.
    dialog.script = ScriptedSaveDialog::Choose(fixture.Folder() + QStringLiteral("/run.ser"));
    form.SaveReceivedData->trigger();
    QFile saved(fixture.Folder() + QStringLiteral("/run.ser"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("precious data\r\n"));
}

// A line that takes nothing more (flow control that never lets go, here a device that never
// reads) holds a command half written: the window still closes at once.
void FaultsTest::lineThatNeverDrainsAtClose() {
    PortFixture bench;
    bench.Open();
    bench.form.TransPrefix->setText(QStringLiteral("set before the close"));
    bench.form.WriteThread->Send(QByteArray(4 << 20, 'w'));
    pollfd readable{bench.pty.Master(), POLLIN, 0};
    while (::poll(&readable, 1, 10) == 0) {
    }
    QVERIFY(bench.fixture.Close());
    QCOMPARE(bench.form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(!bench.form.WriteThread);
    // The settings were saved: the file holds what only the save at close can have written.
    QVERIFY(
        bench.fixture.IniBytes().contains("\r\nTransmit Prefix string=set before the close\r\n"));
    QVERIFY(!DeviceLocked(bench.pty.SlavePath()));
}

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
