// The clear commands and the saving of received data, through the real window.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "formfixture.h"
#include "pane/textpane.h"
#include "platform/simplecombo.h"
#include "scripteddialog.h"

namespace {

// The text <missing> stands for a file that can't be opened, so a comparison tells a file that was
// never written from one written empty.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The bytes are on disk when this returns, because the QFile is closed by its destructor at the
// end of the function.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// Qt Test runs each private slot as a test, apart from init and cleanup, which surround every test
// and every data row. A slot ending in _data fills the table for the slot of the same name.
class CaptureTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // A new window for each test and each row, so text, history and the remembered file name
        // of one can't leak into the next.
        fixture_ = std::make_unique<FormFixture>(DefaultSettingsFile());
        form_ = &fixture_->Open();
    }
    void cleanup() {
        fixture_.reset();
        form_ = nullptr;
    }

    void clearCommands_data();
    void clearCommands();
    void clearAllOnEmptyWindowChangesNothing();
    void saveWholePane();
    void saveSelection();
    void saveSelectionWithNothingSelected();
    void dialogOffersLastChoice();
    void bytesArrivingDuringTheDialog();
    void saveFailures_data();
    void saveFailures();
    void savesEqualWhatArrived();
    void realDialogAddsNoExtensionAndAsksNothing();

private:
    std::unique_ptr<FormFixture> fixture_;
    // Borrowed from the fixture: valid from init() until cleanup() resets fixture_, and not to be
    // deleted here.
    TMainForm* form_ = nullptr;
};

// The three flags say which parts must be empty after the key. Ctrl+T, for example, must empty
// Trans and leave Receive and the history filled.
void CaptureTest::clearCommands_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("transEmpty");
    QTest::addColumn<bool>("receiveEmpty");
    QTest::addColumn<bool>("historyEmpty");
    QTest::newRow("Ctrl+T") << int(Qt::Key_T) << true << false << false;
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << false << true << false;
    QTest::newRow("Ctrl+H") << int(Qt::Key_H) << false << false << true;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << true << true << true;
}

// Each clear command empties its part and touches nothing else.
void CaptureTest::clearCommands() {
    QFETCH(int, key);
    QFETCH(bool, transEmpty);
    QFETCH(bool, receiveEmpty);
    QFETCH(bool, historyEmpty);
    TMainForm& form = *form_;
    form.Trans->Append("<1/ABC\r\n");
    form.Receive->Append("OK]\r\n");
    for (const char* command : {"A", "B", "C"})
        form.Command->AddItem(QLatin1String(command));
    form.Command->SetItemIndex(1);
    form.Command->SetText(QStringLiteral("ABC"));
    // The reply state is set up here so that a clear command that reset it would be caught by the
    // checks at the end.
    form.Wait->setChecked(true);
    form.ReplyReceived = false;
    // Created after the text is appended, so it counts only what the key press causes.
    QSignalSpy receiveCleared(form.Receive, &pane::TextPane::Cleared);

    form.Command->setFocus();
    // The key goes to the focused edit of the command box, as in real use. Ctrl+A would select all
    // text in an ordinary QLineEdit; here it has to reach the clear command instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);

    QCOMPARE(form.Trans->Length() == 0, transEmpty);
    QCOMPARE(form.Receive->Length() == 0, receiveEmpty);
    QCOMPARE(receiveCleared.size(), receiveEmpty ? 1 : 0);
    QCOMPARE(form.Command->ItemCount() == 0, historyEmpty);
    // Clearing the history takes the typed text with it; the other clears leave ABC standing.
    QCOMPARE(form.Command->Text(), historyEmpty ? QString() : QStringLiteral("ABC"));
    if (historyEmpty)
        QCOMPARE(form.Command->ItemIndex(), -1);
    // Nothing else changes.
    QVERIFY(!form.ReplyReceived);
    QVERIFY(form.Wait->isChecked());
    QCOMPARE(form.TransPrefix->text(), QStringLiteral("<1/"));
    // The field holds a backslash and the letter r as typed, not a carriage return.
    QCOMPARE(form.TransSuffix->text(), QStringLiteral("\\r"));
    QCOMPARE(form.WaitingText->text(), QStringLiteral("]"));
    QVERIFY(fixture_->boxes.boxes.isEmpty());
}

void CaptureTest::clearAllOnEmptyWindowChangesNothing() {
    TMainForm& form = *form_;
    // The command box is emptied first so that nothing in the window is left to clear. The panes
    // must then emit no Cleared at all, rather than one for an empty pane.
    form.Command->SetText(QString());
    QSignalSpy transCleared(form.Trans, &pane::TextPane::Cleared);
    QSignalSpy receiveCleared(form.Receive, &pane::TextPane::Cleared);
    form.ClearAll->trigger();
    QCOMPARE(transCleared.size(), 0);
    QCOMPARE(receiveCleared.size(), 0);
}

void CaptureTest::saveWholePane() {
    TMainForm& form = *form_;
    const QByteArray arrived("line one\r\n\xD6\xD0\xCE\xC4\r\nno end");
    // The first line takes 10 bytes with its CR LF, so 11 bytes end after \xD6, and \xD0 comes
    // only with the next Append.
    form.Receive->Append(arrived.left(11));  // splits the first Chinese character
    // The zero byte lands between the two halves of the character. It must be dropped without
    // breaking them apart, since the file is compared with arrived, which has no zero. The
    // explicit length is needed because a plain literal would end at the zero.
    form.Receive->Append(QByteArray("\0", 1) + arrived.mid(11));
    form.Trans->Append("never saved\n");
    // A standing selection must not narrow a whole-pane save.
    form.Receive->Select(2, 5);
    ScriptedSaveDialog dialog;
    const QString path = fixture_->Folder() + QStringLiteral("/log.ser");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveReceivedData->trigger();
    QCOMPARE(ReadFile(path), arrived);
    // The save changes nothing in the pane.
    QCOMPARE(form.Receive->Bytes(), arrived);
    // Select takes a start and an end, not a length: 2 and 5 cover bytes 2, 3 and 4, hence mid(2,
    // 3).
    QCOMPARE(form.Receive->SelectedBytes(), arrived.mid(2, 3));
    QVERIFY(fixture_->boxes.boxes.isEmpty());
}

void CaptureTest::saveSelection() {
    TMainForm& form = *form_;
    form.Receive->Append("xxABCyy\r\nz");
    form.Receive->Select(2, 5);
    ScriptedSaveDialog dialog;
    const QString path = fixture_->Folder() + QStringLiteral("/abc.ser");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(ReadFile(path), QByteArray("ABC"));
    // A selection across a line break keeps it as it arrived.
    form.Receive->Select(10, 5);
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(ReadFile(path), QByteArray("yy\r\nz"));
}

void CaptureTest::saveSelectionWithNothingSelected() {
    TMainForm& form = *form_;
    form.Receive->Append("data");
    ScriptedSaveDialog dialog;
    dialog.script = ScriptedSaveDialog::Choose(fixture_->Folder() + QStringLiteral("/x.ser"));
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(fixture_->boxes.boxes.size(), 1);
    QCOMPARE(fixture_->boxes.boxes[0].text, QStringLiteral("没有选中任何内容"));
    QCOMPARE(fixture_->boxes.boxes[0].caption, QStringLiteral("错误"));
    QCOMPARE(fixture_->boxes.boxes[0].buttons, platform::Buttons::OkCancel);
    QCOMPARE(fixture_->boxes.boxes[0].icon, platform::BoxIcon::None);
    // The box comes instead of the dialog, not after it: no dialog is offered and no file is
    // created.
    QVERIFY(dialog.offered.isEmpty());
    QVERIFY(!QFile::exists(fixture_->Folder() + QStringLiteral("/x.ser")));
}

void CaptureTest::dialogOffersLastChoice() {
    TMainForm& form = *form_;
    form.Receive->Append("abc");
    form.Receive->SelectAll();
    ScriptedSaveDialog dialog;
    const QString folder = fixture_->Folder() + QLatin1Char('/');
    const QString chosen = folder + QStringLiteral("data");

    // With no script set, the dialog counts as cancelled, so the second dialog must still offer
    // temp.ser.
    form.SaveReceivedData->trigger();  // cancelled
    dialog.script = ScriptedSaveDialog::Choose(chosen, 2);
    form.SaveReceivedData->trigger();
    dialog.script = nullptr;
    // Both save commands share one remembered choice: this one, too, must open with the name and
    // filter chosen through SaveReceivedData.
    form.SaveReceiveSelect1->trigger();  // cancelled: the choice stays
    form.SaveReceivedData->trigger();

    QCOMPARE(dialog.offered.size(), 4);
    QCOMPARE(dialog.offered[0].FileName, QStringLiteral("temp.ser"));
    QCOMPARE(dialog.offered[0].InitialDir, folder);
    QCOMPARE(dialog.offered[0].FilterIndex, 1);
    QCOMPARE(dialog.offered[1].FileName, QStringLiteral("temp.ser"));
    for (int i : {2, 3}) {
        QCOMPARE(dialog.offered[i].FileName, chosen);
        QCOMPARE(dialog.offered[i].FilterIndex, 2);
    }
    QCOMPARE(ReadFile(chosen), QByteArray("abc"));
    // Two files show that the cancelled saves wrote nothing and that no extension was added to the
    // chosen name.
    QCOMPARE(QDir(fixture_->Folder()).entryList(QDir::Files).size(), 2);  // comterm.ini, data
}

// Bytes that arrive while the dialog is open are in a whole-pane save; a line feed among them
// moves the caret to the end, and the selection made before the dialog is still what is saved.
void CaptureTest::bytesArrivingDuringTheDialog() {
    TMainForm& form = *form_;
    form.Receive->Append("keep THIS part\r\n");
    form.Receive->Select(5, 9);
    ScriptedSaveDialog dialog;
    const QString path = fixture_->Folder() + QStringLiteral("/during.ser");
    // The script runs at the point where the user would have the dialog open; returning true
    // accepts the name it sets.
    dialog.script = [&](platform::TSaveDialog& shown) {
        form.Receive->Append("more\n");
        form.Receive->CaretToEnd();
        shown.FileName = path;
        return true;
    };
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(ReadFile(path), QByteArray("THIS"));

    // A selection still standing when the dialog closes is taken afresh.
    dialog.script = [&](platform::TSaveDialog& shown) {
        form.Receive->Select(0, 4);
        shown.FileName = path;
        return true;
    };
    // Selected again because the first script moved the caret to the end. The next script replaces
    // this selection with bytes 0 to 4, so keep is saved and not THIS.
    form.Receive->Select(5, 9);
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(ReadFile(path), QByteArray("keep"));

    dialog.script = [&](platform::TSaveDialog& shown) {
        form.Receive->Append("late");
        shown.FileName = path;
        return true;
    };
    form.SaveReceivedData->trigger();
    // The line more is still in the pane from the first dialog; the second one added no bytes.
    QCOMPARE(ReadFile(path), QByteArray("keep THIS part\r\nmore\nlate"));
}

void CaptureTest::saveFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("folder name") << "folder";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("under a file") << "under-file";
}

// Each target fails for root too. The error box, and the pane and the file as they were.
void CaptureTest::saveFailures() {
    QFETCH(QString, kind);
    TMainForm& form = *form_;
    form.Receive->Append("received");
    // SaveReceiveSelect1 needs a selection, or it would stop at its own box before trying the
    // file.
    form.Receive->Select(0, 4);
    QString path = fixture_->Folder() + QStringLiteral("/target");
    const QByteArray before = "old content";
    if (kind == "missing") {
        path = fixture_->Folder() + QStringLiteral("/gone/target.ser");
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "read-only") {
        WriteFile(path, before);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    } else {
        WriteFile(path, before);
        // The parent of this path is a regular file, so nothing can be created beneath it.
        path += QStringLiteral("/x.ser");
    }
    ScriptedSaveDialog dialog;
    dialog.script = ScriptedSaveDialog::Choose(path);
    for (QAction* entry : {form.SaveReceivedData, form.SaveReceiveSelect1})
        entry->trigger();

    // One box for each of the two save commands.
    QCOMPARE(fixture_->boxes.boxes.size(), 2);
    for (const platform::BoxRequest& box : fixture_->boxes.boxes) {
        QCOMPARE(box.text, QStringLiteral("Cannot create file %1.").arg(path));
        QCOMPARE(box.caption, QStringLiteral("comterm"));
        QCOMPARE(box.icon, platform::BoxIcon::Error);
    }
    QCOMPARE(form.Receive->Bytes(), QByteArray("received"));
    QCOMPARE(form.Receive->SelectedBytes(), QByteArray("rece"));
    // A failed save must not truncate or replace what was already there.
    if (kind == "read-only" || kind == "under-file")
        QCOMPARE(ReadFile(fixture_->Folder() + QStringLiteral("/target")), before);
    if (kind == "folder")
        QVERIFY(QFileInfo(path).isDir());
    // The dialog keeps the path it was given.
    QCOMPARE(dialog.offered[1].FileName, path);
    // Makes the target writable again for the clean-up. The result is ignored because the
    // missing-folder row has no target.
    QFile::setPermissions(fixture_->Folder() + QStringLiteral("/target"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Any bytes in any split: the whole save is what arrived without its zero bytes, the selection
// save of any span the matching slice.
void CaptureTest::savesEqualWhatArrived() {
    TMainForm& form = *form_;
    // A fixed seed gives the same bytes and splits on every run, so a failure can be repeated.
    QRandomGenerator random(1215);
    ScriptedSaveDialog dialog;
    const QString path = fixture_->Folder() + QStringLiteral("/any.ser");
    dialog.script = ScriptedSaveDialog::Choose(path);
    for (int round = 0; round < 15; ++round) {
        form.ClearReceiveDisplay->trigger();
        QByteArray expected;
        for (int piece = random.bounded(1, 30); piece > 0; --piece) {
            QByteArray bytes(random.bounded(1, 300), Qt::Uninitialized);
            for (char& byte : bytes) {
                const int kind = random.bounded(4);
                // The upper bound of bounded() is excluded, so a quarter of the bytes are 0x81 to
                // 0xFE. Another quarter are CR, LF or zero, and the rest can be any value.
                byte = kind == 0   ? char(random.bounded(0x81, 0xFF))
                       : kind == 1 ? "\r\n\0"[random.bounded(3)]
                                   : char(random.bounded(256));
            }
            form.Receive->Append(bytes);
            expected += bytes;
        }
        // The zeros go before a and b are drawn, so that both are positions in the text as the
        // pane holds it.
        expected.removeIf([](char byte) { return byte == '\0'; });
        form.SaveReceivedData->trigger();
        QCOMPARE(ReadFile(path), expected);
        const qsizetype a = random.bounded(expected.size());
        // b runs from a + 1 to the full size, so the span holds at least one byte and can reach
        // the last one.
        const qsizetype b = random.bounded(a + 1, expected.size() + 1);
        // Given end first, so every round also checks a backward selection.
        form.Receive->Select(b, a);
        form.SaveReceiveSelect1->trigger();
        QCOMPARE(ReadFile(path), expected.mid(a, b - a));
    }
    QVERIFY(fixture_->boxes.boxes.isEmpty());
}

// The real dialog: a name typed without extension is used as typed, and an existing file is
// replaced without a question.
void CaptureTest::realDialogAddsNoExtensionAndAsksNothing() {
    TMainForm& form = *form_;
    form.Receive->Append("payload");
    const QString path = fixture_->Folder() + QStringLiteral("/data");
    // The first round creates the file and the second finds it there, which is when a question
    // about overwriting would appear.
    for (int round = 0; round < 2; ++round) {
        bool answered = false;
        // trigger() doesn't return while the modal dialog is open, so the answer is queued
        // beforehand and runs inside the dialog's event loop.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QCOMPARE(dialog->selectedNameFilter(),
                     QStringLiteral("Serial Port Files(*.ser) (*.ser)"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("data"));
            QTest::keyClick(name, Qt::Key_Return);
            answered = true;
        });
        form.SaveReceivedData->trigger();
        // A failed check in the lambda leaves only the lambda; this flag ends the test as well.
        QVERIFY(answered);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Round 0 expects payload and round 1 payload+, the plus having been appended after the
        // first save.
        QCOMPARE(ReadFile(path), "payload" + QByteArray(round, '+'));
        form.Receive->Append("+");
    }
    QVERIFY(!QFile::exists(path + QStringLiteral(".ser")));
    QCOMPARE(form.SaveDialog.FileName, path);
}

// The window and its key events need a QApplication, which this macro creates before running the
// tests.
QTEST_MAIN(CaptureTest)
#include "tst_capture.moc"
