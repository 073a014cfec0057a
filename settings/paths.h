#pragma once

#include <QString>

// Where the program keeps its settings and where the save dialog starts. A program run from a
// folder it may write (its build folder, or a folder of its own) keeps both beside itself: the
// settings in the program file's path with ".ini" appended. An installed program, whose folder it
// may not write, keeps its settings in the user's configuration folder and saves to the home
// folder.
QString SettingsPath();
QString SaveDialogFolder();  // with a trailing separator

// A profile keeps its settings in a file of its own beside the default one: "comterm-NAME.ini"
// instead of "comterm.ini". Without a profile (the empty name) everything is as it always was.
void SetProfile(const QString& name);
QString Profile();

// Whether the name can name a profile: 1 to 64 ASCII letters, digits, "-", "_" and ".", beginning
// with a letter or a digit and without "..", so that it never leaves the settings folder nor
// names a hidden file.
bool IsProfileName(const QString& name);

// The window's title with the profile's name after it ("TITLE - NAME"); without a profile, the
// title as it is.
QString TitleWithProfile(const QString& title);

// Tells whether another comterm runs on the same settings file. While it lives, the object holds
// an advisory lock (flock) on a file beside the settings file, "comterm.ini.lock"; a program that
// finds the lock taken does not wait for it. The lock file stays where it is: removing it could
// let two programs hold locks on two different files of one name.
class SettingsLock {
public:
    explicit SettingsLock(const QString& settingsPath);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // Another program held the lock when this one tried to take it.
    bool Shared() const { return shared_; }

    static QString LockPathFor(const QString& settingsPath);

private:
    int fd_ = -1;
    bool shared_ = false;
};
