#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A settings file with the semantics of the classic private-profile functions: every read reads
// the file; every write rewrites it, keeping every other line and their order, replacing the value
// of a present key, adding a missing key at the end of its section and a missing section at the end
// of the file. Section and key names are compared without regard to case. The file is GB18030 text
// with CR LF line ends.
//
// A write goes to a temporary file in the same folder that then replaces the settings file, so a
// full disk or a crash never leaves it truncated; a write that would leave the file's bytes as
// they are leaves the file alone. A settings file that is itself read-only is not
// replaced. A failed write throws EIniFileException("Unable to write to <path>").
//
// A path that leads to something other than a regular file or a folder (a device, a FIFO: reading
// one may block or never end), or to a file larger than kMaxFileBytes, is never read nor written:
// its reads give the defaults and its writes fail.
class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& FileName() const { return fileName_; }

    // Why the file as it stands now is refused, for the user ("is not a regular file", "is larger
    // than 1 MB"); empty when it is not, also when it is missing or a folder.
    QString Refusal() const;

    // From now on reads give the defaults and writes do nothing: for a file refused at the start,
    // reported once, so that the program runs on its defaults without a box at every write.
    void LeaveAlone() { leftAlone_ = true; }

    // The key's value when the section holds a line for it, even an empty one; the default when
    // the file, the section or the key is missing. Blanks around the value and one pair of quotes
    // enclosing it are dropped; a value comes back cut to its first 2047 bytes.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);

    static constexpr qsizetype kMaxValueBytes = 2047;
    // A settings file is a few kilobytes; one far larger is not one to read at every key.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 20;

private:
    QString fileName_;
    bool leftAlone_ = false;
};

}  // namespace platform
