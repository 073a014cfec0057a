#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/statusboard.h"
#include "pane/textpane.h"
#include "platform/savedialog.h"
#include "serial/link.h"
#include "text/replyending.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class LineCodec;
class NetPortLink;
class TFileReadThread;
class TFileWriteThread;

namespace platform {
class IniFile;
class TSimpleComboBox;
}  // namespace platform

// The one main window: the settings strip, the command box with its history, the two panes, the
// menus and the save dialog. Its code is split by concern: the window and its lifecycle here,
// settings/ for the settings file, serial/ for the port.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The settings strip.
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QComboBox* Port;
    QComboBox* Baud;
    QComboBox* Parity;
    QComboBox* DataBits;
    QComboBox* StopBits;
    QPushButton* ConfigPort;
    QPushButton* ReleasePort;
    QLineEdit* TransPrefix;
    QLineEdit* TransSuffix;
    QLineEdit* WaitingText;
    QCheckBox* Wait;

    // The work area.
    QGroupBox* TrReLables;
    QLabel* TransLable;
    QLabel* ReceiveLable;
    pane::TextPane* Trans;
    platform::TSimpleComboBox* Command;
    pane::TextPane* Receive;

    // The menu.
    QMenuBar* MainMenu1;
    QMenu* SaveData;
    QAction* SaveReceivedData;
    QAction* SaveReceiveSelect1;
    QMenu* ClearDisplay;
    QAction* ClearTransmitDisplay;
    QAction* ClearReceiveDisplay;
    QAction* ClearCommandHistory;
    QAction* ClearAll;

    platform::TSaveDialog SaveDialog;

    // Beside the specified window: the status label of the caption strip, right of "Received
    // Content", and what it shows.
    QLabel* StatusLabel = nullptr;
    StatusBoard Status;
    // Shows the status board in the label, fitted to the room that the strip leaves it.
    void ShowStatus();

    // Event handlers.
    void FormCreate();
    void FormResize();
    void FormClose();
    void ConfigPortClick();
    void ReleasePortClick();
    void CommandKeyDown(int& Key);
    void ReceiveKeyDown(int& Key);
    void ReceiveKeyPress(char32_t& Key);
    void ReceiveChange(const QByteArray& appended);
    void TransPrefixKeyPress(char32_t& Key);
    void WaitClick();
    void SaveReceivedDataClick();
    void SaveReceiveSelect1Click();
    void ClearTransmitDisplayClick();
    void ClearReceiveDisplayClick();
    void ClearCommandHistoryClick();
    void ClearAllClick();

    // Operations.
    QByteArray DecodeEscapes(const QString& text);
    void ArrangeControls();
    void LoadSettings();
    void WriteDefaultSettings();
    void SaveSettings();
    void CapturePortSettings();
    void OpenPort();
    void ClosePort();
    void AppendReceived(const QByteArray& batch);
    // Starts the workers on the open port; the codec stands between them and a network port.
    void StartWorkers(std::shared_ptr<LineCodec> codec, std::function<void(const QString&)> failed);
    // The port when its device is a network address, made on first use.
    NetPortLink& NetLink();

    // The client area: everything below the menu bar.
    QWidget* ClientArea() const { return clientArea_; }

    // State.
    bool ReplyReceived = false;  // true while no reply is outstanding
    int PortHandle = INVALID_HANDLE_VALUE;
    std::unique_ptr<TFileWriteThread> WriteThread;
    std::unique_ptr<TFileReadThread> ReadThread;
    std::unique_ptr<platform::IniFile> IniFile;
    NetPortLink* NetLink_ = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildSettingsStrip();
    void BuildWorkArea();
    void BuildMenu();
    void BuildTabOrder();
    void KeepOuterMinimumSize();
    void KeepOuterDesignSize();
    // The handler as a slot that runs it through the error box's wrapper.
    std::function<void()> Handler(void (TMainForm::*handler)());
    QList<QWidget*> PortControls() const;
    void ShowPortDevice();
    void HandKeyDownToCommand(int key);
    void HandCharacterToCommand(char32_t character);
    void SaveReceived(pane::TextPane::Offset begin, pane::TextPane::Offset end);

    QWidget* clientArea_;
    bool designSizePending_ = true;  // until the frame of a window manager is first known
    // Watches what the receive pane stores for the reply ending.
    ReplyEndingMatcher ReplyEnding{[this](std::uint64_t begin, std::uint64_t end) {
        return Receive->Text().Slice(begin, end);
    }};
};

// The one main window, valid from the start of its construction.
extern TMainForm* MainForm;
