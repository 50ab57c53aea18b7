#pragma once
// Starting the game client from the start buttons. UI thread.

#include <QString>

namespace valdmoor {

// Starts executablePath detached, without arguments, in the launcher's own current folder (not
// the client's). A Windows build (name ending in ".exe", any case) runs as "wine PATH" when wine
// is on PATH, otherwise directly. The path is one argument of the new process, never shell
// text; a relative path counts from the current folder and is never looked up on PATH. A
// native client without execute bits (the update service carries no file modes) first gets
// those its read bits allow. Whether the program started; the launcher closes either way.
bool StartClient(const QString& executablePath);

}  // namespace valdmoor
