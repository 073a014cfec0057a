#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// The one family of errors the program reports in its error box. Only platform/ throws them; every
// event handler runs inside RunHandler (handler.h), so an error ends that handler and nothing more.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A text that is not a whole number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The settings file could not be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// A file to save could not be created.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// A file being saved could not be written to its end.
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace platform
