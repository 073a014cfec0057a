// Sending commands through the real window and a pty: the worked example, the checks in their
// order, history recall, the reply wait, keys typed in the panes, and Chinese both ways.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "pane/textpane.h"
#include "platform/simplecombo.h"
#include "portcalls.h"
#include "portfixture.h"
#include "scripteddialog.h"

namespace {

// One thing that happens while a reply is awaited.
struct ReplyStep {
    enum Kind { DeviceSends, ClearReceivePane, SetEnding } kind;
    QByteArray bytes;  // what the device sends, or the new ending as typed
};

ReplyStep Sends(const QByteArray& bytes) {
    return {ReplyStep::DeviceSends, bytes};
}

}  // namespace

Q_DECLARE_METATYPE(QList<ReplyStep>)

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
    void historyRecallByMouse_data();
    void historyRecallByMouse();
    void pageKeysInAHistoryLongerThanAPage();
    void longCommandShortenedInTheHistoryOnly();
    void replyEndingSplitOrFollowed();
    void replyEndingThroughThePort_data();
    void replyEndingThroughThePort();
    void replyArrivesBehindTheQuestionThenYesSends();
    void escapeOnTheQuestionAnswersNoAndSendsNothing();
    void composesEachPartOnItsOwn_data();
    void composesEachPartOnItsOwn();
    void chineseCommandAndEnding();
    void keysTypedInPanes();
    void deleteFromAPaneActsAtTheCommandCaret();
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

void CommandsTest::historyRecallByMouse_data() {
    QTest::addColumn<int>("pressRow");  // -1: below the last item
    QTest::addColumn<int>("releaseRow");
    QTest::addColumn<QString>("focusFrom");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("click another item") << 0 << 0 << "Command" << QByteArray("<1/A\r");
    QTest::newRow("click the selected item") << 2 << 2 << "Command" << QByteArray("<1/C\r");
    QTest::newRow("drag from the newest to the oldest")
        << 2 << 0 << "Command" << QByteArray("<1/A\r");
    QTest::newRow("drag onto the selected item") << 0 << 2 << "Command" << QByteArray("<1/C\r");
    QTest::newRow("click while a pane has the focus")
        << 1 << 1 << "Receive" << QByteArray("<1/B\r");
    QTest::newRow("click below the items keeps the typed text")
        << -1 << -1 << "Command" << QByteArray("<1/xyz\r");
}

// A click or a drag over the history puts the item into the edit field, with the focus and the
// caret at its end, so that Enter sends it.
void CommandsTest::historyRecallByMouse() {
    QFETCH(int, pressRow);
    QFETCH(int, releaseRow);
    QFETCH(QString, focusFrom);
    QFETCH(QByteArray, sent);
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    for (const char* command : {"A", "B", "C"}) {
        EnterCommand(form, QLatin1String(command));
        QCOMPARE(bench.pty.Read(5), "<1/" + QByteArray(command) + "\r");
    }
    QCOMPARE(form.Command->ItemIndex(), 2);
    form.Command->SetText(QString());
    Type(QStringLiteral("xyz"));
    if (focusFrom == QLatin1String("Receive"))
        form.Receive->setFocus();

    QListWidget* list = form.Command->List();
    QWidget* viewport = list->viewport();
    auto pointAt = [&](int row) {
        if (row >= 0)
            return list->visualItemRect(list->item(row)).center();
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        return QPoint(last.center().x(), last.bottom() + last.height());
    };
    QVERIFY(viewport->rect().contains(pointAt(-1)));
    QTest::mousePress(viewport, Qt::LeftButton, {}, pointAt(pressRow));
    QTest::mouseMove(viewport, pointAt((pressRow + releaseRow) / 2));
    QTest::mouseMove(viewport, pointAt(releaseRow));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pointAt(releaseRow));

    const QString expected = QString::fromLatin1(sent.mid(3, sent.size() - 4));
    QCOMPARE(form.Command->Text(), expected);
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    QCOMPARE(form.Command->Edit()->cursorPosition(), expected.size());
    QCOMPARE(form.Command->Edit()->selectedText(), QString());
    Press(Qt::Key_Return);
    QCOMPARE(bench.pty.Read(sent.size()), sent);
}

// Page Up and Page Down move by the rows the list shows whole, less one, counted from where the
// rows are drawn; Page Up on the oldest goes to the newest.
void CommandsTest::pageKeysInAHistoryLongerThanAPage() {
    PortFixture bench;
    TMainForm& form = bench.form;
    QListWidget* list = form.Command->List();
    for (int i = 0; i < 60; ++i)
        form.Command->AddItem(QStringLiteral("command %1").arg(i));
    form.Command->setFocus();
    Press(Qt::Key_Down);
    QCOMPARE(form.Command->ItemIndex(), 0);
    int wholeRows = 0;
    for (int i = 0; i < list->count(); ++i)
        wholeRows += list->viewport()->rect().contains(list->visualItemRect(list->item(i)));
    const int page = wholeRows - 1;
    QVERIFY2(page >= 2 && 3 * page < 60, qPrintable(QString::number(page)));
    Press(Qt::Key_PageDown);
    QCOMPARE(form.Command->Text(), QStringLiteral("command %1").arg(page));
    Press(Qt::Key_PageDown);
    QCOMPARE(form.Command->ItemIndex(), 2 * page);
    Press(Qt::Key_PageUp);
    QCOMPARE(form.Command->ItemIndex(), page);
    Press(Qt::Key_PageUp);
    QCOMPARE(form.Command->ItemIndex(), 0);
    Press(Qt::Key_PageUp);
    QCOMPARE(form.Command->ItemIndex(), 59);
    Press(Qt::Key_PageUp);
    QCOMPARE(form.Command->Text(), QStringLiteral("command %1").arg(59 - page));
}

// The history list shows a long command shortened, with its length, so that laying the list out
// never lays out the whole text; the command is sent, recalled and saved whole.
void CommandsTest::longCommandShortenedInTheHistoryOnly() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    QString command;
    for (int i = 0; command.size() < 300000; ++i)
        command += QStringLiteral("%1,").arg(i);
    const QByteArray onTheLine = "<1/" + command.toLatin1() + "\r";
    form.Command->setFocus();
    form.Command->SetText(command);
    Press(Qt::Key_Return);
    QCOMPARE(bench.pty.Read(onTheLine.size()), onTheLine);

    QListWidget* list = form.Command->List();
    QCOMPARE(list->count(), 1);
    const QString shown = list->item(0)->text();
    QVERIFY2(shown.size() <= 300, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.startsWith(command.left(100)));
    QVERIFY2(shown.endsWith(QStringLiteral("(%1 characters)").arg(command.size())),
             qPrintable(shown.right(40)));
    QCOMPARE(form.Command->Item(0), command);

    // Recalled whole by a click on the item, and sent whole again.
    form.Command->SetText(QString());
    const QPoint item = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
    QCOMPARE(form.Command->Text(), command);
    Press(Qt::Key_Return);
    QCOMPARE(bench.pty.Read(onTheLine.size()), onTheLine);
    QCOMPARE(list->item(1)->text(), shown);

    ScriptedSaveDialog dialog;
    const QString path = bench.fixture.Folder() + QStringLiteral("/history.txt");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveCommandHistory->trigger();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll().count(command.toLatin1()), 2);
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

void CommandsTest::replyEndingThroughThePort_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<ReplyStep>>("steps");
    QTest::addColumn<bool>("received");
    const QString crlf = QStringLiteral("OK\\r\\n");
    QTest::newRow("pane ends with the ending, then x")
        << crlf << QByteArray("OK\r\n") << QList<ReplyStep>{Sends("x")} << false;
    QTest::newRow("pane ends with the ending, then only a byte 0")
        << crlf << QByteArray("OK\r\n") << QList<ReplyStep>{Sends(QByteArray(1, '\0'))} << false;
    QTest::newRow("ending split over two reads")
        << crlf << QByteArray("OK\r\n") << QList<ReplyStep>{Sends("OK"), Sends("\r\n")} << true;
    QTest::newRow("pane cleared between the halves")
        << QStringLiteral("OK") << QByteArray()
        << QList<ReplyStep>{Sends("O"), {ReplyStep::ClearReceivePane, {}}, Sends("K")} << false;
    QTest::newRow("ending made longer during the wait")
        << QStringLiteral("]") << QByteArray()
        << QList<ReplyStep>{{ReplyStep::SetEnding, "DONE]"}, Sends("DON"), Sends("E]")} << true;
}

// The batched check, seen from outside: the device's bytes come through the port, each step
// waits until the window has taken them, and releasing the port hands over what was read last.
void CommandsTest::replyEndingThroughThePort() {
    QFETCH(QString, ending);
    QFETCH(QByteArray, before);
    QFETCH(QList<ReplyStep>, steps);
    QFETCH(bool, received);
    std::atomic<long long> taken{0};
    PortCalls counting(CountingRead(taken));
    PortFixture bench(WaitingSettings());
    TMainForm& form = bench.form;
    form.WaitingText->setText(ending);
    bench.Open();
    long long sent = 0;
    if (!before.isEmpty()) {
        bench.pty.Write(before);
        sent += before.size();
        QTRY_COMPARE(form.Receive->Bytes(), before);
    }
    EnterCommand(form, QStringLiteral("1"));
    QCOMPARE(bench.pty.Read(5), QByteArray("<1/1\r"));
    QVERIFY(!form.ReplyReceived);
    for (const ReplyStep& step : steps) {
        switch (step.kind) {
            case ReplyStep::DeviceSends: {
                QByteArray shown = form.Receive->Bytes() + step.bytes;
                shown.removeIf([](char byte) { return byte == '\0'; });
                bench.pty.Write(step.bytes);
                sent += step.bytes.size();
                QTRY_COMPARE(taken.load(), sent);
                QTRY_COMPARE(form.Receive->Bytes(), shown);
                break;
            }
            case ReplyStep::ClearReceivePane:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
                QCOMPARE(form.Receive->Length(), pane::TextPane::Offset(0));
                break;
            case ReplyStep::SetEnding:
                form.WaitingText->setText(QString::fromLatin1(step.bytes));
                break;
        }
    }
    form.ReleasePort->click();
    QCOMPARE(form.ReplyReceived, received);
}

// The reply can arrive while the question is up: the bytes show behind the box and end the wait,
// and Yes still sends and starts a new wait.
void CommandsTest::replyArrivesBehindTheQuestionThenYesSends() {
    PortFixture bench(WaitingSettings());
    TMainForm& form = bench.form;
    bench.Open();
    EnterCommand(form, QStringLiteral("A"));
    QCOMPARE(bench.pty.Read(5), QByteArray("<1/A\r"));
    bool shownBehindTheBox = false;
    bool endedBehindTheBox = false;
    bench.fixture.boxes.answerer = [&](const platform::BoxRequest&) {
        bench.pty.Write("done]");
        shownBehindTheBox =
            QTest::qWaitFor([&] { return form.Receive->Bytes() == QByteArray("done]"); }, 10000);
        endedBehindTheBox = form.ReplyReceived;
        return int(platform::IDYES);
    };
    EnterCommand(form, QStringLiteral("B"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text,
             QStringLiteral("上一条命令尚未收到回应,继续发送吗"));
    QVERIFY(shownBehindTheBox);
    QVERIFY(endedBehindTheBox);
    QCOMPARE(bench.pty.Read(5), QByteArray("<1/B\r"));
    QVERIFY(!form.ReplyReceived);
    // The new wait asks again.
    bench.fixture.boxes.answerer = nullptr;
    bench.fixture.boxes.answers = {platform::IDNO};
    EnterCommand(form, QStringLiteral("C"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 2);
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
}

// The real question box: Esc answers as No does, so nothing is sent and the wait goes on.
void CommandsTest::escapeOnTheQuestionAnswersNoAndSendsNothing() {
    PortFixture bench(WaitingSettings());
    TMainForm& form = bench.form;
    bench.Open();
    EnterCommand(form, QStringLiteral("A"));
    QCOMPARE(bench.pty.Read(5), QByteArray("<1/A\r"));
    struct RealBoxes {
        platform::BoxPresenter scripted = platform::SetBoxPresenter({});
        ~RealBoxes() { platform::SetBoxPresenter(scripted); }
    } realBoxes;
    QString asked;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    escape.start(20);
    form.Command->SetText(QStringLiteral("B"));
    Press(Qt::Key_Return);
    escape.stop();
    QCOMPARE(asked, QStringLiteral("上一条命令尚未收到回应,继续发送吗"));
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
    QCOMPARE(History(form), QStringList{"A"});
    QCOMPARE(form.Command->Text(), QStringLiteral("B"));
    QVERIFY(!form.ReplyReceived);
}

void CommandsTest::composesEachPartOnItsOwn_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("bytes");
    // Decoded as one text, the command's last backslash would escape the suffix's.
    QTest::newRow("command ends in a backslash") << "<1/"
                                                 << "A\\"
                                                 << "\\r" << QByteArray("<1/A\r");
    // Decoded as one text, the command's digit would end the prefix's hex escape.
    QTest::newRow("prefix ends inside a hex escape") << "\\x4"
                                                     << "1"
                                                     << ""
                                                     << QByteArray(
                                                            "\x04"
                                                            "1");
}

// Prefix, command and suffix are each decoded on their own and sent in one write.
void CommandsTest::composesEachPartOnItsOwn() {
    QFETCH(QString, prefix);
    QFETCH(QString, command);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, bytes);
    PortFixture bench;
    TMainForm& form = bench.form;
    form.TransPrefix->setText(prefix);
    form.TransSuffix->setText(suffix);
    bench.Open();
    EnterCommand(form, command);
    QCOMPARE(bench.pty.Read(bytes.size()), bytes);
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
    QCOMPARE(form.Trans->Bytes(), bytes + '\n');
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

// A key-down from a pane reaches the command box while its caret is still where it was: Delete
// deletes the character after it; only then does the caret go to the end.
void CommandsTest::deleteFromAPaneActsAtTheCommandCaret() {
    PortFixture bench;
    TMainForm& form = bench.form;
    form.Command->SetText(QStringLiteral("ABCDE"));
    const struct {
        pane::TextPane* pane;
        int caret;
        QString text;
    } presses[] = {{form.Receive, 1, "ACDE"}, {form.Trans, 0, "CDE"}};
    for (const auto& press : presses) {
        form.Command->Edit()->setCursorPosition(press.caret);
        press.pane->setFocus();
        Press(Qt::Key_Delete);
        QCOMPARE(form.Command->Text(), press.text);
        QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
        QCOMPARE(form.Command->Edit()->cursorPosition(), press.text.size());
    }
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
