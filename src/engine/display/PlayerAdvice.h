#pragma once
// Plain words beside the launcher's own message texts: what failed, said in words with the
// system's number after them, and what the player can do about it (free space, the connection,
// a folder that cannot be written). English, like the engine's other fixed texts. Any thread.

#include <curl/curl.h>

#include <QString>
#include <cstdint>

namespace valdmoor {

// The last line of a message after which the launcher closes (a failed fetch stage) and of
// one after which its window stays (the buttons then offer another try).
QString StartAgainAdvice();
QString FullCheckAdvice();

// "No space left on device (28)": a caption that names the failure, the number after it.
QString ErrorCaption(int error);

// What to do about a file under folder that cannot be written for error: free space (at least
// bytesNeeded, when known, on the disk holding folder), a folder that is read-only or not the
// player's to write; empty for errors nobody can act on.
QString WriteAdvice(int error, const QString& folder, std::int64_t bytesNeeded);

// A request that failed with code (status: the reply's HTTP status, 0 for none), in words of
// our own rather than libcurl's, and what the player can do about it; what names what was
// asked for ("this file", "the update list").
QString RequestReason(CURLcode code);
QString RequestAdvice(CURLcode code, long status, const QString& what);

// A bzip2 stream that did not decode (libbz2's result code), for the file shownPath.
QString DamagedCaption(int code);
QString DamagedText(const QString& shownPath);

// Bytes in decimal units: "950 KB", "1.2 MB", "3.4 GB".
QString SizeText(std::int64_t bytes);

}  // namespace valdmoor
