#include "tools/common/PublicKeyFile.h"

#include <QFile>
#include <string>

#include "common/Hex.h"

namespace valdmoor::tools {

namespace {

// A PEM public key is a few hundred bytes; anything far larger is not one.
constexpr qint64 kLargestKeyFile = 64 * 1024;

}  // namespace

std::optional<Ed25519PublicKey> ReadPublicKeyFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    const QByteArray pem = file.read(kLargestKeyFile);
    std::string why;
    const std::optional<Ed25519PublicKey> key =
        PublicKeyFromPem(std::string_view(pem.constData(), std::size_t(pem.size())), &why);
    if (!key) *error = path + QStringLiteral(": ") + QString::fromStdString(why);
    return key;
}

QString PublicKeyText(const Ed25519PublicKey& key) {
    return QString::fromStdString(ToHex(key));
}

}  // namespace valdmoor::tools
