#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace platform {

// The open dialog: one object that keeps the file the user chose last and offers its folder again.
// NameFilters are Qt's "Shown name (patterns)" entries.
class TOpenDialog {
public:
    QString Caption;
    QString InitialDir;
    QString FileName;
    QStringList NameFilters;

    // Shows the dialog modally. True when the user chose an existing file: FileName then holds its
    // full path. A cancel changes nothing.
    bool Execute(QWidget* parent);
};

// Tests replace the real dialog with a scripted one; an empty presenter restores the real one.
using OpenDialogPresenter = std::function<bool(TOpenDialog& dialog)>;
OpenDialogPresenter SetOpenDialogPresenter(OpenDialogPresenter presenter);

}  // namespace platform
