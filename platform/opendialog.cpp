/*
 * Runs the open dialog through an installed presenter or else a QFileDialog, with the TOpenDialog
 * object carrying the settings in and the chosen path out, so each run starts from the last
 * choice.
 */
#include "platform/opendialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {
namespace {

OpenDialogPresenter& OpenPresenter() {
    static OpenDialogPresenter presenter;
    return presenter;
}

bool ExecuteQtOpenDialog(TOpenDialog& dialog, QWidget* parent) {
    QFileDialog fileDialog(parent, dialog.Caption);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setFileMode(QFileDialog::ExistingFile);
    fileDialog.setOption(QFileDialog::DontUseNativeDialog);
    fileDialog.setNameFilters(dialog.NameFilters);
    const QFileInfo last(dialog.FileName);
    // With FileName "/data/a.txt" the dialog opens in /data with a.txt selected; an empty or
    // relative name falls back to InitialDir.
    fileDialog.setDirectory(last.isAbsolute() ? last.absolutePath() : dialog.InitialDir);
    if (!dialog.FileName.isEmpty())
        fileDialog.selectFile(last.fileName());
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return false;
    dialog.FileName = fileDialog.selectedFiles().constFirst();
    return true;
}

}  // namespace

bool TOpenDialog::Execute(QWidget* parent) {
    // A presenter gets no parent and must set FileName itself.
    return OpenPresenter() ? OpenPresenter()(*this) : ExecuteQtOpenDialog(*this, parent);
}

OpenDialogPresenter SetOpenDialogPresenter(OpenDialogPresenter presenter) {
    return std::exchange(OpenPresenter(), std::move(presenter));
}

}  // namespace platform
