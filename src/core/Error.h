#pragma once
// The engine's one error value: what kind of failure, the errno behind it (0 when none), the path
// or address it concerns, and the text a player or operator reads. Writers, decoders, requests and
// the folder steps return it (an empty Error is success); a stage turns it into its message, and
// an Exception carries one across a stage boundary only.
//
// Text() is the whole sentence: "<where>: <text>", or the text alone where no path or address is
// known or where the text names it already (Sentence).

#include <QString>
#include <cerrno>
#include <utility>

namespace valdmoor {

enum class ErrorKind {
    None,      // success
    BadData,   // what arrived or what a file holds is not what it must be (digest, format, size)
    Disk,      // the client folder or a file in it cannot be read or written
    Network,   // a request failed: no connection, an HTTP error, a stall
    Refused,   // the input is understood and refused (a signature, a lock held elsewhere)
    Stopped,   // the run was asked to stop
    Internal,  // a fault of the program itself (an exception escaping a thread)
    Settings,  // what the run was given cannot work (a base address that does not end in "/")
};

class Error {
  public:
    Error() = default;
    Error(ErrorKind kind, QString text, QString where = {}, int errnum = 0)
        : kind_(kind), text_(std::move(text)), where_(std::move(where)), errno_(errnum) {}

    // An error from a failed system call: errno as it is now, strerror's words appended.
    static Error FromErrno(ErrorKind kind, const QString& what, const QString& where);
    // The same for an errno kept from the call that failed.
    static Error FromErrno(ErrorKind kind, int errnum, const QString& what, const QString& where);
    // A whole sentence that already names where (a message's fixed wording), shown as it is.
    static Error Sentence(ErrorKind kind, QString sentence, QString where = {}, int errnum = 0);

    bool Failed() const { return kind_ != ErrorKind::None; }
    explicit operator bool() const { return Failed(); }

    ErrorKind Kind() const { return kind_; }
    int Errno() const { return errno_; }
    const QString& Where() const { return where_; }
    // The sentence to show: the text, after "<where>: " when a path or address is known.
    QString Text() const;

  private:
    ErrorKind kind_ = ErrorKind::None;
    QString text_;
    QString where_;
    int errno_ = 0;
    bool whereInText_ = false;
};

}  // namespace valdmoor
