/*
 * Replaces the save and open dialog presenters with ones that record the dialog and answer at
 * once, restoring the previous ones on destruction.
 */
#include "scripteddialog.h"

ScriptedSaveDialog::ScriptedSaveDialog()
    : previous_(platform::SetSaveDialogPresenter([this](platform::TSaveDialog& dialog) {
          // The copy is taken before the script runs, so it keeps the program's values, not the
          // test's choice.
          offered.append(dialog);
          return script ? script(dialog) : false;
      })) {}

ScriptedSaveDialog::~ScriptedSaveDialog() {
    platform::SetSaveDialogPresenter(previous_);
}

std::function<bool(platform::TSaveDialog&)> ScriptedSaveDialog::Choose(const QString& path,
                                                                       int filterIndex) {
    return [path, filterIndex](platform::TSaveDialog& dialog) {
        dialog.FileName = path;
        // Index 0, the default, keeps the filter the program set.
        if (filterIndex > 0)
            dialog.FilterIndex = filterIndex;
        return true;
    };
}

ScriptedOpenDialog::ScriptedOpenDialog()
    : previous_(platform::SetOpenDialogPresenter([this](platform::TOpenDialog& dialog) {
          offered.append(dialog);
          // The path is not cleared after use, so later showings choose it again until the test
          // changes it.
          if (choose.isEmpty())
              return false;
          dialog.FileName = choose;
          return true;
      })) {}

ScriptedOpenDialog::~ScriptedOpenDialog() {
    platform::SetOpenDialogPresenter(previous_);
}
