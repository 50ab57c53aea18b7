/*
 * Makes bzip2 data, MD5 digests and download-list entries from in-memory content, and reads and
 * writes whole files through Qt. An entry joins the first two: its digest is of the plain content,
 * its size that of the compressed form.
 */
#include "TestData.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <QFile>
#include <stdexcept>

namespace valdmoor::test {

QByteArray Bzip2(const QByteArray& data, int blockSize) {
    // Room for the worst case, 1% plus 600 bytes over the input, with one byte for rounding;
    // truncate() then cuts it to the real length.
    QByteArray out(data.size() + data.size() / 100 + 601, '\0');
    unsigned int length = unsigned(out.size());
    const int result =
        BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.constData()),
                                 unsigned(data.size()), blockSize, 0, 0);
    if (result != BZ_OK) throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
    out.truncate(length);
    return out;
}

Digest Md5(const QByteArray& data) {
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data.constData(), std::size_t(data.size()), digest.data(), &length, EVP_md5(),
               nullptr);
    return digest;
}

QByteArray Md5Hex(const QByteArray& data) {
    const Digest digest = Md5(data);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()))
        .toHex();
}

File EntryFor(const QString& path, const QByteArray& content) {
    File entry;
    entry.path = path;
    entry.digest = Md5(content);
    // Compresses the content just to measure it, at the default block size, so a test that serves
    // the file should compress it the same way for the sizes to agree.
    entry.size = Bzip2(content).size();
    return entry;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // An unreadable file and an empty one give the same result.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write counts as failure, not only an error.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace valdmoor::test
