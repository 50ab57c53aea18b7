#pragma once
// Where a tool may write its output file. The tools write through QSaveFile, which puts a new
// regular file in the place of whatever the path names: run as root, an output of /dev/full
// would become a plain file. So an existing output must be a regular file. A symbolic link is
// followed, as QSaveFile follows it (the link stays and its target is replaced): an operator's
// link to a versioned build is a real use, and the check applies to the target. Any thread.

#include <QString>

namespace valdmoor {

// Empty when path names nothing yet or, links followed, a regular file; otherwise why the tool
// refuses to write there, naming the path and what it is ("a FIFO", "a character device", ...).
QString OutputFileProblem(const QString& path);

}  // namespace valdmoor
