// valdmoor-publish: turns a folder of game files into an update service tree.

#include <QFile>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tools/common/ExitStatus.h"
#include "tools/common/ToolReport.h"
#include "tools/publish/CommandLine.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Publisher.h"

using namespace valdmoor::publish;
namespace tools = valdmoor::tools;

namespace {

// Reads the script from the Qt resources linked into the program, so no file beside the executable
// is needed. A missing resource throws, and main reports it like other publish errors.
std::string DownloadScript() {
    QFile script(":/download.php");
    if (!script.open(QIODevice::ReadOnly)) throw PublishError("download.php is not built in");
    return script.readAll().toStdString();
}

tools::ToolReport Report() {
    return tools::ToolReport(
        QStringLiteral("valdmoor-publish"),
        QStringLiteral(
            "usage: valdmoor-publish [--self NAME] [--critical GLOB]... [--once GLOB]... "
            "[--sign KEY] [--no-chunk-store] SOURCE_DIR OUTPUT_DIR\n(see --help)\n"),
        QString::fromUtf8(kHelpText));
}

// Whole seconds since the epoch: a clock at 1000.75 gives 1000.0.
double Now() {
    using namespace std::chrono;
    return std::floor(duration<double>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Parsing sits inside the try block so that a PublishError it throws reaches the handlers
        // below. argv + 1 leaves out the program's name.
        CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Help and version return before the script is loaded or anything is published.
        if (line.help) return Report().Help();
        if (line.version) return Report().Version();
        PublishOptions& options = line.options;
        options.downloadScript = DownloadScript();
        // hardware_concurrency may return 0 when the count is unknown; max turns that into one
        // worker.
        options.threads = std::max(1u, std::thread::hardware_concurrency());
        options.now = Now();
        PublishSummary summary = Publish(options);
        // The unchanged count is derived: 10 files with 3 compressed prints 7 unchanged.
        std::printf("published %zu files into %s: %zu compressed, %zu unchanged, %zu removed\n",
                    summary.files, options.output.c_str(), summary.compressed,
                    summary.files - summary.compressed, summary.removed);
        // Printed only when the chunk store was in use. Megabytes are decimal, so 2,500,000 new
        // bytes show as 2.5 MB.
        if (options.chunkStore)
            std::printf(
                "chunk store: %zu files looked up, %zu new chunks (%.1f MB), %zu patches, "
                "%zu store files removed\n",
                summary.store.stored, summary.store.newChunks, summary.store.newBytes / 1e6,
                summary.store.patches, summary.store.removed);
        return tools::kExitOk;
    } catch (const PublishError& e) {
        // This handler stands before the general one because only PublishError carries a status,
        // which decides between a usage error and a plain failure. Other exceptions are reported
        // as failures.
        const QString text = QString::fromStdString(e.what());
        return e.Status() == tools::kExitUsage ? Report().UsageError(text) : Report().Failure(text);
    } catch (const std::exception& e) {
        return Report().Failure(QString::fromStdString(e.what()));
    }
}
