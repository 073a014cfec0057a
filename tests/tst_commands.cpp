// Sending commands through the real window and a pty: the worked example, the checks in their
// order, history recall, the reply wait, keys typed in the panes, and Chinese both ways.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "platform/simplecombo.h"
#include "pane/textpane.h"
#include "portfixture.h"

namespace {

// Types into whatever has the focus, as a user does; a Chinese character comes as a key event
// carrying its text, as an input method's commit of one character does.
void Type(const QString& text) {
    for (QChar character : text) {
        if (character.unicode() < 0x80) {
            QTest::keyClicks(QApplication::focusWidget(), QString(character));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// The window as the worked example has it: prefix <1/, suffix \r, ending ], Wait ticked.
QByteArray WaitingSettings() {
    return "Wait for reply=1\r\n";
}

void EnterCommand(TMainForm& form, const QString& command) {
    form.Command->setFocus();
    form.Command->SetText(QString());
    Type(command);
    Press(Qt::Key_Return);
}

QStringList History(const TMainForm& form) {
    QStringList items;
    for (int i = 0; i < form.Command->ItemCount(); ++i)
        items << form.Command->Item(i);
    return items;
}

}  // namespace

class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void workedExample();
    void checksInOrder_data();
    void checksInOrder();
    void emptyComposedTextStillSends();
    void enterWithModifiersAndTheStartText();
    void historyRecall();
    void replyEndingSplitOrFollowed();
    void chineseCommandAndEnding();
    void keysTypedInPanes();
    void paneKeysAreNotForwarded();
    void clearingTheReceivePaneAndTheWait();
};

void CommandsTest::workedExample() {
    PortFixture bench(WaitingSettings());
    TMainForm& form = bench.form;
    bench.Open();
    EnterCommand(form, QStringLiteral("ABC"));
    QCOMPARE(bench.pty.Read(7), QByteArray("\x3C\x31\x2F\x41\x42\x43\x0D"));
    QCOMPARE(History(form), QStringList{"ABC"});
    QCOMPARE(form.Command->ItemIndex(), 0);
    QCOMPARE(form.Trans->Bytes(), QByteArray("<1/ABC\r\n"));
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    QVERIFY(!form.ReplyReceived);
    QCOMPARE(form.Trans->Caret(), form.Trans->Length());

    // Until the device's output ends in ], Enter asks first; No sends nothing.
    bench.fixture.boxes.answers = {platform::IDNO};
    Press(Qt::Key_Return);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text,
             QStringLiteral("上一条命令尚未收到回应,继续发送吗"));
    QCOMPARE(bench.fixture.boxes.boxes[0].caption, QStringLiteral("Error Mesage"));
    QCOMPARE(bench.fixture.boxes.boxes[0].buttons, platform::Buttons::YesNo);
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
    QCOMPARE(History(form).size(), 1);

    bench.pty.Write("OK");
    QTRY_COMPARE(form.Receive->Length(), pane::TextPane::Offset(2));
    QVERIFY(!form.ReplyReceived);
    bench.pty.Write("]");
    QTRY_VERIFY(form.ReplyReceived);
    Press(Qt::Key_Return);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.pty.Read(7), QByteArray("<1/ABC\r"));
    QCOMPARE(History(form), (QStringList{"ABC", "ABC"}));
    QCOMPARE(form.Command->ItemIndex(), 1);

    // Yes sends all the same.
    bench.fixture.boxes.answers = {platform::IDYES};
    EnterCommand(form, QStringLiteral("AT\\r\\n"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 2);
    QCOMPARE(bench.pty.Read(8), QByteArray("<1/AT\r\n\r"));
    QCOMPARE(History(form).last(), QStringLiteral("AT\\r\\n"));  // stored as typed
}

void CommandsTest::checksInOrder_data() {
    QTest::addColumn<bool>("outstanding");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    const QString question = QStringLiteral("上一条命令尚未收到回应,继续发送吗");
    const QString noPort = QStringLiteral("你必须首先配置串行口");
    QTest::newRow("reply outstanding, answered No")
        << true << false << "" << int(platform::IDNO) << QStringList{question};
    QTest::newRow("reply outstanding, answered Yes, port closed")
        << true << false << "" << int(platform::IDYES) << QStringList{question, noPort};
    QTest::newRow("port closed, empty command") << false << false << "" << 0 << QStringList{noPort};
    QTest::newRow("port closed") << false << false << "X" << 0 << QStringList{noPort};
    QTest::newRow("empty command stops silently") << false << true << "" << 0 << QStringList{};
    QTest::newRow("reply outstanding, Yes, empty command")
        << true << true << "" << int(platform::IDYES) << QStringList{question};
}

// The checks run in order; when one stops, nothing else changes and the key is not swallowed.
void CommandsTest::checksInOrder() {
    QFETCH(bool, outstanding);
    QFETCH(bool, portOpen);
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    PortFixture bench(WaitingSettings());
    TMainForm& form = bench.form;
    if (portOpen)
        bench.Open();
    form.ReplyReceived = !outstanding;
    form.Trans->Append("before\n");
    form.Command->SetText(command);
    form.Command->setFocus();
    if (answer)
        bench.fixture.boxes.answers = {answer};
    QSignalSpy returnPressed(form.Command->Edit(), &QLineEdit::returnPressed);
    Press(Qt::Key_Return);
    QStringList shown;
    for (const platform::BoxRequest& box : bench.fixture.boxes.boxes) {
        shown << box.text;
        QCOMPARE(box.caption, QStringLiteral("Error Mesage"));
    }
    QCOMPARE(shown, boxes);
    if (boxes.size() == 2 || (boxes.size() == 1 && boxes[0].startsWith(QStringLiteral("你"))))
        QCOMPARE(bench.fixture.boxes.boxes.last().buttons, platform::Buttons::OkCancel);
    QCOMPARE(form.Command->ItemCount(), 0);
    QCOMPARE(form.Command->Text(), command);
    QCOMPARE(form.Trans->Bytes(), QByteArray("before\n"));
    QCOMPARE(form.ReplyReceived, !outstanding);
    QCOMPARE(returnPressed.size(), 1);  // the edit field's own handling had the key
    if (portOpen)
        QCOMPARE(bench.pty.ReadFor(100), QByteArray());
}

void CommandsTest::emptyComposedTextStillSends() {
    PortFixture bench("Transmit Prefix string=\r\nTransmit Suffix string=\r\nWait for reply=1\r\n");
    TMainForm& form = bench.form;
    bench.Open();
    EnterCommand(form, QStringLiteral("\\q"));
    QCOMPARE(History(form), QStringList{"\\q"});
    QCOMPARE(form.Trans->Bytes(), QByteArray("\n"));
    QVERIFY(!form.ReplyReceived);
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
}

void CommandsTest::enterWithModifiersAndTheStartText() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    // The start text is a command like any other.
    Press(Qt::Key_Return);
    QCOMPARE(bench.pty.Read(29), QByteArray("<1/Please input command here!\r"));
    form.Command->SetText(QStringLiteral("S"));
    Press(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(bench.pty.Read(5), QByteArray("<1/S\r"));
    form.Command->SetText(QStringLiteral("C"));
    Press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(bench.pty.Read(5), QByteArray("<1/C\r"));
    QVERIFY(form.ReplyReceived);  // Wait is not ticked: nothing is awaited
}

void CommandsTest::historyRecall() {
    PortFixture bench;
    TMainForm& form = bench.form;
    form.Command->setFocus();
    // An empty history: Up and Page Up change nothing, and the edit field never sees them.
    form.Command->SetText(QStringLiteral("typed"));
    form.Command->Edit()->setCursorPosition(2);
    Press(Qt::Key_Up);
    Press(Qt::Key_PageUp);
    QCOMPARE(form.Command->Text(), QStringLiteral("typed"));
    QCOMPARE(form.Command->ItemIndex(), -1);

    bench.Open();
    for (const char* command : {"A", "B", "C"})
        EnterCommand(form, QLatin1String(command));
    QCOMPARE(form.Command->ItemIndex(), 2);
    const struct {
        Qt::Key key;
        QString text;
    } steps[] = {{Qt::Key_Up, "B"},   {Qt::Key_Up, "A"},       {Qt::Key_Up, "C"},
                 {Qt::Key_Down, "C"}, {Qt::Key_PageUp, "A"},   {Qt::Key_PageUp, "C"},
                 {Qt::Key_Up, "B"},   {Qt::Key_Up, "A"},       {Qt::Key_PageUp, "C"},
                 {Qt::Key_Up, "B"},   {Qt::Key_PageDown, "C"}, {Qt::Key_Up, "B"}};
    for (const auto& step : steps) {
        Press(step.key);
        QCOMPARE(form.Command->Text(), step.text);
    }
    // Shift+Up is Up.
    Press(Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(form.Command->Text(), QStringLiteral("A"));
    // With no item selected, Up goes to the newest.
    form.Command->SetItemIndex(-1);
    Press(Qt::Key_Up);
    QCOMPARE(form.Command->Text(), QStringLiteral("C"));

    // After the history is cleared, Up changes nothing.
    form.ClearCommandHistory->trigger();
    Press(Qt::Key_Up);
    QCOMPARE(form.Command->Text(), QString());
    QCOMPARE(form.Command->ItemCount(), 0);
}

void CommandsTest::replyEndingSplitOrFollowed() {
    PortFixture bench("Wait for reply=1\r\nWait reply text=OK\\r\\n\r\n");
    TMainForm& form = bench.form;
    bench.Open();
    // An ending that arrives in pieces ends the wait with its last byte.
    EnterCommand(form, QStringLiteral("1"));
    for (const char* piece : {"data O", "K", "\r"}) {
        bench.pty.Write(piece);
        QTest::qWait(30);
        QVERIFY(!form.ReplyReceived);
    }
    bench.pty.Write("\n");
    QTRY_VERIFY(form.ReplyReceived);
    // An ending followed by more bytes in the same read still ends it.
    EnterCommand(form, QStringLiteral("2"));
    QVERIFY(!form.ReplyReceived);
    bench.pty.Write("OK\r\nmore after the ending");
    QTRY_COMPARE(form.Receive->Bytes().right(6), QByteArray("ending"));
    QVERIFY(form.ReplyReceived);
    // Text the pane already ends with does not count until the pane changes.
    bench.pty.Write("\r\nOK\r\n");
    QTRY_COMPARE(form.Receive->Bytes().right(4), QByteArray("OK\r\n"));
    EnterCommand(form, QStringLiteral("3"));
    QTest::qWait(50);
    QVERIFY(!form.ReplyReceived);
    // A change of the reply field takes effect at the next change of the pane.
    form.WaitingText->setText(QStringLiteral("!"));
    bench.pty.Write("x!");
    QTRY_VERIFY(form.ReplyReceived);
    // Unticked, nothing is awaited and nothing ends a wait.
    form.Wait->setChecked(false);
    EnterCommand(form, QStringLiteral("4"));
    QVERIFY(form.ReplyReceived);
}

void CommandsTest::chineseCommandAndEnding() {
    PortFixture bench("Wait for reply=1\r\n");
    TMainForm& form = bench.form;
    form.WaitingText->setText(QString::fromUtf8("完成"));
    form.TransPrefix->setText(QString::fromUtf8("命令:"));
    bench.Open();
    EnterCommand(form, QString::fromUtf8("读温度"));
    QCOMPARE(bench.pty.Read(12), QByteArray("\xC3\xFC\xC1\xEE:\xB6\xC1\xCE\xC2\xB6\xC8\r"));
    QCOMPARE(form.Trans->VisibleRows().constFirst(), QString::fromUtf8("命令:读温度"));
    bench.pty.Write("25.3\xCD\xEA");
    QTRY_COMPARE(form.Receive->Length(), pane::TextPane::Offset(6));
    QVERIFY(!form.ReplyReceived);
    bench.pty.Write("\xB3\xC9");
    QTRY_VERIFY(form.ReplyReceived);
}

// A key typed in a pane lands in the command box, and the focus with it; Enter there sends.
void CommandsTest::keysTypedInPanes() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    form.Command->SetText(QStringLiteral("AT"));
    form.Command->Edit()->setCursorPosition(0);
    for (pane::TextPane* pane : {form.Receive, form.Trans}) {
        pane->setFocus();
        Press(Qt::Key_Exclam, Qt::ShiftModifier);  // "!", never Page Up
        QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
        pane->setFocus();
        Press(Qt::Key_Ampersand, Qt::ShiftModifier);  // "&", never Up
        QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    }
    QCOMPARE(form.Command->Text(), QStringLiteral("AT!&!&"));

    // Typing on after the first key goes straight to the command box.
    form.Receive->setFocus();
    Type(QStringLiteral("ABC"));
    QCOMPARE(form.Command->Text(), QStringLiteral("AT!&!&ABC"));
    // Backspace in a pane deletes the last character, one only.
    form.Receive->setFocus();
    Press(Qt::Key_Backspace);
    QCOMPARE(form.Command->Text(), QStringLiteral("AT!&!&AB"));
    // Delete in a pane acts at the end of the command text: nothing after the caret.
    form.Trans->setFocus();
    Press(Qt::Key_Delete);
    QCOMPARE(form.Command->Text(), QStringLiteral("AT!&!&AB"));
    // Shift alone moves the focus; so do Ctrl and Alt, and Esc.
    for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Escape, Qt::Key_F5}) {
        form.Receive->setFocus();
        Press(key);
        QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    }
    QCOMPARE(form.Command->Text(), QStringLiteral("AT!&!&AB"));
    // Enter in a pane sends the command as Enter in the box does.
    form.Receive->setFocus();
    Press(Qt::Key_Return);
    QCOMPARE(bench.pty.Read(12), QByteArray("<1/AT!&!&AB\r"));
    QCOMPARE(History(form), QStringList{"AT!&!&AB"});
    QCOMPARE(form.Trans->Bytes(), QByteArray("<1/AT!&!&AB\r\n"));
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());

    // With no port open, Enter in a pane shows the message and sends nothing.
    form.ReleasePort->click();
    form.Trans->setFocus();
    Press(Qt::Key_Return);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("你必须首先配置串行口"));
}

// The eight navigation keys stay with the pane; Tab moves on in the tab order.
void CommandsTest::paneKeysAreNotForwarded() {
    PortFixture bench;
    TMainForm& form = bench.form;
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    form.Receive->Append(lines);
    form.Command->SetText(QStringLiteral("keep"));
    form.Receive->setFocus();
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_Home,
                        Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp}) {
        Press(key);
        QCOMPARE(QApplication::focusWidget(), form.Receive);
    }
    Press(Qt::Key_PageDown);
    QVERIFY(form.Receive->TopRow() > 0);
    QCOMPARE(form.Command->Text(), QStringLiteral("keep"));
    Press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.ConfigPort);
    QCOMPARE(form.Command->Text(), QStringLiteral("keep"));
}

void CommandsTest::clearingTheReceivePaneAndTheWait() {
    PortFixture bench("Wait for reply=1\r\nWait reply text=\r\n");
    TMainForm& form = bench.form;
    form.Receive->Append("text");
    // Empty ending: emptying a pane that holds text is a change, and ends the wait.
    form.ReplyReceived = false;
    form.ClearReceiveDisplay->trigger();
    QVERIFY(form.ReplyReceived);
    // Emptying an empty pane is no change.
    form.ReplyReceived = false;
    form.ClearReceiveDisplay->trigger();
    QVERIFY(!form.ReplyReceived);
    // With an ending, emptying never ends the wait; any other clear touches nothing.
    form.WaitingText->setText(QStringLiteral("]"));
    form.Receive->Append("x]");
    QVERIFY(form.ReplyReceived);
    form.ReplyReceived = false;
    form.ClearAll->trigger();
    QVERIFY(!form.ReplyReceived);
    // An empty ending: the first change after a send ends the wait.
    form.WaitingText->setText(QString());
    form.Receive->Append("a");
    QVERIFY(form.ReplyReceived);
}

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
