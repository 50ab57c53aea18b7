// Any bytes as the body of "files.xml": the parser either refuses the document (with its own
// message), throws the engine's Exception for bad data, or returns entries whose paths all stay
// inside the client folder.

#include <QDir>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "engine/display/ProgressSink.h"
#include "engine/manifest/Manifest.h"

namespace {

using namespace valdmoor;

// Shows nothing: the parser's messages and warnings are part of a refusal, not a fault.
class NullSink final : public ProgressSink {
  public:
    void ApplyFields(Fields&) override {}
    void ApplyButtons(bool) override {}
    void ApplyCheckPosition(std::int64_t) override {}
    void SetLabelsVisible(Label, bool) override {}
    void SetStatusId(int) override {}
    void SetTaskbarState(TaskbarState) override {}
    std::int64_t TotalMax() override { return 0; }
    void CloseLauncher(int) override {}
    void ShowError(const QString&) override {}
    void Message(const QString&, const QString&, MessageIcon) override {}
};

// The only line that knows how the parser says it refused a document.
bool Accepted(const QByteArray& body, EntrySet& entries, File& self, ProgressSink& sink) {
    ManifestHeader header;  // a signed manifest's serial and time, read on every document
    return ParseManifest(body, entries, self, sink, &header) == StageResult::Done;
}

// Resolved against a client folder the way the file system will see it, the path names
// something strictly below that folder.
bool StaysInside(const QString& manifestPath) {
    const QString folder = QStringLiteral("/client");
    const QString resolved = QDir::cleanPath(folder + QLatin1Char('/') + NativePath(manifestPath));
    return resolved.startsWith(folder + QLatin1Char('/')) && resolved.size() > folder.size() + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    NullSink sink;
    EntrySet entries;
    File self;
    try {
        if (!Accepted(body, entries, self, sink)) return 0;
    } catch (const Exception&) {
        return 0;  // "Invalid hash: ", "Invalid path: ", a timestamp that does not read
    }
    fuzz::Require(self.path.isEmpty() || StaysInside(self.path), "the self entry stays inside");
    for (const File& entry : entries)
        fuzz::Require(StaysInside(entry.path), "every entry stays inside the client folder");
    return 0;
}
