// Recording what arrives into a file, through the real window and a pty: the exact bytes in random
// splits, the stamped form, append or replace, a program killed mid-recording, a write that fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/simplecombo.h"
#include "portcalls.h"
#include "portfixture.h"
#include "scripteddialog.h"
#include "session/recorder.h"

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray RandomBytes(quint32 seed, qsizetype size) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(4) == 0 ? 0 : random.bounded(256));
    return bytes;
}

// Starts a recording from the menu into the path, in the form the dialog's filter chooses.
void StartRecording(TMainForm& form, const QString& path, int filterIndex = 1) {
    ScriptedSaveDialog dialog;
    dialog.script = ScriptedSaveDialog::Choose(path, filterIndex);
    form.RecordReceivedData->trigger();
    QVERIFY(form.Session.Recording);
    QVERIFY(form.RecordReceivedData->isChecked());
}

// The reading end of a FIFO, held by another program that reads nothing until its time comes; then
// it opens the FIFO if it had not, and reads everything until it is destroyed.
class FifoReader {
public:
    FifoReader(const QString& path, bool openNow) : path_(QFile::encodeName(path)) {
        if (::mkfifo(path_.constData(), 0600) != 0)
            qFatal("cannot make the FIFO");
        if (openNow)
            fd_ = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoReader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    void ReadAfter(std::chrono::milliseconds delay) {
        thread_ = std::thread([this, delay] { Run(delay); });
    }
    // Whether its time came before the test was over.
    bool Reading() const { return reading_; }

private:
    void Run(std::chrono::milliseconds delay) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, delay, [this] { return ended_; }))
                return;
        }
        reading_ = true;
        if (fd_ < 0)
            fd_ = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[65536];
        for (;;) {
            if (::read(fd_, buffer, sizeof buffer) > 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (ended_)
                return;
            pollfd wait{fd_, POLLIN, 0};
            ::poll(&wait, 1, 10);
        }
    }

    const QByteArray path_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::atomic<bool> reading_{false};
    std::thread thread_;
};

// The real message boxes, in place of the scripted ones, while it lives.
struct RealBoxes {
    platform::BoxPresenter scripted = platform::SetBoxPresenter({});
    ~RealBoxes() { platform::SetBoxPresenter(scripted); }
};

// Keeps the window busy, serving no event, until the receiver has read that many bytes in all.
void BusyUntilTaken(const std::atomic<long long>& taken, long long count) {
    const QDeadlineTimer deadline(30000);
    while (taken < count && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A stamp as the recording writes it, for a time in microseconds.
QByteArray StampOf(std::int64_t microseconds) {
    return QDateTime::fromMSecsSinceEpoch(microseconds / 1000)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toLatin1();
}

}  // namespace

class RecordingTest : public QObject {
    Q_OBJECT
private slots:
    void exactBytesInRandomSplits_data();
    void exactBytesInRandomSplits();
    void stampedForm();
    void stampsAreTheLinesArrivalTimes();
    void goesOnWhileThePortIsOpenedAgain();
    void appendOrReplace_data();
    void appendOrReplace();
    void killedMidRecordingLeavesAPrefix();
    void failedWriteEndsTheRecordingOnly_data();
    void failedWriteEndsTheRecordingOnly();
    void fifoThatNothingReadsIsRefused();
    void fifoThatIsNotReadHoldsNothingUp_data();
    void fifoThatIsNotReadHoldsNothingUp();
    void deletedFileEndsTheRecording();
    void dialogOffersTheLastFolderAndForm();
};

void RecordingTest::exactBytesInRandomSplits_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("largestWrite");
    QTest::newRow("small writes") << 1u << 50;
    QTest::newRow("large writes") << 2u << 100000;
}

// What the device sends, byte 0 included, is in the file byte for byte, within the time it takes
// to arrive; the status label names the file and its size; stopping ends it and the status.
void RecordingTest::exactBytesInRandomSplits() {
    QFETCH(quint32, seed);
    QFETCH(int, largestWrite);
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    bench.pty.Write("before the recording\r\n");
    QTRY_COMPARE(form.Receive->Length(), qsizetype(22));
    const QString path = bench.fixture.Folder() + QStringLiteral("/line.ser");
    StartRecording(form, path);
    const QByteArray sent = RandomBytes(seed, 1 << 20);
    QRandomGenerator random(seed);
    for (qsizetype at = 0; at < sent.size();) {
        const qsizetype size =
            std::min<qsizetype>(1 + random.bounded(largestWrite), sent.size() - at);
        bench.pty.Write(sent.sliced(at, size));
        at += size;
    }
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), sent.size(), 30000);
    QVERIFY(FileBytes(path) == sent);
    QTRY_VERIFY(form.StatusLabel->toolTip().contains(QStringLiteral("line.ser")));
    QTRY_VERIFY(form.StatusLabel->toolTip().contains(QLocale::c().formattedDataSize(sent.size())));
    QVERIFY(bench.fixture.IniBytes().contains(
        "[recording]\r\nFolder=" + bench.fixture.Folder().toLocal8Bit() +
        "\r\nForm=1\r\nAppend=0\r\n"));
    form.RecordReceivedData->trigger();
    QVERIFY(!form.Session.Recording);
    QVERIFY(!form.RecordReceivedData->isChecked());
    QVERIFY(form.Session.Status.IsEmpty());
    bench.pty.Write("after");
    QTRY_VERIFY(form.Receive->Bytes().endsWith("after"));
    QCOMPARE(FileBytes(path), sent);
}

// Text with each line stamped with its first byte's time, commands marked as sent, a received line
// that a command interrupts going on after it; it goes on across a release, up to the release.
void RecordingTest::stampedForm() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QString path = bench.fixture.Folder() + QStringLiteral("/stamped.txt");
    StartRecording(form, path, 2);
    bench.pty.Write("first\r\nhalf ");
    QTRY_VERIFY(form.Receive->Bytes().endsWith("half "));
    form.Command->setFocus();
    form.Command->SetText(QString());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("AT"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(bench.pty.Read(6), QByteArray("<1/AT\r"));
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(1));
    bench.pty.Write("line\r\nOK\r\n");
    QTRY_VERIFY(form.Receive->Bytes().endsWith("OK\r\n"));
    form.ReleasePort->click();
    QVERIFY(!form.Session.Recording);
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const QStringList expected = {QStringLiteral("< first\r"), QStringLiteral("< half "),
                                  QStringLiteral("> <1/AT\r"), QStringLiteral("< line\r"),
                                  QStringLiteral("< OK\r"),    QString()};
    const QStringList lines = QString::fromLatin1(FileBytes(path)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^") + stamp + QStringLiteral("(.*)$"),
                               QRegularExpression::DotMatchesEverythingOption)
                .match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(match.captured(1), expected[i]);
    }
}

// Each stamped line has its pane line's arrival time, the time of the read that brought its first
// byte: also when the window was busy and took both reads late, in one batch.
void RecordingTest::stampsAreTheLinesArrivalTimes() {
    std::atomic<long long> taken{0};
    const PortCalls counting(CountingRead(taken));
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QString path = bench.fixture.Folder() + QStringLiteral("/busy.txt");
    StartRecording(form, path, 2);
    // The window stays busy from the first line to the second: both reads are handed over late.
    bench.pty.Write("one\r\n");
    BusyUntilTaken(taken, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bench.pty.Write("two\r\n");
    BusyUntilTaken(taken, 10);
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("one\r\ntwo\r\n"));
    form.RecordReceivedData->trigger();  // ends it: everything is in the file
    QVERIFY(!form.Session.Recording);
    const pane::ArrivalTimes& times = form.Receive->Times();
    QVERIFY(StampOf(times.At(0)) != StampOf(times.At(1)));
    QCOMPARE(FileBytes(path),
             StampOf(times.At(0)) + " < one\r\n" + StampOf(times.At(1)) + " < two\r\n");
}

// The window owns the recording: the port closed after a hang-up and opened again, as when the
// device comes back, leaves the same recording going.
void RecordingTest::goesOnWhileThePortIsOpenedAgain() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QString path = bench.fixture.Folder() + QStringLiteral("/across.ser");
    StartRecording(form, path);
    bench.pty.Write("before\n");
    QTRY_COMPARE(FileBytes(path), QByteArray("before\n"));
    form.ClosePort();
    form.OpenPort();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(form.Session.Recording);
    bench.pty.Write(QByteArray("after\0\n", 7));
    QTRY_COMPARE(FileBytes(path), QByteArray("before\nafter\0\n", 14));
}

void RecordingTest::appendOrReplace_data() {
    QTest::addColumn<QString>("answer");  // scripted, or Escape or closing on the real box
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("yes appends") << "yes" << QByteArray("old\nnew");
    QTest::newRow("no replaces") << "no" << QByteArray("new");
    QTest::newRow("cancel records nothing") << "cancel" << QByteArray("old\n");
    QTest::newRow("Escape records nothing") << "Escape" << QByteArray("old\n");
    QTest::newRow("closing the box records nothing") << "close" << QByteArray("old\n");
}

// An existing file: the user is asked plainly, and the answer is kept in the recording's section.
// Escape, or closing the box, leaves the file as it was and starts nothing.
void RecordingTest::appendOrReplace() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, expected);
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QString path = bench.fixture.Folder() + QStringLiteral("/existing.ser");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    const bool records = answer == "yes" || answer == "no";
    std::optional<RealBoxes> realBoxes;
    QString asked;
    QTimer onTheBox;
    if (answer == "Escape" || answer == "close") {
        realBoxes.emplace();
        QObject::connect(&onTheBox, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            asked = box->text();
            if (answer == "Escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        onTheBox.start(20);
    } else {
        bench.fixture.boxes.answers = {answer == "yes"  ? platform::IDYES
                                       : answer == "no" ? platform::IDNO
                                                        : platform::IDCANCEL};
    }
    ScriptedSaveDialog dialog;
    dialog.script = ScriptedSaveDialog::Choose(path, 1);
    form.RecordReceivedData->trigger();
    onTheBox.stop();
    if (!realBoxes) {
        QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
        const platform::BoxRequest& box = bench.fixture.boxes.boxes.first();
        QCOMPARE(box.buttons, platform::Buttons::YesNoCancel);
        asked = box.text;
    }
    QVERIFY(asked.contains(path));
    QVERIFY(asked.contains(QStringLiteral("Yes: add the recording to its end")));
    QVERIFY(asked.contains(QStringLiteral("No: replace")));
    QVERIFY(asked.contains(QStringLiteral("Cancel: record nothing")));
    QCOMPARE(bool(form.Session.Recording), records);
    QCOMPARE(form.RecordReceivedData->isChecked(), records);
    bench.pty.Write("new");
    QTRY_VERIFY(form.Receive->Bytes().endsWith("new"));
    QTRY_COMPARE(FileBytes(path), expected);
    if (records)
        QVERIFY(bench.fixture.IniBytes().contains(answer == "yes" ? "Append=1" : "Append=0"));
    else
        QVERIFY(!bench.fixture.IniBytes().contains("[recording]"));
}

// A recording killed mid-flood leaves a file that is exactly the start of what came: nothing
// torn, nothing from elsewhere.
void RecordingTest::killedMidRecordingLeavesAPrefix() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("killed.ser"));
    QProcess child;
    child.start(QStringLiteral(RECORDING_CHILD), {path});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(30000));
    const QByteArray sent = RandomBytes(9, 4 << 20);
    qsizetype written = 0;
    while (written < sent.size() && QFileInfo(path).size() < (1 << 20)) {
        written +=
            child.write(sent.sliced(written, std::min<qsizetype>(4096, sent.size() - written)));
        child.waitForBytesWritten(1000);
    }
    QVERIFY(QFileInfo(path).size() > 0);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(30000));
    const QByteArray recorded = FileBytes(path);
    QVERIFY(recorded.size() > 0);
    QVERIFY(recorded.size() <= written);
    QVERIFY(sent.startsWith(recorded));
}

void RecordingTest::failedWriteEndsTheRecordingOnly_data() {
    QTest::addColumn<bool>("fullDevice");  // else a file size limit
    QTest::newRow("disk full") << true;
    QTest::newRow("file size limit") << false;
}

// A write that fails gives one box and ends the recording; the panes and the port go on.
void RecordingTest::failedWriteEndsTheRecordingOnly() {
    QFETCH(bool, fullDevice);
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const rlimit unlimited = limit;
    QString path = QStringLiteral("/dev/full");
    if (fullDevice) {
        StartRecording(form, path);
        QVERIFY(bench.fixture.boxes.boxes.isEmpty());  // a device has no end to add to
    } else {
        path = bench.fixture.Folder() + QStringLiteral("/limited.ser");
        StartRecording(form, path);
        limit.rlim_cur = 1000;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    }
    const qsizetype boxesBefore = bench.fixture.boxes.boxes.size();
    const QByteArray sent = RandomBytes(4, 5000).replace('\0', 'z');
    bench.pty.Write(sent);
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), boxesBefore + 1);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    const platform::BoxRequest& box = bench.fixture.boxes.boxes.last();
    QVERIFY(
        box.text.startsWith(QStringLiteral("Recording into ") + path + QStringLiteral(" stopped")));
    QCOMPARE(box.buttons, platform::Buttons::Ok);
    QVERIFY(!form.Session.Recording);
    QVERIFY(!form.RecordReceivedData->isChecked());
    QVERIFY(form.Session.Status.IsEmpty());
    if (!fullDevice)
        QCOMPARE(FileBytes(path), sent.first(1000));
    // The port and the panes go on, with no other box.
    bench.pty.Write("still here\r\n");
    QTRY_COMPARE(form.Receive->Bytes(), sent + "still here\r\n");
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    form.Command->setFocus();
    form.Command->SetText(QStringLiteral("AT"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(bench.pty.Read(6), QByteArray("<1/AT\r"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), boxesBefore + 1);
}

// Recording into a FIFO that nothing reads is refused at once: the window never waits in open()
// for a reader.
void RecordingTest::fifoThatNothingReadsIsRefused() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("nobody.fifo"));
    FifoReader reader(path, false);
    reader.ReadAfter(std::chrono::seconds(10));  // far longer than a refusal takes
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    ScriptedSaveDialog dialog;
    dialog.script = ScriptedSaveDialog::Choose(path, 1);
    form.RecordReceivedData->trigger();
    QVERIFY2(!reader.Reading(), "the window waited for a reader");
    QVERIFY(!form.Session.Recording);
    QVERIFY(!form.RecordReceivedData->isChecked());
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes.first().text,
             QStringLiteral("Cannot record into %1: nothing reads from it").arg(path));
}

void RecordingTest::fifoThatIsNotReadHoldsNothingUp_data() {
    QTest::addColumn<QString>("how");
    for (const char* how :
         {"stopped from the menu", "port released", "window closed", "more waiting than it may"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// A reader that never reads: the recording can still be ended every way, at once; and what waits
// for it is bounded: past the bound the recording ends with one box, and the port goes on.
void RecordingTest::fifoThatIsNotReadHoldsNothingUp() {
    QFETCH(QString, how);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stalled.fifo"));
    FifoReader reader(path, true);
    const bool overflow = how == "more waiting than it may";
    if (!overflow)
        reader.ReadAfter(std::chrono::seconds(10));  // far longer than ending takes
    PortFixture bench;
    // However the test ends, the window is not left waiting for the reader when it is destroyed.
    const auto drain = qScopeGuard([&] {
        if (overflow)
            reader.ReadAfter(std::chrono::milliseconds(0));
    });
    TMainForm& form = bench.form;
    bench.Open();
    StartRecording(form, path);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());  // a FIFO has no end to add to
    if (overflow) {
        const QByteArray chunk(1 << 20, 'x');
        for (qsizetype sent = 0; sent <= Recorder::kMostWaiting && form.Session.Recording;
             sent += chunk.size())
            bench.pty.Write(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(bench.fixture.boxes.boxes.size(), 1, 60000);
        QVERIFY(bench.fixture.boxes.boxes.first().text.startsWith(
            QStringLiteral("Recording into %1 stopped: ").arg(path)));
        QVERIFY(!form.Session.Recording);
        QVERIFY(!form.RecordReceivedData->isChecked());
        bench.pty.Write("still here\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(form.Receive->Bytes().endsWith("still here\r\n"), 30000);
        QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
        return;
    }
    const QByteArray flood(1 << 20, 'x');  // far more than a FIFO holds
    bench.pty.Write(flood);
    QTRY_COMPARE_WITH_TIMEOUT(form.Receive->Length(), pane::TextPane::Offset(flood.size()), 30000);
    QTRY_VERIFY(form.Session.Recording->Size() > 0);
    if (how == "stopped from the menu")
        form.RecordReceivedData->trigger();
    else if (how == "port released")
        form.ReleasePort->click();
    else
        QVERIFY(bench.fixture.Close());
    QVERIFY2(!reader.Reading(), "ending the recording waited for the reader");
    QVERIFY(!form.Session.Recording);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

// A file deleted while it is recorded into (here with its folder) ends the recording with one box,
// instead of filling a file that nobody can read.
void RecordingTest::deletedFileEndsTheRecording() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QString folder = bench.fixture.Folder() + QStringLiteral("/session");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/gone.ser");
    StartRecording(form, path);
    bench.pty.Write("before\n");
    QTRY_COMPARE(FileBytes(path), QByteArray("before\n"));
    QVERIFY(QDir(folder).removeRecursively());
    bench.pty.Write("after\n");
    QTRY_COMPARE_WITH_TIMEOUT(bench.fixture.boxes.boxes.size(), 1, 20000);
    QCOMPARE(
        bench.fixture.boxes.boxes.first().text,
        QStringLiteral("Recording into %1 stopped: the file was deleted, or its folder removed")
            .arg(path));
    QVERIFY(!form.Session.Recording);
    QVERIFY(form.Session.Status.IsEmpty());
    bench.pty.Write("on\n");
    QTRY_VERIFY(form.Receive->Bytes().endsWith("after\non\n"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
}

// The first recording is offered the save dialog's folder and the exact bytes; the next, also in a
// later run, the folder and the form of the last one.
void RecordingTest::dialogOffersTheLastFolderAndForm() {
    FormFixture fixture(DefaultSettingsFile());
    const QString folder = fixture.Folder() + QStringLiteral("/records");
    QVERIFY(QDir().mkdir(folder));
    {
        TMainForm& form = fixture.Open();
        ScriptedSaveDialog dialog;
        dialog.script = ScriptedSaveDialog::Choose(folder + QStringLiteral("/first.txt"), 2);
        form.RecordReceivedData->trigger();
        QVERIFY(form.Session.Recording);
        QCOMPARE(dialog.offered.size(), 1);
        QCOMPARE(dialog.offered[0].InitialDir, fixture.Folder() + QLatin1Char('/'));
        QCOMPARE(dialog.offered[0].FilterIndex, 1);
        QVERIFY(fixture.Close());
    }
    TMainForm& form = fixture.Open();
    ScriptedSaveDialog dialog;
    form.RecordReceivedData->trigger();  // cancelled
    QVERIFY(!form.Session.Recording);
    QCOMPARE(dialog.offered.size(), 1);
    QCOMPARE(dialog.offered[0].InitialDir, folder);
    QCOMPARE(dialog.offered[0].FilterIndex, 2);
}

QTEST_MAIN(RecordingTest)
#include "tst_recording.moc"
