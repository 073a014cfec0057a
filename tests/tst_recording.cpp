// Recording what arrives into a file, through the real window and a pty: the exact bytes in random
// splits, the stamped form, append or replace, a program killed mid-recording, a write that fails.
#include <signal.h>
#include <sys/resource.h>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "app/recording.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "scripteddialog.h"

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
    QVERIFY(form.Recording);
    QVERIFY(form.RecordReceivedData->isChecked());
}

}  // namespace

class RecordingTest : public QObject {
    Q_OBJECT
private slots:
    void exactBytesInRandomSplits_data();
    void exactBytesInRandomSplits();
    void stampedForm();
    void goesOnWhileThePortIsOpenedAgain();
    void appendOrReplace_data();
    void appendOrReplace();
    void killedMidRecordingLeavesAPrefix();
    void failedWriteEndsTheRecordingOnly_data();
    void failedWriteEndsTheRecordingOnly();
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
    QVERIFY(!form.Recording);
    QVERIFY(!form.RecordReceivedData->isChecked());
    QVERIFY(form.Status.IsEmpty());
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
    QTRY_COMPARE(form.CommandTimes.size(), size_t(1));
    bench.pty.Write("line\r\nOK\r\n");
    QTRY_VERIFY(form.Receive->Bytes().endsWith("OK\r\n"));
    form.ReleasePort->click();
    QVERIFY(!form.Recording);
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
    QVERIFY(form.Recording);
    bench.pty.Write(QByteArray("after\0\n", 7));
    QTRY_COMPARE(FileBytes(path), QByteArray("before\nafter\0\n", 14));
}

void RecordingTest::appendOrReplace_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("yes appends") << int(platform::IDYES) << QByteArray("old\nnew");
    QTest::newRow("no replaces") << int(platform::IDNO) << QByteArray("new");
}

// An existing file: the user is asked plainly, and the answer is kept in the recording's section.
void RecordingTest::appendOrReplace() {
    QFETCH(int, answer);
    QFETCH(QByteArray, expected);
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QString path = bench.fixture.Folder() + QStringLiteral("/existing.ser");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    bench.fixture.boxes.answers = {answer};
    StartRecording(form, path);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    const platform::BoxRequest& box = bench.fixture.boxes.boxes.first();
    QCOMPARE(box.buttons, platform::Buttons::YesNo);
    QVERIFY(box.text.contains(path));
    QVERIFY(box.text.contains(QStringLiteral("Yes: add the recording to its end")));
    QVERIFY(box.text.contains(QStringLiteral("No: replace")));
    bench.pty.Write("new");
    QTRY_COMPARE(FileBytes(path), expected);
    QVERIFY(bench.fixture.IniBytes().contains(answer == platform::IDYES ? "Append=1" : "Append=0"));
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
        bench.fixture.boxes.answers = {platform::IDNO};  // it exists: replace
        StartRecording(form, path);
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
    QVERIFY(!form.Recording);
    QVERIFY(!form.RecordReceivedData->isChecked());
    QVERIFY(form.Status.IsEmpty());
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

QTEST_MAIN(RecordingTest)
#include "tst_recording.moc"
