// ParseManifest of one files.xml, timed in the process: prints the entry count and the seconds
// of each of RUNS parses (the body is read once, before the first).
//
//   bench_manifest_parse FILES_XML [RUNS]
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/display/ProgressSink.h"
#include "engine/manifest/Manifest.h"

namespace {

using namespace valdmoor;

// Drops the progress calls so that reporting adds next to nothing to the timing; messages go to
// stderr, which leaves stdout to the result lines.
class QuietSink : public ProgressSink {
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
    void Message(const QString& text, const QString& caption, MessageIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_manifest_parse FILES_XML [RUNS]\n");
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    const QByteArray body = file.readAll();
    // Text that is not a number gives 0, and with 0 or less nothing is parsed or printed and the
    // exit status is 0.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    QuietSink sink;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // Made anew inside the timed span, so no run starts with the entries of the one before.
        EntrySet entries;
        File self;
        if (ParseManifest(body, entries, self, sink) != StageResult::Done) return 2;
        // Taken before the printf and before entries is destroyed, so neither the output nor
        // freeing the set counts.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%zu %.3f\n", entries.size(), took.count());
    }
    return 0;
}
