// The main window as built: its controls, menu, save dialog, proportional layout, tab order,
// shortcut precedence and the two small handlers of the settings strip.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>

#include "formfixture.h"
#include "pane/textpane.h"
#include "platform/simplecombo.h"

namespace {

// Reads the entries by index, so comparing the result with an expected list checks their order and
// number as well as their texts. A box without entries gives an empty list.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Gives the client area (below the menu bar) the size W x H.
void SetClientSize(TMainForm& form, int width, int height) {
    // The client area lies below the menu bar, so the bar's height is added to the wanted height:
    // with a bar 20 high, a client area of 640 x 431 needs a form of 640 x 451.
    form.resize(width, height + form.menuBar()->height());
    // The comparison is repeated while events are served, because a layout may settle only after
    // the event loop has run. Callers can then read geometries at once.
    QTRY_COMPARE(form.ClientArea()->size(), QSize(width, height));
}

}  // namespace

// Builds a new form for each test and for each row of a data-driven test, so ticked boxes, changed
// texts and moved focus never carry over. A test gets its form from the fixture's Open(), then
// drives it with simulated keys and clicks or reads its controls directly. Qt Test pairs a slot
// with the _data slot of the same name, which supplies its rows, and runs init and cleanup around
// every row.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { fixture_ = std::make_unique<FormFixture>(DefaultSettingsFile()); }
    // Destroys the old fixture before the next init builds one. Left to the assignment in init,
    // the new fixture would be constructed while the old one still existed.
    void cleanup() { fixture_.reset(); }

    void startState();
    void settingsStrip();
    void workArea();
    void menu();
    void saveDialogSettings();
    void layout_data();
    void layout();
    void minimumSize();
    void tabOrder_data();
    void tabOrder();
    void shortcutsWinWherever_data();
    void shortcutsWinWherever();
    void otherWindowsKeepTheirKeys();
    void enterInFieldsGoesToCommand_data();
    void enterInFieldsGoesToCommand();
    void waitEnablesReplyField();
    void commandHistoryKeys();

private:
    std::unique_ptr<FormFixture> fixture_;
};

// Checks the form as it stands right after Open() with the default settings, before any input.
void MainWindowTest::startState() {
    TMainForm& form = fixture_->Open();
    QCOMPARE(MainForm, &form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Control Through Serial Port"));
    QVERIFY(form.ReplyReceived);
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(form.IniFile);
    // The prompt is only text in the edit field, not an entry of the list: the count stays 0 and
    // the index -1, meaning that nothing is selected.
    QCOMPARE(form.Command->Text(), QStringLiteral("Please input command here!"));
    QCOMPARE(form.Command->ItemCount(), 0);
    QCOMPARE(form.Command->ItemIndex(), -1);
    // The tab order test counts on this starting point: its walks with the port closed begin at
    // ConfigPort and so end there.
    QCOMPARE(QApplication::focusWidget(), form.ConfigPort);
    QVERIFY(fixture_->boxes.boxes.isEmpty());

    // The icon: 32 x 32, a yellow face with a black outline.
    const QImage icon = form.windowIcon().pixmap(32, 32).toImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    // Comparing whole colours includes the alpha, so this point must be fully opaque as well as
    // yellow.
    QCOMPARE(icon.pixelColor(16, 5), QColor(255, 255, 0));
    // The mask keeps the 24 bits of red, green and blue, so this point is compared without its
    // alpha.
    QCOMPARE(icon.pixelColor(6, 24).rgb() & 0xffffff, QColor(255, 255, 0).rgb() & 0xffffff);
    // Lightness runs from 0 to 255, so any dark shade passes at the left rim; exact black is not
    // demanded.
    QVERIFY(icon.pixelColor(1, 16).lightness() < 100);
    // The corner lies outside the round face and must be fully transparent.
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(form.font().pixelSize(), 11);
}

void MainWindowTest::settingsStrip() {
    TMainForm& form = fixture_->Open();
    QCOMPARE(form.GroupBox1->title(), QString());
    QCOMPARE(form.GroupBox1->parentWidget(), form.ClientArea());
    const QList<std::pair<QLabel*, QString>> labels = {
        {form.Label1, "Port"},       {form.Label2, "Baud"},     {form.Label3, "Parity"},
        {form.Label4, "DataBits"},   {form.Label5, "StopBits"}, {form.Label6, "TransPrefix"},
        {form.Label7, "TransSuffix"}};
    // Runs parallel to the labels: lefts[i] is the x position of labels[i], so a new label needs
    // an entry in both. The first label starts at 8 and its right() must stay below 72, which
    // allows it a width of at most 64.
    const int lefts[] = {8, 72, 136, 200, 248, 296, 360};
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i].first->text(), labels[i].second);
        QCOMPARE(labels[i].first->pos(), QPoint(lefts[i], 8));
        // Each label ends before the next begins.
        if (i + 1 < labels.size())
            QVERIFY(labels[i].first->geometry().right() < lefts[i + 1]);
    }

    QCOMPARE(Items(form.Port), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
    QCOMPARE(Items(form.Baud),
             (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                          "38400", "56000", "57600", "115200", "128000", "256000"}));
    QCOMPARE(Items(form.Parity), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(Items(form.DataBits), (QStringList{"4", "5", "6", "7", "8"}));
    QCOMPARE(Items(form.StopBits), (QStringList{"1", "1.5", "2"}));
    // Each rectangle is x, y, width, height. The fields start at the same x as their labels, Port
    // at 8 and Baud at 72 for example. ReleasePort covers rows 10 to 29 and ConfigPort starts at
    // row 32, so the two buttons stand one above the other without touching.
    const QList<std::pair<QWidget*, QRect>> geometries = {
        {form.Port, {8, 26, 60, 21}},          {form.Baud, {72, 26, 60, 21}},
        {form.Parity, {136, 26, 60, 21}},      {form.DataBits, {200, 26, 40, 21}},
        {form.StopBits, {248, 26, 40, 21}},    {form.ConfigPort, {552, 32, 75, 20}},
        {form.ReleasePort, {552, 10, 75, 20}}, {form.TransPrefix, {296, 26, 57, 21}},
        {form.TransSuffix, {360, 26, 57, 21}}, {form.WaitingText, {424, 26, 89, 21}},
        {form.Wait, {424, 8, 97, 17}}};
    for (const auto& [control, geometry] : geometries) {
        // geometry() is relative to the parent, so the expected rectangles mean something only
        // once the parent is known to be the strip.
        QCOMPARE(control->parentWidget(), form.GroupBox1);
        QCOMPARE(control->geometry(), geometry);
    }
    for (QComboBox* box : {form.Port, form.Baud, form.Parity, form.DataBits, form.StopBits}) {
        QVERIFY(!box->isEditable());
        // Baud has 15 entries, more than the 8 shown at a time; the other boxes have at most 5.
        QCOMPARE(box->maxVisibleItems(), 8);
        QVERIFY(box->isEnabled());
        // Every item shows whole in the box.
        QStyleOptionComboBox option;
        // Copies the box's size, state, font and palette into the option, from which the style
        // works out its parts.
        option.initFrom(box);
        // The room for text is the style's own edit field, which is narrower than the box because
        // frame and arrow take their share. A change of style or font can therefore break this
        // check although the geometry stays the same.
        const int room =
            box->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                .width();
        for (const QString& item : Items(box))
            QVERIFY2(box->fontMetrics().horizontalAdvance(item) <= room, qPrintable(item));
    }
    QCOMPARE(form.ConfigPort->text(), QStringLiteral("ConfigPort"));
    QCOMPARE(form.ReleasePort->text(), QStringLiteral("ReleasePort"));
    // With no port open, only configuring is possible: ConfigPort is enabled and ReleasePort is
    // not.
    QVERIFY(form.ConfigPort->isEnabled());
    QVERIFY(!form.ReleasePort->isEnabled());
    QCOMPARE(form.Wait->text(), QStringLiteral("Wait for replay"));
    QVERIFY(!form.Wait->isChecked());
    // The reply field follows the Wait box, which starts unticked.
    QVERIFY(!form.WaitingText->isEnabled());
    QVERIFY(form.TransPrefix->isEnabled());
    QVERIFY(form.TransSuffix->isEnabled());

    // The strip keeps its controls where they are when the window widens.
    SetClientSize(form, 1000, 600);
    // The strip stretches to the new width while its height stays at 57.
    QCOMPARE(form.GroupBox1->geometry(), QRect(0, 0, 1000, 57));
    QCOMPARE(form.ConfigPort->geometry(), QRect(552, 32, 75, 20));
}

void MainWindowTest::workArea() {
    TMainForm& form = fixture_->Open();
    QCOMPARE(form.TransLable->text(), QStringLiteral("Transmited Content"));
    // The space at the end belongs to the caption; the comparison is exact.
    QCOMPARE(form.ReceiveLable->text(), QStringLiteral("Received Content "));
    QCOMPARE(form.TransLable->parentWidget(), form.TrReLables);
    QCOMPARE(form.TrReLables->title(), QString());
    for (pane::TextPane* pane : {form.Trans, form.Receive}) {
        QCOMPARE(pane->parentWidget(), form.ClientArea());
        QCOMPARE(pane->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }
    // Only Receive wraps its lines. Trans keeps long lines whole, and its scroll bar as needed
    // makes them reachable.
    QVERIFY(!form.Trans->WordWrap());
    QVERIFY(form.Receive->WordWrap());

    // A pane takes the focus from a click; typing there changes nothing in it.
    QTest::mouseClick(form.Receive->viewport(), Qt::LeftButton);
    // The click went to the viewport, the child that takes mouse input in a scroll area, yet the
    // focus must be reported on the pane itself.
    QCOMPARE(QApplication::focusWidget(), form.Receive);
}

void MainWindowTest::menu() {
    TMainForm& form = fixture_->Open();
    const QList<QAction*> menus = form.MainMenu1->actions();
    // The two menus come first; the additions' menus follow them.
    QVERIFY(menus.size() >= 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("SaveData"));
    QCOMPARE(menus[1]->text(), QStringLiteral("ClearDisplay"));
    QCOMPARE(menus[0]->menu(), form.SaveData);
    QCOMPARE(menus[1]->menu(), form.ClearDisplay);

    // Compares the complete action list, so a reordered entry, an extra one or a separator fails
    // the test too.
    QCOMPARE(form.SaveData->actions(),
             (QList<QAction*>{form.SaveReceivedData, form.SaveReceiveSelect1}));
    QCOMPARE(form.SaveReceivedData->text(), QStringLiteral("Save Received Data"));
    QCOMPARE(form.SaveReceiveSelect1->text(), QStringLiteral("Save Receive Select"));
    QVERIFY(form.SaveReceivedData->shortcut().isEmpty());
    QVERIFY(form.SaveReceiveSelect1->shortcut().isEmpty());

    QCOMPARE(form.ClearDisplay->actions(),
             (QList<QAction*>{form.ClearTransmitDisplay, form.ClearReceiveDisplay,
                              form.ClearCommandHistory, form.ClearAll}));
    const QList<std::tuple<QAction*, QString, QString>> entries = {
        {form.ClearTransmitDisplay, "Clear Transmit Display", "Ctrl+T"},
        {form.ClearReceiveDisplay, "Clear Receive Display", "Ctrl+R"},
        {form.ClearCommandHistory, "Clear Command History", "Ctrl+H"},
        {form.ClearAll, "Clear All", "Ctrl+A"}};
    for (const auto& [action, caption, shortcut] : entries) {
        QCOMPARE(action->text(), caption);
        // The portable form reads "Ctrl+T" on every platform and in every language, whereas the
        // native form may differ.
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
        QVERIFY(action->isEnabled());
        QVERIFY(action->isVisible());
        QVERIFY(!action->isCheckable());
        // Bold is expected for ClearAll alone, the entry that is also the menu's default action;
        // for the other three the right side is false.
        QCOMPARE(action->font().bold(), action == form.ClearAll);
    }
    QCOMPARE(form.ClearDisplay->defaultAction(), form.ClearAll);
}

void MainWindowTest::saveDialogSettings() {
    TMainForm& form = fixture_->Open();
    QCOMPARE(form.SaveDialog.FileName, QStringLiteral("temp.ser"));
    // Captions and patterns alternate, separated by bars, which makes three pairs. The first pair
    // matches the extension of the suggested file name.
    QCOMPARE(form.SaveDialog.Filter,
             QStringLiteral(
                 "Serial Port Files(*.ser)|*.ser|Data Files(*.dat)|*.dat|All Files(*.*)|*.*"));
    QCOMPARE(form.SaveDialog.FilterIndex, 1);
    // The folder is compared as text, so the closing slash is required.
    QCOMPARE(form.SaveDialog.InitialDir, fixture_->Folder() + QLatin1Char('/'));
}

// The command box gets a fifth of the client height, rounded down: 431 / 5 and 434 / 5 both give
// 86, 435 / 5 gives 87, and 777 / 5 gives 155. The odd widths 641 and 1001 test how the two panes
// share a width that cannot be halved.
void MainWindowTest::layout_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("commandHeight");
    QTest::newRow("640 x 431") << 640 << 431 << 86;
    QTest::newRow("641 x 434") << 641 << 434 << 86;
    QTest::newRow("640 x 435") << 640 << 435 << 87;
    QTest::newRow("1001 x 777") << 1001 << 777 << 155;
}

// The areas are stacked without gaps: the strip of 57, the command box of c, the caption row of
// 25, then the panes with the rest. For 640 x 431, c is 86, so the panes start at 57 + 86 + 25 =
// 168 and are 431 - 168 = 263 high.
void MainWindowTest::layout() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, commandHeight);
    TMainForm& form = fixture_->Open();
    SetClientSize(form, width, height);
    const int c = commandHeight;
    QCOMPARE(form.GroupBox1->geometry(), QRect(0, 0, width, 57));
    QCOMPARE(form.Command->geometry(), QRect(0, 57, width, c));
    QCOMPARE(form.TrReLables->geometry(), QRect(0, 57 + c, width, 25));
    // Both panes are width / 2 wide, rounded down, one held to each side. At a width of 641 that
    // is 320 each: Trans covers columns 0 to 319, Receive starts at 321, and column 320 stays free
    // between them.
    QCOMPARE(form.Trans->geometry(), QRect(0, 82 + c, width / 2, height - 82 - c));
    QCOMPARE(form.Receive->geometry(),
             QRect(width - width / 2, 82 + c, width / 2, height - 82 - c));
    QCOMPARE(form.TransLable->pos(), QPoint(10, 8));
    // The caption is placed from half the width, not from the pane's left edge: at 641 it stands
    // at 330, while Receive starts at 321.
    QCOMPARE(form.ReceiveLable->pos(), QPoint(width / 2 + 10, 8));
    // The command box's list fills what its edit field leaves.
    QCOMPARE(form.Command->List()->geometry().bottom(), c - 1);
}

void MainWindowTest::minimumSize() {
    TMainForm& form = fixture_->Open();
    // Asks for far less than the minimum, so the size that results is the minimum itself.
    form.resize(100, 100);
    QCOMPARE(form.frameGeometry().size(), QSize(640, 450));
    // Both port buttons still show whole.
    QVERIFY(form.GroupBox1->width() >= 627);
    // ConfigPort is the lower of the two buttons and both end at x = 552 + 75 = 627, so its bottom
    // right corner inside the client area vouches for ReleasePort as well.
    QVERIFY(form.ClientArea()->rect().contains(
        form.ConfigPort->mapTo(form.ClientArea(), form.ConfigPort->rect().bottomRight())));
    // Above the minimum the requested size must be taken unchanged.
    form.resize(700, 500);
    QCOMPARE(form.size(), QSize(700, 500));
}

// Each walk lists where the focus lands after each Tab and ends at the control it started from, so
// it covers one full round. Disabled controls are skipped: ReleasePort is absent while the port is
// closed, and WaitingText while Wait is unticked.
void MainWindowTest::tabOrder_data() {
    QTest::addColumn<bool>("waitTicked");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QStringList>("walk");
    QTest::newRow("as started") << false << false
                                << QStringList{"Port",        "Baud",     "Parity",
                                               "DataBits",    "StopBits", "TransPrefix",
                                               "TransSuffix", "Wait",     "Trans",
                                               "Command",     "Receive",  "ConfigPort"};
    QTest::newRow("wait ticked") << true << false
                                 << QStringList{"Port",        "Baud",        "Parity",
                                                "DataBits",    "StopBits",    "TransPrefix",
                                                "TransSuffix", "WaitingText", "Wait",
                                                "Trans",       "Command",     "Receive",
                                                "ConfigPort"};
    // With the port open the port controls are disabled and ReleasePort enabled; the walk then
    // starts from ReleasePort.
    QTest::newRow("port open") << false << true
                               << QStringList{"TransPrefix", "TransSuffix", "Wait",       "Trans",
                                              "Command",     "Receive",     "ReleasePort"};
}

void MainWindowTest::tabOrder() {
    QFETCH(bool, waitTicked);
    QFETCH(bool, portOpen);
    QFETCH(QStringList, walk);
    TMainForm& form = fixture_->Open();
    form.Wait->setChecked(waitTicked);
    if (portOpen) {
        // Puts the controls into the state of an open port by hand, so no device is needed.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form.ConfigPort, form.Port, form.Baud, form.Parity, form.DataBits, form.StopBits})
            control->setEnabled(false);
        form.ReleasePort->setEnabled(true);
        // ConfigPort held the focus and has just been disabled, so the starting point must be set
        // explicitly.
        form.ReleasePort->setFocus();
    }
    // In the command box the focus sits on its inner edit field, which is reported under the box's
    // name. Other widgets go by their object names, so the names in the rows must match those.
    auto name = [&form](QWidget* widget) {
        return widget == form.Command->Edit() ? QStringLiteral("Command") : widget->objectName();
    };
    QStringList walked;
    for (int i = 0; i < walk.size(); ++i) {
        // The key goes to whichever widget has the focus now, so every step continues from where
        // the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << name(QApplication::focusWidget());
    }
    QCOMPARE(walked, walk);

    // Shift+Tab walks back.
    QStringList back;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        back << name(QApplication::focusWidget());
    }
    // The focus stands on the walk's last entry, so the first step back reaches the one before it.
    // In the "as started" row that gives Receive, Command, Trans.
    QCOMPARE(back,
             (QStringList{walk[walk.size() - 2], walk[walk.size() - 3], walk[walk.size() - 4]}));
}

void MainWindowTest::shortcutsWinWherever_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    const QStringList places = {"Command", "TransPrefix", "TransSuffix", "WaitingText", "Trans",
                                "Receive", "Port",        "ConfigPort",  "Wait"};
    const QList<std::pair<const char*, Qt::Key>> keys = {
        {"T", Qt::Key_T}, {"R", Qt::Key_R}, {"H", Qt::Key_H}, {"A", Qt::Key_A}};
    // Crosses the 9 places with the 4 keys, giving 36 rows, each run on a new form.
    for (const QString& place : places)
        for (const auto& [letter, key] : keys)
            QTest::addRow("Ctrl+%s in %s", letter, qPrintable(place)) << place << int(key);
}

void MainWindowTest::shortcutsWinWherever() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    TMainForm& form = fixture_->Open();
    form.Wait->setChecked(true);  // so that WaitingText can take the focus
    // findChild looks the widget up by object name; the command box is the exception because its
    // inner edit field takes the keys.
    QWidget* target = focus == "Command" ? form.Command->Edit() : form.findChild<QWidget*>(focus);
    QVERIFY(target);
    // Null for the panes, the Port box, the button and the check box. Those rows check only which
    // command fired.
    auto* edit = qobject_cast<QLineEdit*>(target);
    if (edit) {
        // Gives the keys something to act on: with the cursor after the fourth character, a
        // deletion to the left or a select-all would show.
        edit->setText(QStringLiteral("text"));
        edit->setCursorPosition(4);
    }
    target->setFocus();
    // Makes sure the focus really arrived, since a disabled or hidden widget would not take it and
    // the key would prove nothing.
    QCOMPARE(QApplication::focusWidget(), target);

    QAction* expected = key == Qt::Key_T   ? form.ClearTransmitDisplay
                        : key == Qt::Key_R ? form.ClearReceiveDisplay
                        : key == Qt::Key_H ? form.ClearCommandHistory
                                           : form.ClearAll;
    const QList<QAction*> actions = {form.ClearTransmitDisplay, form.ClearReceiveDisplay,
                                     form.ClearCommandHistory, form.ClearAll};
    // Signal spies cannot be copied or moved, so the vector holds pointers to them. They must be
    // connected before the key is sent.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* action : actions)
        spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
    QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
    // The spies stand in the order of the actions, so one index serves both. The expected command
    // must fire exactly once and the other three not at all.
    for (int i = 0; i < actions.size(); ++i)
        QCOMPARE(spies[i]->size(), actions[i] == expected ? 1 : 0);

    // The edit field never saw the key: Ctrl+A selected nothing, Ctrl+H deleted nothing. In the
    // command box those two empty the command text, as their commands do.
    if (edit) {
        const bool emptiesCommand = focus == "Command" && (key == Qt::Key_H || key == Qt::Key_A);
        QCOMPARE(edit->text(), emptiesCommand ? QString() : QStringLiteral("text"));
        QVERIFY(!edit->hasSelectedText());
    }
}

// A dialog's field (the save dialog's file name, say) keeps Ctrl+A for selecting its text.
void MainWindowTest::otherWindowsKeepTheirKeys() {
    TMainForm& form = fixture_->Open();
    QSignalSpy clearAll(form.ClearAll, &QAction::triggered);
    QLineEdit field;
    field.setText(QStringLiteral("temp.ser"));
    field.show();
    field.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&field));
    // Clears any selection the field got on being shown, so that the selection found below can
    // come only from Ctrl+A.
    field.setCursorPosition(0);
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field.selectedText(), QStringLiteral("temp.ser"));
    QCOMPARE(clearAll.size(), 0);
}

void MainWindowTest::enterInFieldsGoesToCommand_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("TransPrefix, Enter") << "TransPrefix" << int(Qt::Key_Return);
    QTest::newRow("TransSuffix, Enter") << "TransSuffix" << int(Qt::Key_Return);
    QTest::newRow("WaitingText, Enter") << "WaitingText" << int(Qt::Key_Return);
    QTest::newRow("WaitingText, keypad Enter") << "WaitingText" << int(Qt::Key_Enter);
}

void MainWindowTest::enterInFieldsGoesToCommand() {
    QFETCH(QString, field);
    QFETCH(int, key);
    TMainForm& form = fixture_->Open();
    // WaitingText is enabled only while Wait is ticked and could not take the focus otherwise.
    form.Wait->setChecked(true);
    auto* edit = form.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setFocus();
    edit->setText(QStringLiteral("ab"));
    QSignalSpy returnPressed(edit, &QLineEdit::returnPressed);
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    QCOMPARE(edit->text(), QStringLiteral("ab"));
    // The key moved the focus without reaching the edit field's own handling, which would have
    // emitted this signal.
    QCOMPARE(returnPressed.size(), 0);
    // Enter in these fields only moves the focus: the prompt is still there and no entry was added
    // to the history.
    QCOMPARE(form.Command->Text(), QStringLiteral("Please input command here!"));
    QCOMPARE(form.Command->ItemCount(), 0);

    // Every other character passes through, control characters included.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("x!"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    // "ab" becomes "abx!" by typing, and Backspace takes the last character off again.
    QCOMPARE(edit->text(), QStringLiteral("abx"));
    QCOMPARE(QApplication::focusWidget(), edit);
}

void MainWindowTest::waitEnablesReplyField() {
    TMainForm& form = fixture_->Open();
    QCOMPARE(form.WaitingText->text(), QStringLiteral("]"));
    form.Wait->setFocus();
    // Space toggles a focused check box, so this covers the keyboard, and the click below covers
    // the mouse.
    QTest::keyClick(form.Wait, Qt::Key_Space);
    QVERIFY(form.Wait->isChecked());
    QVERIFY(form.WaitingText->isEnabled());
    form.WaitingText->setText(QStringLiteral("OK>"));
    // Clicks near the left end, where the box itself is drawn, instead of at the widget's centre,
    // the default position.
    QTest::mouseClick(form.Wait, Qt::LeftButton, {}, QPoint(8, form.Wait->height() / 2));
    QVERIFY(!form.Wait->isChecked());
    QVERIFY(!form.WaitingText->isEnabled());
    // Disabling the field must leave its text alone, so that the same reply is there when Wait is
    // ticked again.
    QCOMPARE(form.WaitingText->text(), QStringLiteral("OK>"));
    // A change by the program counts as well.
    form.Wait->setChecked(true);
    QVERIFY(form.WaitingText->isEnabled());
    QCOMPARE(form.WaitingText->text(), QStringLiteral("OK>"));
}

// The command box's own handling of the arrow and page keys moves through its list.
void MainWindowTest::commandHistoryKeys() {
    TMainForm& form = fixture_->Open();
    // The entries take indexes 0 to 2 in this order, and the key steps below rely on it.
    for (const char* command : {"AT", "ATI", "AT+GMR"})
        form.Command->AddItem(QLatin1String(command));
    form.Command->setFocus();
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    // Nothing is selected yet, so the first Down takes the first entry, replacing the prompt in
    // the edit field.
    QTest::keyClick(form.Command->Edit(), Qt::Key_Down);
    QCOMPARE(form.Command->Text(), QStringLiteral("AT"));
    // All three entries fit in one page, so PageDown goes from the first to the last; Up then
    // steps from index 2 to index 1.
    QTest::keyClick(form.Command->Edit(), Qt::Key_PageDown);
    QCOMPARE(form.Command->Text(), QStringLiteral("AT+GMR"));
    QTest::keyClick(form.Command->Edit(), Qt::Key_Up);
    QCOMPARE(form.Command->Text(), QStringLiteral("ATI"));
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
}

// Supplies a main() with a QApplication, which widgets need. The include after it brings in the
// meta-object code, required because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
