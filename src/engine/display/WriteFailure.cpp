#include "engine/display/WriteFailure.h"

#include <cerrno>
#include <cstring>

namespace valdmoor {

bool IsBusy(int error) {
    return error == ETXTBSY || error == EBUSY;
}

QString ErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r: its text is either in buffer or a static string it returns.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QString WriteFailureText(const QString& fileInUse, const QString& shownPath, int error) {
    const QString facts = shownPath + QStringLiteral(": ") + ErrorText(error);
    if (!IsBusy(error)) return facts;
    return fileInUse + QStringLiteral("\n\n") + facts;
}

Error CannotCreateFile(const QString& path, int error) {
    return Error::Sentence(
        ErrorKind::Disk,
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, ErrorText(error)), path, error);
}

}  // namespace valdmoor
