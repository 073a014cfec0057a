// The platform layer's small pieces: number conversion, the error box, the application's title,
// GB18030 at the edge, key codes and the key split, alignment and the simple combo box.
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "platform/align.h"
#include "platform/application.h"
#include "platform/durationtimer.h"
#include "platform/encoding.h"
#include "platform/fileread.h"
#include "platform/handler.h"
#include "platform/keys.h"
#include "platform/simplecombo.h"
#include "platform/strtoint.h"
#include "scriptedboxes.h"

// Runs the platform helpers one at a time under Qt Test and compares their results with fixed
// expected values. Pure conversions are table-driven: a slot ending in _data fills the rows, and
// its partner fetches one row per run and checks it. The widget and timer tests build their
// objects on the stack and drive them by key events, geometry calls or real waits, so within such
// a slot the steps depend on the state left by the steps before. The error path is followed end to
// end: a failed conversion throws, the handler wrapper catches it, and the box text and caption
// come from the two text helpers tested separately above it.
class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void strToInt_data();
    void strToInt();
    void errorBoxText_data();
    void errorBoxText();
    void applicationTitle_data();
    void applicationTitle();
    void handlerShowsErrorAndCarriesOn();
    void ansiConversion();
    void virtualKeyCodes_data();
    void virtualKeyCodes();
    void keySplit();
    void alignment();
    void simpleComboSelection();
    void durationTimerNeverEndsEarly();
    void readRegularFileUpToItsLimit_data();
    void readRegularFileUpToItsLimit();
};

// The rows fix the accepted form: leading spaces but no tab, at most one sign, then ASCII digits
// up to the end of the text. In rows marked invalid the 0 is only a filler, since the test
// compares the value for valid rows alone.
void PlatformTest::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("digits") << "42" << true << 42;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("leading blanks") << "   12" << true << 12;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // 2147483648 does not fit an int, so the literal is written as long long, negated and cast
    // back; the cast also makes the streamed type match the int column.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("too small") << "-2147483649" << false << 0;
    // This number exceeds 64 bits too, so a conversion that goes through a wider integer and
    // checks the range afterwards still has to notice the overflow.
    QTest::newRow("far too large") << "99999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank") << " " << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("blank after sign") << "- 1" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("digits then letter") << "12a" << false << 0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0;
    QTest::newRow("tab before") << "\t1" << false << 0;
    // Unicode classes this character as a decimal digit, so a check built on QChar::isDigit would
    // let it in; only ASCII digits count.
    QTest::newRow("full-width digit") << QString::fromUtf8("１") << false << 0;
}

void PlatformTest::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(platform::StrToInt(text), value);
        return;
    }
    // Returning normally is the failure here: QFAIL is reached only if no exception came. The
    // catch names one type, so an exception of an unrelated type is not taken for a pass. The
    // message must quote the input unchanged, blanks and tabs included.
    try {
        platform::StrToInt(text);
        QFAIL("no error");
    } catch (const platform::EConvertError& error) {
        QCOMPARE(error.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// The ASCII rows agree with a single boundary in the character order: a last character up to the
// full stop (0x2E) leaves the message alone, and one from the slash (0x2F) upwards gets a full
// stop added. That is why a comma, a parenthesis, a blank and a line feed stay as they are while a
// digit or letter does not.
void PlatformTest::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // An empty message has no last character to look at and must stay empty, not turn into a lone
    // full stop.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letter") << "Unable to write"
                            << "Unable to write.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("parenthesis") << "(x)"
                                 << "(x)";
    QTest::newRow("blank") << "x "
                           << "x ";
    QTest::newRow("quote") << "'abc' is not a valid integer value"
                           << "'abc' is not a valid integer value.";
    QTest::newRow("apostrophe ending") << "''"
                                       << "''";
    // The slash directly follows the full stop in ASCII, so this row pins the exact edge of the
    // rule.
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("digit") << "code 5"
                           << "code 5.";
    QTest::newRow("line feed") << "x\n"
                               << "x\n";
    QTest::newRow("two-byte character") << QString::fromUtf8("错误") << QString::fromUtf8("错误.");
    // The ideographic full stop is not recognised as an ending; an ASCII one is still put after
    // it.
    QTest::newRow("full-width full stop")
        << QString::fromUtf8("完。") << QString::fromUtf8("完。.");
    // In a QString this character is a surrogate pair, and the full stop must follow the whole
    // pair.
    QTest::newRow("four-byte character")
        << QString::fromUtf8("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80.");
}

void PlatformTest::errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(platform::ErrorBoxText(message), shown);
}

// The title is the last path component cut at its first dot, with its first character kept and the
// rest in lower case. So /a/b/term.v2.exe gives term.v2.exe and then term, and COMTERM gives
// Comterm, while comterm keeps its small c.
void PlatformTest::applicationTitle_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/comterm"
                           << "comterm";
    QTest::newRow("extension") << "/opt/x/comterm.bin"
                               << "comterm";
    QTest::newRow("first dot") << "/a/b/term.v2.exe"
                               << "term";
    QTest::newRow("capitals") << "/a/COMTERM"
                              << "Comterm";
    QTest::newRow("mixed") << "/a/ComTerm"
                           << "Comterm";
    // The folders have to be removed before the cut at the dot; cutting first would leave "/a" and
    // give the title "a".
    QTest::newRow("dot in folder") << "/a.b/tool"
                                   << "tool";
    QTest::newRow("one letter") << "/a/X"
                                << "X";
}

void PlatformTest::applicationTitle() {
    QFETCH(QString, program);
    QFETCH(QString, title);
    QCOMPARE(platform::ApplicationTitleFor(program), title);
}

void PlatformTest::handlerShowsErrorAndCarriesOn() {
    ScriptedBoxes boxes;
    // The box caption is derived from this path, so it has to be set before the handler fails.
    platform::SetProgramPath(QStringLiteral("/somewhere/comterm"));
    bool afterError = false;
    // The conversion throws inside the handler, so the assignment after it must not run.
    // RunHandler turns the exception into one box and reports false to its caller.
    const bool ran = platform::RunHandler([&] {
        platform::StrToInt(QStringLiteral("x"));
        afterError = true;
    });
    QVERIFY(!ran);
    QVERIFY(!afterError);
    QCOMPARE(boxes.boxes.size(), 1);
    // This is the converter's message with the full stop that ErrorBoxText adds, because the
    // message ends in a letter.
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("'x' is not a valid integer value."));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("comterm"));
    QCOMPARE(boxes.boxes[0].icon, platform::BoxIcon::Error);
    QCOMPARE(boxes.boxes[0].buttons, platform::Buttons::Ok);
    // A handler that finishes normally gives true and shows nothing, so the count of boxes stays
    // at 1.
    QVERIFY(platform::RunHandler([] {}));
    QCOMPARE(boxes.boxes.size(), 1);
}

void PlatformTest::ansiConversion() {
    QCOMPARE(platform::ToAnsi(u"<1/AB"), QByteArray("<1/AB"));
    QCOMPARE(platform::ToAnsi(QString::fromUtf8("中文")), QByteArray("\xD6\xD0\xCE\xC4"));
    QCOMPARE(platform::FromAnsi("\xD6\xD0\xCE\xC4"), QString::fromUtf8("中文"));
    // GBK's 縗 ends in the byte of a backslash; U+1F600 takes four bytes.
    QCOMPARE(platform::ToAnsi(QString::fromUtf8("縗")), QByteArray("\xBF\x5C"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QCOMPARE(platform::ToAnsi(emoji).size(), 4);
    QCOMPARE(platform::FromAnsi(platform::ToAnsi(emoji)), emoji);
    // 0xFF cannot start a GB18030 character; the one bad byte becomes one replacement character
    // instead of vanishing or raising an error.
    QCOMPARE(platform::FromAnsi("\xFF"), QString(QChar(0xFFFD)));
}

// The expected codes are the Windows virtual-key numbers, and 255 stands for a key that has none
// here. The code follows the key, not the text: Ctrl+A carries the text \x01 but still gives 65,
// and Delete carries \x7f but gives 46.
void PlatformTest::virtualKeyCodes_data() {
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("a") << int(Qt::Key_A) << 0 << "a" << 65;
    QTest::newRow("shift Z") << int(Qt::Key_Z) << int(Qt::ShiftModifier) << "Z" << 90;
    QTest::newRow("ctrl A") << int(Qt::Key_A) << int(Qt::ControlModifier) << "\x01" << 65;
    QTest::newRow("digit 0") << int(Qt::Key_0) << 0 << "0" << 48;
    QTest::newRow("digit 9") << int(Qt::Key_9) << 0 << "9" << 57;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << "\b" << 8;
    QTest::newRow("return") << int(Qt::Key_Return) << 0 << "\r" << 13;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << 13;
    QTest::newRow("shift") << int(Qt::Key_Shift) << 0 << "" << 16;
    QTest::newRow("control") << int(Qt::Key_Control) << 0 << "" << 17;
    QTest::newRow("alt") << int(Qt::Key_Alt) << 0 << "" << 18;
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << "\x1b" << 27;
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << " " << 32;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 0 << "" << 33;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << "" << 34;
    QTest::newRow("end") << int(Qt::Key_End) << 0 << "" << 35;
    QTest::newRow("home") << int(Qt::Key_Home) << 0 << "" << 36;
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << "" << 37;
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << "" << 38;
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << "" << 39;
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << "" << 40;
    QTest::newRow("insert") << int(Qt::Key_Insert) << 0 << "" << 45;
    QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << "\x7f" << 46;
    QTest::newRow("F1") << int(Qt::Key_F1) << 0 << "" << 112;
    QTest::newRow("F12") << int(Qt::Key_F12) << 0 << "" << 123;
    // Qt's codes for these equal those of Page Up and Up; they must not be taken for them.
    QTest::newRow("exclamation") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << "!" << 255;
    QTest::newRow("ampersand") << int(Qt::Key_Ampersand) << int(Qt::ShiftModifier) << "&" << 255;
    // The same trap as above: Qt's code for the double quote is 34, the number of Page Down, and
    // for the left parenthesis 40, the number of Down.
    QTest::newRow("quote") << int(Qt::Key_QuoteDbl) << int(Qt::ShiftModifier) << "\"" << 255;
    QTest::newRow("parenthesis") << int(Qt::Key_ParenLeft) << 0 << "(" << 255;
    QTest::newRow("backslash") << int(Qt::Key_Backslash) << 0 << "\\" << 255;
}

void PlatformTest::virtualKeyCodes() {
    QFETCH(int, qtKey);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, code);
    const QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(platform::VirtualKeyCode(event), code);
}

// Both callbacks take the key by reference, and setting it to 0 swallows that stage. The two flags
// are captured by reference, so the test changes the behaviour between key clicks without
// installing the callbacks again.
void PlatformTest::keySplit() {
    QLineEdit edit;
    QList<int> downs;
    QList<char32_t> chars;
    bool swallowDown = false;
    bool swallowChar = false;
    platform::SplitKeys(
        &edit,
        [&](int& key) {
            // The code is recorded before it may be zeroed, so the lists show swallowed keys as
            // well.
            downs << key;
            if (swallowDown)
                key = 0;
        },
        [&](char32_t& key) {
            chars << key;
            if (swallowChar)
                key = 0;
        });
    edit.show();
    edit.setFocus();

    // A click is a press and a release; exactly one entry in each list shows that the release
    // makes no call.
    QTest::keyClick(&edit, Qt::Key_A);
    QCOMPARE(downs, QList<int>{65});
    QCOMPARE(chars, QList<char32_t>{U'a'});
    QCOMPARE(edit.text(), QStringLiteral("a"));

    // A swallowed key-down still gives its character call, and the field sees nothing.
    swallowDown = true;
    QTest::keyClick(&edit, Qt::Key_B);
    QCOMPARE(downs.last(), 66);
    QCOMPARE(chars.last(), U'b');
    QCOMPARE(edit.text(), QStringLiteral("a"));

    swallowDown = false;
    swallowChar = true;
    // The key-down goes through this time, so the unchanged text can only come from the zeroed
    // character.
    QTest::keyClick(&edit, Qt::Key_C);
    QCOMPARE(chars.last(), U'c');
    QCOMPARE(edit.text(), QStringLiteral("a"));

    // Keys without a character give only the key-down; Delete gives no character.
    swallowChar = false;
    const qsizetype charsBefore = chars.size();
    // The cursor stands behind the "a": Left moves it in front and Delete then removes the letter.
    // The empty text at the end proves that both keys reached the field.
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(downs.mid(downs.size() - 2), (QList<int>{37, 46}));
    QCOMPARE(chars.size(), charsBefore);
    QCOMPARE(edit.text(), QString());

    // Tab passes untouched.
    const qsizetype downsBefore = downs.size();
    QTest::keyClick(&edit, Qt::Key_Tab);
    QCOMPARE(downs.size(), downsBefore);
}

void PlatformTest::alignment() {
    QWidget parent;
    parent.resize(300, 200);
    // Declared after the parent, these are destroyed before it; in the opposite order the parent
    // would delete children that live on the stack.
    QWidget first(&parent), second(&parent), left(&parent), right(&parent), free(&parent);
    first.setGeometry(0, 0, 10, 30);
    second.setGeometry(5, 100, 10, 20);
    left.setGeometry(0, 0, 70, 5);
    right.setGeometry(0, 0, 90, 5);
    free.setGeometry(3, 4, 5, 6);
    // The lower control is aligned first on purpose: stacking among the top controls goes by their
    // position, not by the order of these calls.
    platform::SetAlign(&second, platform::Align::Top);
    platform::SetAlign(&first, platform::Align::Top);
    platform::SetAlign(&left, platform::Align::Left);
    platform::SetAlign(&right, platform::Align::Right);
    // Top controls take the full width of 300 and keep their heights of 30 and 20. The side
    // controls keep their widths and share what is left below: they start at 50 with a height of
    // 200 - 50 = 150, and the right one starts at 300 - 90 = 210.
    QCOMPARE(first.geometry(), QRect(0, 0, 300, 30));
    QCOMPARE(second.geometry(), QRect(0, 30, 300, 20));
    QCOMPARE(left.geometry(), QRect(0, 50, 70, 150));
    QCOMPARE(right.geometry(), QRect(210, 50, 90, 150));
    QCOMPARE(free.geometry(), QRect(3, 4, 5, 6));

    // Changing the height also moves the siblings, with no separate call: the second control
    // starts at 40, and the sides at 40 + 20 = 60 with 140 left.
    platform::SetHeight(&first, 40);
    QCOMPARE(second.geometry(), QRect(0, 40, 300, 20));
    QCOMPARE(left.geometry(), QRect(0, 60, 70, 140));

    // A control whose top equals the one being aligned goes after it.
    QWidget third(&parent);
    third.setGeometry(0, 40, 10, 15);
    platform::SetAlign(&third, platform::Align::Top);
    QCOMPARE(third.geometry(), QRect(0, 40, 300, 15));
    QCOMPARE(second.geometry(), QRect(0, 55, 300, 20));

    // Too little room leaves the side controls no height, never a negative one.
    parent.resize(300, 50);
    // The parent is not shown, so Qt holds back its resize event and the layout has to be asked
    // for. The top controls need 40 + 15 + 20 = 75 of the 50 available, which would leave the
    // sides -25.
    platform::AlignChildren(&parent);
    QCOMPARE(left.height(), 0);
}

void PlatformTest::simpleComboSelection() {
    platform::TSimpleComboBox combo;
    combo.resize(200, 120);
    combo.show();
    // The row rectangles measured further down depend on the list having its real size, so the
    // window must be up first.
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    combo.Edit()->setFocus();
    combo.SetText(QStringLiteral("typed"));

    // With an empty list the keys change nothing.
    QTest::keyClick(combo.Edit(), Qt::Key_Down);
    QCOMPARE(combo.ItemIndex(), -1);
    QCOMPARE(combo.Text(), QStringLiteral("typed"));

    for (int i = 0; i < 30; ++i)
        combo.AddItem(QStringLiteral("item %1").arg(i));
    QCOMPARE(combo.ItemIndex(), -1);
    QTest::keyClick(combo.Edit(), Qt::Key_Down);
    QCOMPARE(combo.ItemIndex(), 0);
    QCOMPARE(combo.Text(), QStringLiteral("item 0"));
    QTest::keyClick(combo.Edit(), Qt::Key_Down);
    QCOMPARE(combo.Text(), QStringLiteral("item 1"));
    // The first Up goes from item 1 to item 0; the second has nowhere to go and must stay there
    // without dropping to -1.
    QTest::keyClick(combo.Edit(), Qt::Key_Up);
    QTest::keyClick(combo.Edit(), Qt::Key_Up);
    QCOMPARE(combo.ItemIndex(), 0);
    // A page is the rows the list shows whole, less one, counted here from where the rows are
    // drawn; the list holds several pages.
    int wholeRows = 0;
    // This has to run while the list is scrolled to its top. Rectangles are in viewport
    // coordinates, and contains accepts a row only when it lies wholly inside, so a row cut off at
    // the bottom is not counted.
    for (int i = 0; i < combo.ItemCount(); ++i)
        wholeRows += combo.List()->viewport()->rect().contains(
            combo.List()->visualItemRect(combo.List()->item(i)));
    const int page = wholeRows - 1;
    // With a page of one row, Page Down could not be told from Down, and with pages too long the
    // second one would stop at the last item instead of at 2 * page.
    QVERIFY2(page >= 2 && 3 * page < combo.ItemCount(), qPrintable(QString::number(page)));
    QTest::keyClick(combo.Edit(), Qt::Key_PageDown);
    QCOMPARE(combo.ItemIndex(), page);
    QCOMPARE(combo.Text(), QStringLiteral("item %1").arg(page));
    QTest::keyClick(combo.Edit(), Qt::Key_PageDown);
    QCOMPARE(combo.ItemIndex(), 2 * page);
    QTest::keyClick(combo.Edit(), Qt::Key_PageUp);
    QCOMPARE(combo.ItemIndex(), page);
    QTest::keyClick(combo.Edit(), Qt::Key_PageUp);
    QCOMPARE(combo.ItemIndex(), 0);
    // Forty pages of at least two rows go far beyond the 30 items, so the index must stop at the
    // last one, 29.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(combo.Edit(), Qt::Key_PageDown);
    QCOMPARE(combo.ItemIndex(), 29);
    QCOMPARE(combo.Text(), QStringLiteral("item 29"));

    // Selecting the selected item keeps the text the user typed since.
    combo.SetText(QStringLiteral("edited"));
    // The index is already 29, so this call must leave the edited text; moving to 3 below is a
    // real change and replaces it.
    combo.SetItemIndex(29);
    QCOMPARE(combo.Text(), QStringLiteral("edited"));
    combo.SetItemIndex(3);
    QCOMPARE(combo.Text(), QStringLiteral("item 3"));

    // Other keys edit the text; the list never takes the focus.
    QTest::keyClick(combo.Edit(), Qt::Key_X);
    QCOMPARE(combo.Text(), QStringLiteral("item 3x"));
    QCOMPARE(combo.List()->focusPolicy(), Qt::NoFocus);

    combo.ClearItems();
    QCOMPARE(combo.ItemIndex(), -1);
    QCOMPARE(combo.ItemCount(), 0);
}

// A wait the user set lasts at least as long as set, measured on the monotonic clock from before it
// was started; stopped it never ends, and started again it drops the wait before.
void PlatformTest::durationTimerNeverEndsEarly() {
    using Clock = std::chrono::steady_clock;
    int ends = 0;
    Clock::time_point started;
    Clock::duration took{};
    platform::DurationTimer timer([&] {
        // Measured inside the callback, so the time the test loop needs to notice the end does not
        // hide a wait that was too short.
        took = Clock::now() - started;
        ++ends;
    });
    const int durations[] = {1, 20, 55, 120, 250, 333, 500};
    for (int milliseconds : durations) {
        const int before = ends;
        // Taken before Start, so time spent in the call can only lengthen the measured wait.
        started = Clock::now();
        timer.Start(milliseconds);
        // The 30 seconds are only a ceiling for a busy machine; how late a wait ends is not
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(ends > before, 30000);
        // Used for the message only. In whole milliseconds a 20 ms wait that ended after 19990 us
        // would read as 19 and hide how close it was.
        const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(took);
        QVERIFY2(took >= std::chrono::milliseconds(milliseconds),
                 qPrintable(QStringLiteral("%1 ms ended after %2 us")
                                .arg(milliseconds)
                                .arg(microseconds.count())));
    }
    const int all = ends;
    timer.Start(50);
    timer.Stop();
    QTest::qWait(200);
    QCOMPARE(ends, all);
    started = Clock::now();
    // If the first wait survived the second Start, the callback would come after about 10 ms and
    // fail the check against 200. The extra 100 ms afterwards would catch a second end.
    timer.Start(10);
    timer.Start(200);
    QTRY_VERIFY_WITH_TIMEOUT(ends > all, 30000);
    QVERIFY(took >= std::chrono::milliseconds(200));
    QTest::qWait(100);
    QCOMPARE(ends, all + 1);
}

// The error column also selects the expected content: an empty error means all the bytes come
// back. The limit of 10 is passed by the test itself, so the last row is over it by a single byte.
void PlatformTest::readRegularFileUpToItsLimit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("as large as allowed") << QByteArray("0123456789") << QString();
    QTest::newRow("a byte more") << QByteArray("0123456789A") << "larger than 10 bytes";
}

// A regular file is read whole up to the limit, and refused past it.
void PlatformTest::readRegularFileUpToItsLimit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes QFile's buffer; without it the read below could find an empty file.
    file.close();
    const platform::FileContent content = platform::ReadRegularFile(path, 10);
    QCOMPARE(content.error, error);
    // A refused file gives no bytes at all, not its first ten.
    QCOMPARE(content.bytes, error.isEmpty() ? bytes : QByteArray());
    QCOMPARE(platform::ReadRegularFile(folder.filePath(QStringLiteral("missing")), 10).error,
             QStringLiteral("No such file or directory"));
}

// The widgets above need a QApplication, which this main creates before running the slots. The moc
// file is included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(PlatformTest)
#include "tst_platform.moc"
