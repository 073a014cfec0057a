// The entry at the end of "SaveData" that starts and stops a recording of what arrives.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include "app/mainwindow.h"
#include "platform/handler.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "session/recorder.h"
#include "settings/schema.h"

// One menu entry does both jobs, and Session.Recording, not the check mark, decides which. Each
// return between here and a successful start leaves the entry unchecked.
void TMainForm::RecordReceivedDataClick() {
    if (Session.Recording) {
        StopRecording();
        return;
    }
    RecordReceivedData->setChecked(false);  // until a recording runs
    RecordDialog.Filter = QStringLiteral(
        "Exact bytes from the line(*.ser)|*.ser|Text with each line stamped(*.txt)|*.txt|All "
        "Files(*.*)|*.*");
    RecordDialog.InitialDir =
        IniFile ? settings::Read(*IniFile, settings::kRecordingFolder, SaveDialog.InitialDir)
                : SaveDialog.InitialDir;
    RecordDialog.FilterIndex = (IniFile ? settings::Read(*IniFile, settings::kRecordingForm)
                                        : settings::kRecordingForm.fallback)
                                   .toInt();
    if (RecordDialog.FileName.isEmpty())
        RecordDialog.FileName = QStringLiteral("record.ser");
    if (!RecordDialog.Execute(this))
        return;
    const QString path = RecordDialog.FileName;
    // Only the second filter gives stamped text; the first and "All Files" both record the exact
    // bytes.
    const Recorder::Form form =
        RecordDialog.FilterIndex == 2 ? Recorder::Form::StampedText : Recorder::Form::LineBytes;
    bool append = false;
    // Only a file has an end to add to; a FIFO or a device is simply written to.
    if (QFileInfo(path).isFile()) {
        const int answer = platform::MessageBox(
            QStringLiteral("%1 already exists.\n\nYes: add the recording to its end.\nNo: "
                           "replace what it holds.\nCancel: record nothing.")
                .arg(QDir::toNativeSeparators(path)),
            QStringLiteral("Record Received Data"), platform::Buttons::YesNoCancel);
        // Any answer but Yes or No counts as Cancel, and since the file has not been opened yet,
        // it keeps what it holds.
        if (answer != platform::IDYES && answer != platform::IDNO)
            return;
        append = answer == platform::IDYES;
    }
    QString reason;
    // The callback is for a write that fails later, while a file that cannot be opened is reported
    // through the null result and reason.
    Session.Recording = Recorder::Start(
        path, form, append,
        [this](const QString& failure) { platform::RunHandler([&] { RecordingFailed(failure); }); },
        &reason);
    if (!Session.Recording) {
        platform::MessageBox(QStringLiteral("Cannot record into %1: %2").arg(path, reason),
                             QStringLiteral("Error Message"), platform::Buttons::Ok);
        return;
    }
    RecordReceivedData->setChecked(true);
    recordingStatusTimer_->start();
    ShowRecordingStatus();
    // Remembered only once the recording runs, so a cancelled or failed attempt leaves the
    // settings as they were.
    if (IniFile) {
        settings::Write(*IniFile, settings::kRecordingFolder, QFileInfo(path).absolutePath());
        // "All Files", index 3, is stored as 1 because it records the same form.
        settings::Write(*IniFile, settings::kRecordingForm,
                        QString::number(RecordDialog.FilterIndex == 2 ? 2 : 1));
        settings::Write(*IniFile, settings::kRecordingAppend,
                        append ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void TMainForm::StopRecording() {
    if (!Session.Recording)
        return;
    // Destroying the recorder writes what is still queued and closes the file, so this can take as
    // long as the disk does. The pointer is null afterwards, which makes a second call do nothing.
    Session.Recording.reset();
    RecordReceivedData->setChecked(false);
    recordingStatusTimer_->stop();
    Session.Status.Clear(QStringLiteral("record"));
}

// A write failed: the recording ends, with one box; the panes and the port go on as they were.
void TMainForm::RecordingFailed(const QString& reason) {
    // The user may have stopped the recording before the failure is handled; then there is nothing
    // left to end or report.
    if (!Session.Recording)
        return;
    // Copied, because Path() returns a reference into the recorder that StopRecording destroys.
    // Stopping comes before the box, so the menu entry and the status no longer show a recording
    // while the box waits for its answer.
    const QString path = Session.Recording->Path();
    StopRecording();
    platform::MessageBox(
        QStringLiteral("Recording into %1 stopped: %2").arg(QDir::toNativeSeparators(path), reason),
        QStringLiteral("Error Message"), platform::Buttons::Ok);
}

void TMainForm::ShowRecordingStatus() {
    if (!Session.Recording)
        return;
    // The C locale keeps the number's form the same for every user: 1536 bytes read "1.50 KiB",
    // giving "rec 1.50 KiB" as the short text.
    const QString size = QLocale::c().formattedDataSize(Session.Recording->Size());
    Session.Status.Set(QStringLiteral("record"), StatusBoard::Urgency::Activity,
                       QStringLiteral("recording into %1: %2")
                           .arg(QFileInfo(Session.Recording->Path()).fileName(), size),
                       QStringLiteral("rec %1").arg(size));
}
