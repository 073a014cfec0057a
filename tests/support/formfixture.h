#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "app/mainwindow.h"
#include "scriptedboxes.h"

// A main window over a temporary folder that stands for the program's folder: the program file is
// <folder>/comterm and its settings file <folder>/comterm.ini, holding what the test chose.
class FormFixture {
public:
    // With settings, the settings file is written before the window is built; without, the
    // window starts without one.
    explicit FormFixture(std::optional<QByteArray> settings = std::nullopt);
    ~FormFixture();

    // Builds and shows the window and waits until it is active.
    TMainForm& Open();
    // Closes the window as a close request does; returns whether it closed.
    bool Close();

    QString Folder() const { return dir_.path(); }
    QString IniPath() const { return dir_.path() + QStringLiteral("/comterm.ini"); }
    QByteArray IniBytes() const;

    TMainForm& form() { return *form_; }
    ScriptedBoxes boxes;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TMainForm> form_;
};

// The nine lines the program writes on a first start, as a settings file holds them.
QByteArray DefaultSettingsFile();
