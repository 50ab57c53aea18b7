#include "core/Error.h"

#include <cstring>

namespace valdmoor {

Error Error::FromErrno(ErrorKind kind, const QString& what, const QString& where) {
    return FromErrno(kind, errno, what, where);
}

Error Error::FromErrno(ErrorKind kind, int errnum, const QString& what, const QString& where) {
    char buffer[256];
    // The GNU strerror_r, safe on any thread: its text is in buffer or a static string it returns.
    const QString reason = QString::fromLocal8Bit(strerror_r(errnum, buffer, sizeof buffer));
    const QString text = what.isEmpty()
                             ? QStringLiteral("%1 (%2)").arg(reason).arg(errnum)
                             : QStringLiteral("%1: %2 (%3)").arg(what, reason).arg(errnum);
    return Error(kind, text, where, errnum);
}

Error Error::Sentence(ErrorKind kind, QString sentence, QString where, int errnum) {
    Error error(kind, std::move(sentence), std::move(where), errnum);
    error.whereInText_ = true;
    return error;
}

QString Error::Text() const {
    if (where_.isEmpty() || whereInText_) return text_;
    return where_ + QStringLiteral(": ") + text_;
}

}  // namespace valdmoor
