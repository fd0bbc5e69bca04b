// Exception classes of the run-time layer. Every error carries an English message as QString;
// what() gives it as UTF-8 so that plain std::exception handlers can print it.
#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : msg_(std::move(message)), utf8_(msg_.toUtf8()) {}
    const QString& Message() const noexcept { return msg_; }
    const char* what() const noexcept override { return utf8_.constData(); }
private:
    QString msg_;
    QByteArray utf8_;
};

#define RIVLET_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {               \
    public:                                  \
        using Base::Base;                    \
    };

RIVLET_DECLARE_EXCEPTION(EConvertError, Exception)   // text that is not a valid number or date
RIVLET_DECLARE_EXCEPTION(EStreamError, Exception)    // "Stream read error", "Stream write error"
RIVLET_DECLARE_EXCEPTION(EReadError, EStreamError)
RIVLET_DECLARE_EXCEPTION(EWriteError, EStreamError)
RIVLET_DECLARE_EXCEPTION(EFOpenError, EStreamError)  // a file that cannot be opened or created
RIVLET_DECLARE_EXCEPTION(EInOutError, Exception)     // file input/output failures
RIVLET_DECLARE_EXCEPTION(EListError, Exception)      // list index out of bounds, duplicates
RIVLET_DECLARE_EXCEPTION(EXmlError, Exception)       // XML that cannot be parsed, or a misuse of a node
RIVLET_DECLARE_EXCEPTION(EAbort, Exception)          // a silent abort of the current operation
RIVLET_DECLARE_EXCEPTION(EAESError, Exception)       // the block cipher's buffer and stream errors
RIVLET_DECLARE_EXCEPTION(EDatabaseError, Exception)  // a statement or connection failure
