/*
 * Builds request addresses by appending an encoded path and ".bz2" to the base address, which is
 * never encoded itself. Both builders turn backslashes into slashes before encoding.
 */
#include "engine/fetch/FileUrl.h"

#include <curl/curl.h>

#include "engine/manifest/File.h"

namespace valdmoor {

namespace {

QByteArray Escaped(void* curlHandle, const QByteArray& bytes) {
    char* escaped = curl_easy_escape(static_cast<CURL*>(curlHandle), bytes.constData(),
                                     static_cast<int>(bytes.size()));
    if (escaped == nullptr) return QByteArray();
    // The copy lets curl's own buffer be freed here.
    QByteArray result(escaped);
    curl_free(escaped);
    return result;
}

QString Slashed(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace

QByteArray LargeFileUrl(void* curlHandle, const QString& baseUrl, const QString& path,
                        ProgressSink& sink) {
    // Only the path's own slashes come back; the base address reaches the server as given.
    QByteArray encoded = Escaped(curlHandle, ToUtf8(Slashed(path), sink));
    // "a\b c.txt" is encoded as "a%2Fb%20c.txt" and ends as "a/b%20c.txt.bz2". A literal "%2F" in
    // a name was encoded to "%252F", which the replacement does not match.
    return baseUrl.toUtf8() + encoded.replace("%2F", "/") + ".bz2";
}

QByteArray SelfUrl(void* curlHandle, const QString& baseUrl, const QString& path) {
    return baseUrl.toUtf8() +
           Escaped(curlHandle, (Slashed(path) + QStringLiteral(".bz2")).toUtf8());
}

}  // namespace valdmoor
