#pragma once
// The engine's exception for bad manifest data and other run-ending errors ("Invalid hash: ...",
// "Invalid path: ...", a timestamp that is not a valid integer, a state file that cannot be
// written). The update run shows its message through the progress sink and ends.

#include <QString>
#include <exception>
#include <string>

#include "core/Error.h"

namespace valdmoor {

class Exception : public std::exception {
  public:
    explicit Exception(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    // Carries an error value across a stage boundary; Message() is its Text().
    explicit Exception(Error error)
        : message_(error.Text()), utf8_(message_.toStdString()), error_(std::move(error)) {}
    // The error value it was raised with; of kind BadData when raised with a bare message.
    Error AsError() const { return error_ ? error_ : Error(ErrorKind::BadData, message_); }
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

  private:
    QString message_;
    std::string utf8_;
    Error error_;
};

// A text that does not convert to a number ("'0x...' is not a valid integer value").
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

}  // namespace valdmoor
