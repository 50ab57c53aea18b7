#include "core/Error.h"

#include <cstring>

namespace valdmoor {

Error Error::FromErrno(ErrorKind kind, const QString& what, const QString& where) {
    const int errnum = errno;
    const QString reason = QString::fromLocal8Bit(std::strerror(errnum));
    const QString text = what.isEmpty() ? QStringLiteral("%1 (%2)").arg(reason).arg(errnum)
                                        : QStringLiteral("%1: %2 (%3)").arg(what, reason).arg(errnum);
    return Error(kind, text, where, errnum);
}

QString Error::Text() const {
    if (where_.isEmpty()) return text_;
    return where_ + QStringLiteral(": ") + text_;
}

}  // namespace valdmoor
