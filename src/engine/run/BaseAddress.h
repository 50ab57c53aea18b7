#pragma once
// The base address a run is given must end in "/": every request's address is built by
// appending to it. Checked before a run starts; a run is never made with one that does not.

#include <QString>

#include "core/Error.h"

namespace valdmoor {

class ProgressSink;

// Empty for a usable address; otherwise an Error of kind Settings with the launcher's own text
// ("Address is not ending with "/"! (Did you use Quillmark?)").
[[nodiscard]] Error CheckBaseAddress(const QString& baseUrl);

// Shows error as the launcher shows a refused address: a box captioned "Error".
void ShowRefusedAddress(ProgressSink& sink, const Error& error);

}  // namespace valdmoor
