// Plays a running launcher for the hand-over test. Arguments: base address, client folder,
// the self entry's hash and size. It runs the self-update on its own build (this very file,
// named valdmoor-launcher in the client folder), prints the result (1 handed over, 0 done, -1
// failed), and after a hand-over runs its event loop until the self-update's request to end
// arrives, as a launcher would.
#include <curl/curl.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "RecordingSink.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/StringTable.h"
#include "engine/fetch/TransferState.h"
#include "engine/selfupdate/SelfUpdate.h"

int main(int argc, char** argv) {
    using namespace valdmoor;
    if (argc != 5) return 64;
    QCoreApplication app(argc, argv);
    test::RecordingSink sink;
    const QStringList strings = LanguageTexts(kEnglishTexts);
    DownloadSettings settings;
    settings.baseUrl = QString::fromLocal8Bit(argv[1]);
    settings.appDir = QString::fromLocal8Bit(argv[2]);
    settings.launcherPath = QCoreApplication::applicationFilePath();

    StageResult result = StageResult::Failed;
    {
        RunDisplay display(sink, strings);
        TransferState run(settings, display);
        run.sharedHandle.reset(curl_easy_init());
        result = SelfUpdate(run, File(false, false, QStringLiteral("valdmoor-launcher"),
                                      QByteArray(argv[3]), QByteArray(argv[4]).toLongLong(), 0));
    }
    for (const auto& m : sink.Messages())
        std::fprintf(stderr, "%s: %s\n", qPrintable(m.caption), qPrintable(m.text));
    const bool handedOver = result == StageResult::HandedOver;
    std::printf("%d\n", handedOver ? 1 : result == StageResult::Done ? 0 : -1);
    std::fflush(stdout);
    if (!handedOver) return 1;
    return app.exec() == 0 ? 0 : 1;
}
