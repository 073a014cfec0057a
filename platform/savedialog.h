#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

// The save dialog: one object that keeps what the user chose and offers it again. Filter is a
// list of shown names and patterns separated by "|"; FilterIndex counts from 1.
class TSaveDialog {
public:
    QString InitialDir;
    QString FileName;
    QString Filter;
    int FilterIndex = 1;

    // Shows the dialog modally. True when the user confirmed a file: FileName then holds its
    // full path and FilterIndex the chosen filter. A cancel changes nothing. No question is asked
    // before an existing file is replaced, and no extension is added to a typed name.
    bool Execute(QWidget* parent);
};

// Tests replace the real dialog with a scripted one; an empty presenter restores the real one.
using SaveDialogPresenter = std::function<bool(TSaveDialog& dialog)>;
SaveDialogPresenter SetSaveDialogPresenter(SaveDialogPresenter presenter);

}  // namespace platform
