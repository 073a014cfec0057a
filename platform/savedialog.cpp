/*
 * Asks for the path to save to, using a TSaveDialog's fields both as the starting state and as the
 * place for the answer. Execute gives the object to the process-wide presenter if one is set;
 * otherwise it runs a Qt dialog, which writes the fields back only after an accepted choice.
 */
#include "platform/savedialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {
namespace {

SaveDialogPresenter& SavePresenter() {
    static SaveDialogPresenter presenter;
    return presenter;
}

// "Shown name|pattern|..." becomes Qt's "Shown name (pattern)" entries.
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // A last name without a pattern is dropped: "Text|*.txt|Rest" yields only "Text (*.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return filters;
}

bool ExecuteQtSaveDialog(TSaveDialog& dialog, QWidget* parent) {
    QFileDialog fileDialog(parent);
    fileDialog.setAcceptMode(QFileDialog::AcceptSave);
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setOption(QFileDialog::DontConfirmOverwrite);
    fileDialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = NameFilters(dialog.Filter);
    fileDialog.setNameFilters(filters);
    if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
        fileDialog.selectNameFilter(filters[dialog.FilterIndex - 1]);
    const QFileInfo offered(dialog.FileName);
    // The folder of an absolute FileName wins over InitialDir, so the next save starts where the
    // last one ended.
    fileDialog.setDirectory(offered.isAbsolute() ? offered.absolutePath() : dialog.InitialDir);
    fileDialog.selectFile(offered.fileName());
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return false;
    dialog.FileName = fileDialog.selectedFiles().constFirst();
    // indexOf gives -1 for an unknown filter, so the index becomes 0, which the range check above
    // skips next time.
    dialog.FilterIndex = static_cast<int>(filters.indexOf(fileDialog.selectedNameFilter())) + 1;
    return true;
}

}  // namespace

bool TSaveDialog::Execute(QWidget* parent) {
    return SavePresenter() ? SavePresenter()(*this) : ExecuteQtSaveDialog(*this, parent);
}

SaveDialogPresenter SetSaveDialogPresenter(SaveDialogPresenter presenter) {
    return std::exchange(SavePresenter(), std::move(presenter));
}

}  // namespace platform
