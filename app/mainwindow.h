#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/commandline.h"
#include "pane/arrivaltimes.h"
#include "pane/textpane.h"
#include "platform/opendialog.h"
#include "platform/panefont.h"
#include "platform/savedialog.h"
#include "serial/devices.h"
#include "serial/link.h"
#include "session/portsession.h"
#include "session/statusboard.h"
#include "text/replyending.h"

class CommandListRunner;
class ListPort;
class ModemLamps;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class Recorder;
class FindWindow;
class TFileReadThread;
class TFileWriteThread;
struct ReadTime;

namespace pane {
class Gutter;
}
namespace platform {
class IniFile;
class TSimpleComboBox;
}  // namespace platform

// The one main window: the settings strip, the command box with its history, the two panes, the
// menus and the save dialog. Its code is split by concern over the files of app/: the window and
// its lifecycle (mainwindow.cpp), the port (port.cpp), commands (commands.cpp), the view menu
// (view.cpp), arrival times (timing.cpp), saving (capture.cpp), recording and command lists.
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
    // The port's devices: which device each port name opens.
    QMenu* PortDevices;
    QAction* AssignPortDevices;
    // The line beyond the strip's settings (a rate of its own, flow control, DTR and RTS, RS-485).
    QAction* LineSettings = nullptr;
    void LineSettingsClick();

    // The view menu, after the two menus of the window (app/view.cpp).
    QMenu* ViewMenu = nullptr;
    QAction* HexReceiveView = nullptr;
    QAction* HexTransmitView = nullptr;
    QAction* FindReceivedText = nullptr;
    QAction* CopySelectionAction = nullptr;
    QAction* ChoosePaneFont = nullptr;
    QAction* ZoomIn = nullptr;
    QAction* ZoomOut = nullptr;
    QAction* ZoomReset = nullptr;
    // The encoding of the port name's text, both panes' and what is sent ([line COMn] Encoding):
    // one choice of the menu for each encoding.
    QMenu* TextEncodingMenu = nullptr;
    QList<QAction*> EncodingChoices;
    encoding::Encoding TextEncoding() const { return textEncoding_; }
    void ShowPortEncoding();
    void ChooseEncoding(encoding::Encoding chosen);
    // ANSI colours in both panes, the last entry of the menu (app/view.cpp).
    QAction* AnsiColoursView = nullptr;
    void FindReceivedTextClick();
    void CopyLastSelection();
    void LoadViewSettings();
    void SaveViewSettings();
    FindWindow* Finder() const { return findWindow_; }

    platform::TSaveDialog SaveDialog;

    // The status label of the caption strip, right of "Received Content", and what it shows.
    QLabel* StatusLabel = nullptr;
    // Shows the status board in the label, fitted to the room that the strip leaves it; the label
    // follows each change of the board, and the room it is given.
    void ShowStatus();

    // For this run only, from the command line: the device that the port name selected at start
    // opens instead of its mapping; the settings file is not changed. Opens the port at once.
    void OpenCommandLineDevice(const QString& device);
    // The device a port name opens: the command line's for its port, else the settings file's.
    QString DeviceOfPort(const QString& portName) const;
    // For this run only, from the command line: the line's options over every port's own.
    LineOptions CommandLineLine;

    // Command lists, run from a menu of their own, and the history saved as one.
    QMenu* CommandList = nullptr;
    QAction* RunCommandList = nullptr;
    QAction* StopCommandList = nullptr;
    QAction* SaveCommandHistory = nullptr;
    platform::TOpenDialog CommandListOpenDialog;
    platform::TSaveDialog CommandListSaveDialog;
    void RunCommandListClick();
    void StopCommandListClick();
    void SaveCommandHistoryClick();
    // The open port's line, in a menu of its own after "CommandList" (app/linemenu.cpp), and the
    // lamps of its input lines at the end of the caption strip.
    QMenu* LineMenu = nullptr;
    QAction* LineDtr = nullptr;
    QAction* LineRts = nullptr;
    QAction* PulseDtr = nullptr;
    QAction* PulseRts = nullptr;
    QAction* ResetDevice = nullptr;
    QAction* SendLineBreak = nullptr;
    ModemLamps* Lamps = nullptr;
    // Arrival times in a gutter of each pane (app/timing.cpp) and the recording of what arrives
    // into a file (app/recording.cpp).
    QMenu* ViewOptions = nullptr;
    QAction* ShowArrivalTimes = nullptr;
    QList<QAction*> TimeFormats;  // in the order of pane::TimeFormat
    QAction* RecordReceivedData = nullptr;
    pane::Gutter* ReceiveGutter = nullptr;
    pane::Gutter* TransGutter = nullptr;
    pane::TimeFormat ArrivalTimeFormat = pane::TimeFormat::TimeOfDay;

private:
    std::unique_ptr<PortLink::Host> MakeLinkHost();
    const std::unique_ptr<PortLink::Host> linkHost_;  // before the session that tells it

public:
    // The session at the port: the link's life, the status board, the recording, the send-time
    // log, the reply times and a running command list.
    PortSession Session;
    platform::TSaveDialog RecordDialog;
    void ArrivalTimesClick();
    void TimeFormatClick(pane::TimeFormat format);
    void RecordReceivedDataClick();
    void StopRecording();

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
    void AssignPortDevicesClick();

    // Operations.
    // The bytes a typed text stands for, in the port's encoding, its escapes decoded.
    QByteArray DecodeEscapes(const QString& text) const;
    void ArrangeControls();
    void LoadSettings();
    void WriteDefaultSettings();
    void SaveSettings();
    void CapturePortSettings();
    void OpenPort();
    void ClosePort();
    void AppendReceived(const QByteArray& batch, const std::vector<ReadTime>& reads);
    // Shows the box of the link's failure once the event loop next runs (see port.cpp).
    void ReportLinkFailure(const QString& text);

    // The client area: everything below the menu bar.
    QWidget* ClientArea() const { return clientArea_; }

    // State.
    bool ReplyReceived = false;  // true while no reply is outstanding
    int PortHandle = INVALID_HANDLE_VALUE;
    std::unique_ptr<TFileWriteThread> WriteThread;
    std::unique_ptr<TFileReadThread> ReadThread;
    std::unique_ptr<platform::IniFile> IniFile;

    // The one way a command goes out, typed, from a list or polled: added to the history (but a
    // poll's repeats), composed with the prefix and suffix, echoed and sent. Returns the bytes
    // composed.
    QByteArray SendCommandText(const QString& command, bool awaitsReply, bool toHistory = true);
    // Echoes a composed command in the transmit pane and hands it to the transmitter; when its
    // last byte is written, the echo gets the time, and a recording the command.
    void EchoAndSend(const QByteArray& composed, bool awaitsReply);
    // Without an open port a command is refused with the box that says so.
    bool RefusedUnconfigured();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildSettingsStrip();
    void BuildWorkArea();
    void BuildMenu();
    void BuildCommandListMenu();
    void BuildLineMenu();
    void ShowLine();
    int PlaceLamps();
    void BuildTabOrder();
    void BuildViewMenu();
    void BuildPlotMenu();  // app/plotmenu.cpp
    void BuildAnsiColours();
    void ApplyPaneFont();
    void KeepOuterMinimumSize();
    void KeepOuterDesignSize();
    // The handler as a slot that runs it through the error box's wrapper.
    std::function<void()> Handler(void (TMainForm::*handler)());
    QList<QWidget*> PortControls() const;
    void ShowPortDevice();
    QString CommandLinePort;
    QString CommandLineDevice;
    void HandKeyDownToCommand(int key);
    void HandCharacterToCommand(char32_t character);
    void SaveReceived(pane::TextPane::Offset begin, pane::TextPane::Offset end,
                      bool everyByte = false);
    void BuildArrivalTimes();
    void LoadArrivalTimesSettings();
    void BuildHistory();  // app/history.cpp
    void LoadHistorySettings();
    void ShowGutters();
    QString ReceiveTimeLabel(pane::TextPane::Offset line) const;
    QString TransTimeLabel(pane::TextPane::Offset line) const;
    void CommandWritten(pane::TextPane::Offset echoLine, int transClearings, bool awaitsReply,
                        const QByteArray& command, std::int64_t at);
    void ReplyArrived(std::uint64_t endPosition);
    void RecordingFailed(const QString& reason);
    void ShowRecordingStatus();

    QWidget* clientArea_;
    std::unique_ptr<ListPort> listPort_;  // what the list runner sends through
    FindWindow* findWindow_ = nullptr;
    pane::TextPane* lastSelected_ = nullptr;
    QString paneFontFamily_ = platform::kPaneFontFamily;
    int paneFontPixels_ = platform::kPaneFontPixels;
    int paneZoom_ = 0;
    encoding::Encoding textEncoding_ = encoding::Encoding::Gb18030;
    bool viewSettingsLoaded_ = false;
    bool designSizePending_ = true;  // until the frame of a window manager is first known
    int transClearings_ = 0;         // so that a late report never stamps a line of an emptied pane
    QTimer* recordingStatusTimer_ = nullptr;
    int portReleases_ = 0;             // ClosePort's calls, so that a late failure box is dropped
    bool linkFailureShowing_ = false;  // the box of a link's failure is up
};

// The one main window, valid from the start of its construction.
extern TMainForm* MainForm;
