/*
 * Turns a base address that is empty or lacks the final slash into a Settings error carrying that
 * address, and shows such an error through the sink.
 */
#include "engine/run/BaseAddress.h"

#include "engine/display/ProgressSink.h"

namespace valdmoor {

Error CheckBaseAddress(const QString& baseUrl) {
    if (!baseUrl.isEmpty() && baseUrl.endsWith(QLatin1Char('/'))) return {};
    return Error::Sentence(
        ErrorKind::Settings,
        QStringLiteral("Address is not ending with \"/\"! (Did you use Quillmark?)"), baseUrl);
}

void ShowRefusedAddress(ProgressSink& sink, const Error& error) {
    sink.Message(error.Text(), QStringLiteral("Error"), MessageIcon::Error);
}

}  // namespace valdmoor
