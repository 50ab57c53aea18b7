// valdmoor-update: the update engine behind a console front end. The main thread runs the
// QCoreApplication and with it every sink operation; the update run is one TDownloaderThread,
// and the process ends with the exit status for how the run ended (ExitStatus.h) once it has
// finished; the sinks never end it. The output is texts (ConsoleSink) or, with --json, JSON
// events (JsonSink).

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "engine/display/StringTable.h"
#include "engine/run/BaseAddress.h"
#include "engine/run/DownloaderThread.h"
#include "engine/run/StateFile.h"
#include "tools/common/PublicKeyFile.h"
#include "tools/common/ToolReport.h"
#include "tools/update/ConsoleSink.h"
#include "tools/update/ExitStatus.h"
#include "tools/update/JsonSink.h"
#include "tools/update/Options.h"

namespace {

using namespace valdmoor;

// The files the options name must be there; a missing client folder is not created, so that a
// mistyped --dir cannot fill a wrong folder.
bool CheckPaths(const Options& options, QString& error) {
    if (!QFileInfo(options.dir).isDir()) {
        error = QStringLiteral("%1: no such folder").arg(options.dir);
        return false;
    }
    if (!options.caFile.isEmpty() && !QFileInfo(options.caFile).isFile()) {
        error = QStringLiteral("%1: no such file").arg(options.caFile);
        return false;
    }
    return true;
}

// The keys of --key, read before the run starts: a key that does not read is a usage error.
bool ReadKeys(const Options& options, std::vector<Ed25519PublicKey>& keys, QString& error) {
    for (const QString& path : options.keys) {
        const std::optional<Ed25519PublicKey> key = tools::ReadPublicKeyFile(path, &error);
        if (!key) return false;
        keys.push_back(*key);
    }
    return true;
}

DownloadSettings MakeSettings(const Options& options) {
    DownloadSettings settings;
    settings.baseUrl = options.baseUrl;
    settings.mirrorUrls = options.mirrors;
    settings.runCustom = options.runCustom;
    settings.fullCheck = options.fullCheck;
    settings.appDir = QDir(options.dir).absolutePath();
    if (!options.launcher.isEmpty()) {
        const QFileInfo launcher(options.launcher);
        settings.launcherPath = launcher.absoluteFilePath();
        settings.replaceInPlace = true;
    }
    if (!options.caFile.isEmpty()) settings.caFile = QFileInfo(options.caFile).absoluteFilePath();
    settings.stallSeconds = options.stallSeconds;
    settings.dryRun = options.dryRun;
    return settings;
}

std::unique_ptr<ConsoleOutput> MakeOutput(const Options& options, const QStringList& strings) {
    if (options.json) return std::make_unique<JsonSink>(stdout, options.dryRun);
    return std::make_unique<ConsoleSink>(stdout, stderr, isatty(STDERR_FILENO) == 1, options.dryRun,
                                         strings);
}

// The output's last word on a run that started, and the process's exit status.
int Finish(ConsoleOutput& sink, const RunEnd& end) {
    const int exitStatus = ExitStatusFor(end);
    sink.Finish(end.outcome, exitStatus);
    return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    const tools::ToolReport report(QStringLiteral("valdmoor-update"), UsageText(), HelpText());
    Options options;
    QString error;
    if (!ParseOptions(app.arguments().mid(1), options, error)) return report.UsageError(error);
    if (options.help) return report.Help();
    if (options.version) return report.Version();
    if (!CheckPaths(options, error)) return report.UsageError(error);

    const QStringList strings = LanguageTexts(options.languageOffset);
    const std::unique_ptr<ConsoleOutput> output = MakeOutput(options, strings);
    ConsoleOutput& sink = *output;
    DownloadSettings settings = MakeSettings(options);
    if (!ReadKeys(options, settings.manifestKeys, error)) return report.UsageError(error);

    // Refused before a run is made: no run started, so no result is reported.
    if (const Error refused = CheckBaseAddress(settings.baseUrl)) {
        ShowRefusedAddress(sink, refused);
        return ExitStatusFor({RunOutcome::Failed, refused});
    }

    Result<double> stored = ReadStateFile(StateFilePath(settings.appDir, settings.runCustom));
    if (stored.Failed()) {
        sink.ShowError(stored.Failure().Text());
        return Finish(sink, {RunOutcome::Failed, stored.Failure()});
    }
    double storedTimestamp = stored.Take();

    auto worker =
        std::make_unique<TDownloaderThread>(true, storedTimestamp, settings, sink, strings);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (worker->Finished()) QCoreApplication::quit();
    });
    poll.start(10);
    worker->Start();
    app.exec();

    worker->WaitFor();
    const RunEnd end = worker->End();
    worker.reset();
    return Finish(sink, end);
}
