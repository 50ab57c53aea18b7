// Plays a running launcher for the hand-over test. Arguments: base address, client folder,
// the self entry's hash and size. It runs the self-update on its own build (this very file,
// named valdmoor-launcher in the client folder), prints the result, and then waits to be ended
// by update.sh as a launcher would be.
#include <curl/curl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "DownloaderThread.h"
#include "RecordingSink.h"
#include "SelfUpdate.h"
#include "StringTable.h"
#include "UnitState.h"

int main(int argc, char** argv) {
    using namespace valdmoor;
    if (argc != 5) return 64;
    QCoreApplication app(argc, argv);
    test::RecordingSink sink;
    const QStringList strings = LanguageTexts(0);
    double stored = 0.0;
    DownloadSettings settings;
    settings.baseUrl = QString::fromLocal8Bit(argv[1]);
    settings.appDir = QString::fromLocal8Bit(argv[2]);
    settings.launcherPath = QCoreApplication::applicationFilePath();
    settings.launcherName = QFileInfo(settings.launcherPath).fileName();
    settings.sink = &sink;
    settings.strings = &strings;

    int result = -2;
    {
        TDownloaderThread run(true, stored, settings);
        Unit().sharedHandle = curl_easy_init();
        result = SelfUpdate(run, File(false, false, QStringLiteral("valdmoor-launcher"),
                                      QByteArray(argv[3]), QByteArray(argv[4]).toLongLong(), 0));
        if (Unit().sharedHandle != nullptr) curl_easy_cleanup(Unit().sharedHandle);
        Unit().sharedHandle = nullptr;
    }
    for (const auto& m : sink.Messages())
        std::fprintf(stderr, "%s: %s\n", qPrintable(m.caption), qPrintable(m.text));
    std::printf("%d\n", result);
    std::fflush(stdout);
    if (result == 1) ::sleep(60);  // ended by update.sh long before this
    return result == 1 ? 0 : 1;
}
