#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <functional>

#include "app/devicedialog.h"
#include "app/linedialog.h"
#include "app/statusline.h"
#include "pane/textpane.h"
#include "platform/align.h"
#include "platform/buttons.h"
#include "platform/compactcombo.h"
#include "platform/handler.h"
#include "platform/inifile.h"
#include "platform/keys.h"
#include "platform/simplecombo.h"
#include "platform/smiley.h"
#include "serial/workers.h"
#include "session/devicefollow.h"
#include "session/listrunner.h"
#include "session/recorder.h"
#include "settings/paths.h"

TMainForm* MainForm = nullptr;

namespace {

// The outer size of the window: where it opens and how small it may get.
constexpr QRect kDesignFrame(182, 54, 648, 477);
constexpr QSize kMinimumFrame(640, 450);

// The window's font: 11 pixels high, as the design's pixel positions expect.
QFont WindowFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// The client area runs the alignment of its children and then the window's resize handler
// whenever it changes size.
class ClientWidget : public QWidget {
public:
    explicit ClientWidget(std::function<void()> onResize) : onResize_(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        platform::AlignChildren(this);
        onResize_();
    }

private:
    std::function<void()> onResize_;
};

QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->adjustSize();
    label->move(left, top);
    return label;
}

QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, QRect geometry) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setMaxVisibleItems(8);
    box->setGeometry(geometry);
    platform::UseCompactLayout(box);
    return box;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(INT_MAX);
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, QRect geometry) {
    auto* button = new QPushButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(caption));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      linkHost_(MakeLinkHost()),
      Session({PortHandle, WriteThread, ReadThread}, *linkHost_,
              [this](std::uint64_t begin, std::uint64_t end) {
                  return Receive->TextSlice(begin, end);
              }) {
    MainForm = this;
    setWindowTitle(TitleWithProfile(QStringLiteral("Control Through Serial Port")));
    setWindowIcon(platform::SmileyIcon());
    setFont(WindowFont());
    clientArea_ = new ClientWidget([this] {
        FormResize();
        ShowStatus();
    });
    setCentralWidget(clientArea_);

    BuildSettingsStrip();
    BuildWorkArea();
    BuildMenu();
    BuildViewMenu();
    BuildTabOrder();
    BuildPlotMenu();
    BuildAnsiColours();
    // For a window, move() places the outer frame; the size is made outer once the frame is known.
    resize(kDesignFrame.size());
    move(kDesignFrame.topLeft());
    KeepOuterMinimumSize();
    ConfigPort->setFocus();

    PortHandle = INVALID_HANDLE_VALUE;

    // A failure inside FormCreate is shown and ends it; the window still opens. Whatever failed,
    // no reply is outstanding at start and the layout is made, so the first Enter never asks
    // about a reply to a command that was never sent.
    if (!platform::RunHandler([this] { FormCreate(); })) {
        ArrangeControls();
        ReplyReceived = true;
    }
}

TMainForm::~TMainForm() {
    // Workers never outlive the window they hand their bytes to.
    ClosePort();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::BuildSettingsStrip() {
    GroupBox1 = new QGroupBox(clientArea_);
    GroupBox1->setGeometry(0, 0, 640, 57);
    platform::SetAlign(GroupBox1, platform::Align::Top);

    Label1 = MakeLabel(GroupBox1, QStringLiteral("Port"), 8, 8);
    Label2 = MakeLabel(GroupBox1, QStringLiteral("Baud"), 72, 8);
    Label3 = MakeLabel(GroupBox1, QStringLiteral("Parity"), 136, 8);
    Label4 = MakeLabel(GroupBox1, QStringLiteral("DataBits"), 200, 8);
    Label5 = MakeLabel(GroupBox1, QStringLiteral("StopBits"), 248, 8);
    Label6 = MakeLabel(GroupBox1, QStringLiteral("TransPrefix"), 296, 8);
    Label7 = MakeLabel(GroupBox1, QStringLiteral("TransSuffix"), 360, 8);

    Port = MakeList(GroupBox1, "Port", {"COM1", "COM2", "COM3", "COM4"}, {8, 26, 60, 21});
    Baud = MakeList(GroupBox1, "Baud",
                    {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                     "56000", "57600", "115200", "128000", "256000"},
                    {72, 26, 60, 21});
    Parity =
        MakeList(GroupBox1, "Parity", {"None", "Odd", "Even", "Mark", "Space"}, {136, 26, 60, 21});
    DataBits = MakeList(GroupBox1, "DataBits", {"4", "5", "6", "7", "8"}, {200, 26, 40, 21});
    StopBits = MakeList(GroupBox1, "StopBits", {"1", "1.5", "2"}, {248, 26, 40, 21});

    ConfigPort = MakeButton(GroupBox1, "ConfigPort", {552, 32, 75, 20});
    ReleasePort = MakeButton(GroupBox1, "ReleasePort", {552, 10, 75, 20});
    ReleasePort->setEnabled(false);
    connect(ConfigPort, &QPushButton::clicked, this, Handler(&TMainForm::ConfigPortClick));
    connect(ReleasePort, &QPushButton::clicked, this, Handler(&TMainForm::ReleasePortClick));
    platform::ClickOnEnter(ConfigPort);
    platform::ClickOnEnter(ReleasePort);
    // A release leaves the focus on the button that opens the port again, never in an edit field
    // where the next keys would silently change a setting.
    platform::PassFocusWhenDisabled(ReleasePort, ConfigPort);
    // The tooltip names the device that the selected port opens.
    connect(Port, &QComboBox::currentIndexChanged, this, [this] { ShowPortDevice(); });

    TransPrefix = MakeEdit(GroupBox1, "TransPrefix", {296, 26, 57, 21});
    TransSuffix = MakeEdit(GroupBox1, "TransSuffix", {360, 26, 57, 21});
    WaitingText = MakeEdit(GroupBox1, "WaitingText", {424, 26, 89, 21});
    WaitingText->setEnabled(false);
    for (QLineEdit* edit : {TransPrefix, TransSuffix, WaitingText})
        platform::SplitKeys(edit, {}, [this](char32_t& key) {
            platform::RunHandler([&] { TransPrefixKeyPress(key); });
        });

    Wait = new QCheckBox(QStringLiteral("Wait for replay"), GroupBox1);
    Wait->setObjectName(QStringLiteral("Wait"));
    Wait->setGeometry(424, 8, 97, 17);
    // Fires on every change of the tick, by the user or by the program.
    connect(Wait, &QCheckBox::toggled, this, Handler(&TMainForm::WaitClick));
}

void TMainForm::BuildWorkArea() {
    TrReLables = new QGroupBox(clientArea_);
    TrReLables->setObjectName(QStringLiteral("TrReLables"));
    TrReLables->setGeometry(55, 288, 514, 25);
    TransLable = MakeLabel(TrReLables, QStringLiteral("Transmited Content"), 72, 8);
    ReceiveLable = MakeLabel(TrReLables, QStringLiteral("Received Content "), 400, 8);
    StatusLabel = new QLabel(TrReLables);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->hide();
    connect(&Session.Status, &StatusBoard::Changed, this, &TMainForm::ShowStatus);

    Trans = new pane::TextPane(clientArea_);
    Trans->setObjectName(QStringLiteral("Trans"));
    Trans->setGeometry(136, 332, 73, 81);
    Trans->SetWordWrap(false);

    Command = new platform::TSimpleComboBox(clientArea_);
    Command->setObjectName(QStringLiteral("Command"));
    Command->setGeometry(80, 80, 401, 155);
    Command->SetText(QStringLiteral("Please input command here!"));

    Receive = new pane::TextPane(clientArea_);
    Receive->setObjectName(QStringLiteral("Receive"));
    Receive->setGeometry(272, 336, 89, 81);
    Receive->SetWordWrap(true);

    platform::SplitKeys(Command->Edit(),
                        [this](int& key) { platform::RunHandler([&] { CommandKeyDown(key); }); },
                        {});
    for (pane::TextPane* pane : {Trans, Receive})
        platform::SplitKeys(
            pane, [this](int& key) { platform::RunHandler([&] { ReceiveKeyDown(key); }); },
            [this](char32_t& key) { platform::RunHandler([&] { ReceiveKeyPress(key); }); });
    // Each batch the receive pane stores goes to the user's reply watch, then to a running list's.
    connect(Receive, &pane::TextPane::Appended, this, [this](const QByteArray& appended) {
        platform::RunHandler([&] { ReceiveChange(appended); });
        if (Session.ListRunner)
            Session.ListRunner->Received(appended);
    });
    connect(Receive, &pane::TextPane::Cleared, this, [this] {
        platform::RunHandler([this] { ReceiveChange(QByteArray()); });
        if (Session.ListRunner)
            Session.ListRunner->Cleared();
    });
}

void TMainForm::BuildMenu() {
    MainMenu1 = menuBar();
    SaveData = MainMenu1->addMenu(QStringLiteral("SaveData"));
    SaveReceivedData = SaveData->addAction(QStringLiteral("Save Received Data"));
    SaveReceiveSelect1 = SaveData->addAction(QStringLiteral("Save Receive Select"));
    RecordReceivedData = SaveData->addAction(QStringLiteral("Record Received Data"));
    RecordReceivedData->setCheckable(true);

    ClearDisplay = MainMenu1->addMenu(QStringLiteral("ClearDisplay"));
    ClearTransmitDisplay = ClearDisplay->addAction(QStringLiteral("Clear Transmit Display"));
    ClearTransmitDisplay->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    ClearReceiveDisplay = ClearDisplay->addAction(QStringLiteral("Clear Receive Display"));
    ClearReceiveDisplay->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    ClearCommandHistory = ClearDisplay->addAction(QStringLiteral("Clear Command History"));
    ClearCommandHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ClearAll = ClearDisplay->addAction(QStringLiteral("Clear All"));
    ClearAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    ClearDisplay->setDefaultAction(ClearAll);
    ViewOptions = MainMenu1->addMenu(QStringLiteral("ViewOptions"));
    BuildArrivalTimes();
    BuildHistory();
    connect(SaveReceivedData, &QAction::triggered, this,
            Handler(&TMainForm::SaveReceivedDataClick));
    connect(SaveReceiveSelect1, &QAction::triggered, this,
            Handler(&TMainForm::SaveReceiveSelect1Click));
    connect(RecordReceivedData, &QAction::triggered, this,
            Handler(&TMainForm::RecordReceivedDataClick));
    recordingStatusTimer_ = new QTimer(this);
    recordingStatusTimer_->setInterval(1000);
    connect(recordingStatusTimer_, &QTimer::timeout, this, [this] { ShowRecordingStatus(); });
    connect(ClearTransmitDisplay, &QAction::triggered, this,
            Handler(&TMainForm::ClearTransmitDisplayClick));
    connect(ClearReceiveDisplay, &QAction::triggered, this,
            Handler(&TMainForm::ClearReceiveDisplayClick));
    connect(ClearCommandHistory, &QAction::triggered, this,
            Handler(&TMainForm::ClearCommandHistoryClick));
    connect(ClearAll, &QAction::triggered, this, Handler(&TMainForm::ClearAllClick));

    PortDevices = MainMenu1->addMenu(QStringLiteral("PortDevices"));
    AssignPortDevices = PortDevices->addAction(QStringLiteral("Assign Port Devices"));
    connect(AssignPortDevices, &QAction::triggered, this,
            Handler(&TMainForm::AssignPortDevicesClick));
    LineSettings = PortDevices->addAction(QStringLiteral("Line Settings..."));
    connect(LineSettings, &QAction::triggered, this, Handler(&TMainForm::LineSettingsClick));
    QFont bold = ClearAll->font();
    bold.setBold(true);
    ClearAll->setFont(bold);

    platform::GiveShortcutsPriority(
        this, {ClearTransmitDisplay->shortcut(), ClearReceiveDisplay->shortcut(),
               ClearCommandHistory->shortcut(), ClearAll->shortcut()});
    BuildCommandListMenu();
    BuildLineMenu();
}

std::function<void()> TMainForm::Handler(void (TMainForm::*handler)()) {
    return [this, handler] { platform::RunHandler([this, handler] { (this->*handler)(); }); };
}

void TMainForm::BuildTabOrder() {
    QWidget* const order[] = {
        ConfigPort,  Port,        Baud, Parity, DataBits,        StopBits, ReleasePort, TransPrefix,
        TransSuffix, WaitingText, Wait, Trans,  Command->Edit(), Receive,  ConfigPort};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// The minimum is an outer size; the frame that a window manager adds is known only once the
// window is shown, and is taken off the minimum of the window's own size then.
void TMainForm::KeepOuterMinimumSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    setMinimumSize((kMinimumFrame - frame).expandedTo(QSize(0, 0)));
}

// The opening size is an outer size too: when a window manager first reports the frame, the
// window's own size gives up as much as the frame takes, once; later resizes are the user's.
void TMainForm::KeepOuterDesignSize() {
    if (!designSizePending_ || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isNull())
        return;
    designSizePending_ = false;
    resize((kDesignFrame.size() - frame).expandedTo(minimumSize()));
    move(kDesignFrame.topLeft());
}

bool TMainForm::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Move ||
        event->type() == QEvent::Resize) {
        KeepOuterMinimumSize();
        KeepOuterDesignSize();
    }
    return handled;
}

void TMainForm::FormCreate() {
    SaveDialog.FileName = QStringLiteral("temp.ser");
    SaveDialog.Filter =
        QStringLiteral("Serial Port Files(*.ser)|*.ser|Data Files(*.dat)|*.dat|All Files(*.*)|*.*");
    SaveDialog.FilterIndex = 1;
    SaveDialog.InitialDir = SaveDialogFolder();
    IniFile = std::make_unique<platform::IniFile>(SettingsPath());
    // A settings file that is no regular file, or too large to be one, is reported once; the
    // window runs on its defaults and leaves that file alone.
    if (const QString refusal = IniFile->Refusal(); !refusal.isEmpty()) {
        IniFile->LeaveAlone();
        platform::ShowException(platform::EIniFileException(
            QStringLiteral("The settings file %1 %2: comterm starts with its default settings and "
                           "does not save them")
                .arg(IniFile->FileName(), refusal)));
    } else if (!QFileInfo(IniFile->FileName()).isFile()) {
        WriteDefaultSettings();
    }
    LoadSettings();
    LoadArrivalTimesSettings();
    LoadViewSettings();
    LoadHistorySettings();
    ArrangeControls();
    ReplyReceived = true;
}

void TMainForm::FormResize() {
    ArrangeControls();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainForm::FormClose() {
    // A box about the settings file must not let a list go on while the window closes.
    if (Session.ListRunner)
        Session.ListRunner->Stop();
    // A settings file that cannot be written is reported once, and the close goes on, so that the
    // window stays closable and the port is released.
    if (IniFile)
        platform::RunHandler([this] { SaveSettings(); });
    IniFile.reset();
    ClosePort();
    StopRecording();
}

void TMainForm::ArrangeControls() {
    using platform::Align;
    platform::SetAlign(Command, Align::Top);
    platform::SetAlign(TrReLables, Align::Top);
    platform::SetAlign(Receive, Align::Right);
    platform::SetAlign(Trans, Align::Left);
    platform::SetHeight(Command, clientArea_->height() / 5);
    TransLable->move(10, TransLable->y());
    ReceiveLable->move(clientArea_->width() / 2 + 10, ReceiveLable->y());
    platform::SetWidth(Receive, clientArea_->width() / 2);
    platform::SetWidth(Trans, clientArea_->width() / 2);
}

// Enter in the prefix, suffix or reply field only takes the user to the command box.
void TMainForm::TransPrefixKeyPress(char32_t& Key) {
    if (Key == U'\r') {
        Command->setFocus();
        Key = 0;
    }
}

void TMainForm::WaitClick() {
    WaitingText->setEnabled(Wait->isChecked());
}

// The device dialog; what it assigns is written to the settings file when the user confirms.
// The line beyond the strip's settings, per port name; it takes effect at the next open.
void TMainForm::LineSettingsClick() {
    LineDialog dialog(IniFile.get(), Port->currentText(), this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.Save();
}

void TMainForm::AssignPortDevicesClick() {
    DeviceDialog dialog(IniFile.get(), this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.Save();
    ShowPortDevice();
}

void TMainForm::ShowStatus() {
    if (!StatusLabel)
        return;  // a resize while the window is still being built
    const int lamps = PlaceLamps();
    if (Session.Status.IsEmpty()) {
        StatusLabel->hide();
        return;
    }
    const int left = ReceiveLable->x() + ReceiveLable->width() + 8;
    const int width = std::max(TrReLables->width() - left - 6 - lamps, 0);
    StatusLabel->setGeometry(left, ReceiveLable->y(), width, ReceiveLable->height());
    StatusLabel->setText(StatusLine(Session.Status, StatusLabel->fontMetrics(), width));
    StatusLabel->setToolTip(Session.Status.Details());
    StatusLabel->show();
}
