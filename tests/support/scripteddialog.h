#pragma once

#include <QList>
#include <functional>

#include "platform/opendialog.h"
#include "platform/savedialog.h"

// Stands in for the real save dialog while it lives: records what each showing offered and lets
// the test choose, confirm or cancel.
class ScriptedSaveDialog {
public:
    ScriptedSaveDialog();
    ~ScriptedSaveDialog();
    ScriptedSaveDialog(const ScriptedSaveDialog&) = delete;
    ScriptedSaveDialog& operator=(const ScriptedSaveDialog&) = delete;

    // What the dialog offered each time it was shown.
    QList<platform::TSaveDialog> offered;

    // Runs while the dialog is up: may change the dialog's FileName and FilterIndex, and answers
    // true to confirm. Without a script the dialog is cancelled.
    std::function<bool(platform::TSaveDialog&)> script;

    // A script that confirms the given path.
    static std::function<bool(platform::TSaveDialog&)> Choose(const QString& path,
                                                              int filterIndex = 0);

private:
    platform::SaveDialogPresenter previous_;
};

// Stands in for the real open dialog while it lives, as ScriptedSaveDialog does for saving.
class ScriptedOpenDialog {
public:
    ScriptedOpenDialog();
    ~ScriptedOpenDialog();
    ScriptedOpenDialog(const ScriptedOpenDialog&) = delete;
    ScriptedOpenDialog& operator=(const ScriptedOpenDialog&) = delete;

    QList<platform::TOpenDialog> offered;
    // The file the next showing chooses; empty: the dialog is cancelled.
    QString choose;

private:
    platform::OpenDialogPresenter previous_;
};
