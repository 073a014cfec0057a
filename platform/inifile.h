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
// full disk or a crash never leaves it truncated. A settings file that is itself read-only is not
// replaced. A failed write throws EIniFileException("Unable to write to <path>").
class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& FileName() const { return fileName_; }

    // The key's value when the section holds a line for it, even an empty one; the default when
    // the file, the section or the key is missing. Blanks around the value and one pair of quotes
    // enclosing it are dropped; a value comes back cut to its first 2047 bytes.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);

    static constexpr qsizetype kMaxValueBytes = 2047;

private:
    QString fileName_;
};

}  // namespace platform
