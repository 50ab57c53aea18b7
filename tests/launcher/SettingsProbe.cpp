// Runs the launcher's settings start-up in a program of its own and prints what it found, so a
// test can give it a settings block (embedded in a copy) and a data.dat beside it.

#include <QCoreApplication>
#include <cstdio>

#include "common/Hex.h"
#include "core/Exception.h"
#include "engine/manifest/File.h"
#include "launcher/Settings.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace valdmoor;
    int status = 0;
    try {
        LoadSettings();
    } catch (const Exception& error) {
        std::printf("error: %s\n", error.what());
        status = 3;
    }
    const SettingsValues& s = AppSettings();
    std::printf("news=%s\nbase=%s\nrun=%s\nshortcut=%s\nnoShortcut=%d\nspare=%d\nstamp=%016llx\n",
                qPrintable(s.newsUrl), qPrintable(s.baseUrl), qPrintable(s.runCustom),
                qPrintable(s.shortcutName), int(s.noShortcut), int(s.spareFlag),
                static_cast<unsigned long long>(DoubleToBits(s.storedTimestamp)));
    std::string keys;
    for (const Ed25519PublicKey& key : s.manifestKeys)
        keys += (keys.empty() ? "" : ",") + ToHex(key);
    std::printf("keys=%s\n", keys.c_str());
    std::printf("mirrors=%s\n", qPrintable(s.mirrorUrls.join(QLatin1Char(','))));
    return status;
}
