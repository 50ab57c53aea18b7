/*
 * Tests an address step by step and returns the first problem found. Emptiness and the closing
 * slash are tested on the text itself; scheme, host and fragment are looked at only once QUrl has
 * parsed it as valid. The mirror variant runs the same tests and adds an explanation to the answer
 * about the slash.
 */
#include "tools/common/ServiceAddress.h"

#include <QUrl>

namespace valdmoor::tools {

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// QUrl's reason without the echo of the whole address it appends.
QString ParseError(const QUrl& url) {
    const QString reason = url.errorString();
    const qsizetype echo = reason.indexOf(QLatin1String("; source was"));
    return echo < 0 ? reason : reason.left(echo);
}

}  // namespace

QString ServiceAddressProblem(const QString& address) {
    if (address.isEmpty()) return QStringLiteral("is empty");
    if (!address.endsWith(QLatin1Char('/')))
        return Quoted(address) + QStringLiteral(" does not end with \"/\"");
    // Strict, as libcurl is: a space or a control character is not part of an address.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return Quoted(address) +
               QStringLiteral(" is not a valid address (%1)").arg(ParseError(url));
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return Quoted(address) +
               QStringLiteral(" is not an http or https address: the launcher speaks only those");
    if (url.host().isEmpty()) return Quoted(address) + QStringLiteral(" names no host");
    if (url.hasFragment())
        return Quoted(address) +
               QStringLiteral(" has a fragment (\"#\"), which never reaches the update service");
    return {};
}

QString MirrorAddressProblem(const QString& address) {
    const QString problem = ServiceAddressProblem(address);
    // This repeats the slash condition so that the explanation follows only that problem; an empty
    // address keeps its plain "is empty".
    if (!address.isEmpty() && !address.endsWith(QLatin1Char('/')))
        return problem + QStringLiteral(
                             ": the address of each file is this address followed "
                             "by the file's path");
    return problem;
}

}  // namespace valdmoor::tools
