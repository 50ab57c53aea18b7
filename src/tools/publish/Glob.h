#pragma once
// Shell-style patterns matched against a whole relative path with "/" separators, case-sensitive:
//   *      any run of characters within one folder name (no "/")
//   **     any run of characters across folders; "**/" also matches no folder at all
//   ?      one character other than "/"
//   [abc] [a-z] [!abc]   one character of (or, with "!" or "^", not of) the set
//   \c     the character c itself
// Characters are Unicode code points (a "?" matches one "ł").

#include <QString>

namespace valdmoor::publish {

bool GlobMatch(const QString& pattern, const QString& path);

}  // namespace valdmoor::publish
