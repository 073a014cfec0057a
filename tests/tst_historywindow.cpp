// The receive pane's history past a budget of 2 MB set in the settings file, through the real
// window and a pty: Save Received Data of the whole pane writes every byte the device sent, most of
// them read back from disk; when the disk takes no more, the pane goes on receiving, the caption
// strip says how much of the oldest history was dropped, a running recording keeps every byte, and
// clearing the pane takes the note away.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "pane/spill.h"
#include "pane/textpane.h"
#include "platform/spillfile.h"
#include "portfixture.h"
#include "scripteddialog.h"

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// About 12 MB of 80-column lines, numbered.
QByteArray Lines() {
    QByteArray out;
    for (int i = 0; i < 150000; ++i) {
        QByteArray line = "line " + QByteArray::number(i) + ' ';
        while (line.size() < 78)
            line += char('a' + (i + line.size()) % 26);
        out += line + "\r\n";
    }
    return out;
}

void Send(PtyPair& pty, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size(); at += 4096)
        pty.Write(bytes.mid(at, 4096));
}

const QByteArray kHistoryBudget("[history]\r\nMemory MB=2\r\n");

// A disk that takes the first 2 MB of history and no more.
std::atomic<std::uint64_t> diskLeft{0};
long SmallDiskWrite(int descriptor, const void* data, std::size_t length, std::uint64_t at) {
    if (diskLeft.load() < length) {
        errno = ENOSPC;
        return -1;
    }
    diskLeft -= length;
    return ::pwrite(descriptor, data, length, off_t(at));
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir cache_;
    QString folder_;

private slots:
    void initTestCase() {
        QVERIFY(cache_.isValid());
        qputenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit());
        folder_ = cache_.path() + QStringLiteral("/comterm");
    }
    void cleanup() {
        platform::SetSpillWrite(nullptr);
        // The files never had a name in the cache folder.
        QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Most of the pane's bytes are on disk, and the save writes them all.
    void saveWritesTheWholeHistory() {
        PtyPair pty;
        FormFixture fixture(SettingsWithDevice(pty.SlavePath()) + kHistoryBudget);
        TMainForm& form = fixture.Open();
        form.ConfigPort->click();
        const QByteArray sent = Lines();
        Send(pty, sent);
        QTRY_COMPARE_WITH_TIMEOUT(form.Receive->Length(), qsizetype(sent.size()), 60000);
        const pane::ByteStore& text = form.Receive->Text();
        QVERIFY(text.BytesOnDisk() > pane::ByteStore::Offset(sent.size()) / 2);
        QCOMPARE(text.DroppedBytes(), pane::ByteStore::Offset(0));
        const QString path = fixture.Folder() + QStringLiteral("/all.ser");
        ScriptedSaveDialog dialog;
        dialog.script = ScriptedSaveDialog::Choose(path);
        form.SaveReceivedData->trigger();
        QVERIFY(FileBytes(path) == sent);
        QVERIFY(!form.Session.Status.Details().contains(QStringLiteral("history")));
    }

    // The disk is full after 2 MB: every byte still arrives in the pane's count and in the
    // recording, the newest stay readable, and the strip tells what was dropped until the pane is
    // cleared.
    void fullDiskIsShownAndTheRecordingKeepsEverything() {
        diskLeft = 2 << 20;
        platform::SetSpillWrite(&SmallDiskWrite);
        PtyPair pty;
        FormFixture fixture(SettingsWithDevice(pty.SlavePath()) + kHistoryBudget);
        TMainForm& form = fixture.Open();
        form.ConfigPort->click();
        const QString recording = fixture.Folder() + QStringLiteral("/line.ser");
        {
            ScriptedSaveDialog dialog;
            dialog.script = ScriptedSaveDialog::Choose(recording);
            form.RecordReceivedData->trigger();
        }
        QVERIFY(form.Session.Recording);
        const QByteArray sent = Lines();
        Send(pty, sent);
        QTRY_COMPARE_WITH_TIMEOUT(form.Receive->Length(), qsizetype(sent.size()), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(FileBytes(recording).size(), sent.size(), 30000);
        QVERIFY(FileBytes(recording) == sent);
        const pane::ByteStore& text = form.Receive->Text();
        QVERIFY(text.DroppedBytes() > pane::ByteStore::Offset(sent.size()) / 2);
        const QByteArray newest = sent.right(1 << 20);
        QVERIFY(form.Receive->Bytes().right(newest.size()) == newest);
        const QString megabytes = QString::number(double(text.DroppedBytes()) / 1e6, 'f', 1);
        QTRY_VERIFY(form.StatusLabel->isVisible());
        QVERIFY2(
            form.StatusLabel->toolTip().contains(
                QStringLiteral("the oldest %1 MB of the received history dropped").arg(megabytes)),
            qPrintable(form.StatusLabel->toolTip()));
        // The save writes what is still held, and no filler where the dropped history was: what
        // came before the gap and what came after it, the gap exactly as long as was dropped.
        const QString path = fixture.Folder() + QStringLiteral("/kept.ser");
        {
            ScriptedSaveDialog dialog;
            dialog.script = ScriptedSaveDialog::Choose(path);
            form.SaveReceivedData->trigger();
        }
        const QByteArray saved = FileBytes(path);
        const qsizetype dropped = qsizetype(text.DroppedBytes());
        QCOMPARE(saved.size(), sent.size() - dropped);
        qsizetype same = 0;
        while (same < saved.size() && saved[same] == sent[same])
            ++same;
        QVERIFY(saved.mid(same) == sent.mid(same + dropped));
        form.RecordReceivedData->trigger();
        form.ClearReceiveDisplay->trigger();
        QCOMPARE(text.DroppedBytes(), pane::ByteStore::Offset(0));
        QVERIFY(!form.Session.Status.Details().contains(QStringLiteral("history")));
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "tst_historywindow.moc"
