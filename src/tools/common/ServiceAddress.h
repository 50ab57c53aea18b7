#pragma once
// What a tool refuses as an address of the update service (quillmark --base and --mirror,
// valdmoor-update --mirror), because the client could never reach the service there. Each
// function returns what is wrong, to be said after the option's name, or an empty text for an
// address that is fine. Pure functions.
//
// An address must be an http or https address (the client speaks only those) that parses
// strictly, as libcurl reads it, names a host, has no fragment (never sent to a server, so
// every request would reach the same page), and ends with "/": every request's address is the
// service address followed by a name ("files.xml", a file's path).

#include <QString>

namespace valdmoor::tools {

QString ServiceAddressProblem(const QString& address);
// The same for a mirror, saying why a mirror's address must end with "/".
QString MirrorAddressProblem(const QString& address);

}  // namespace valdmoor::tools
