#include "launcher/Settings.h"

#include <QCoreApplication>

#include "engine/StateFile.h"
#include "platform/EmbeddedData.h"
#include "platform/SettingsBlock.h"

namespace valdmoor {

Settings::Settings(double initialTimestamp) {
    storedTimestamp = initialTimestamp;
    // A build that was never branded carries no block: three empty strings, which the update
    // run refuses with its own message.
    const QByteArray block =
        EmbeddedData::OfRunningExecutable().Read(kSettingsEntryName).value_or(QByteArray());
    const SettingsStrings strings = DecodeSettingsBlock(block);
    newsUrl = strings.newsUrl;
    baseUrl = strings.baseUrl;
    runCustom = strings.runCustom;
}

void LoadSettings() {
    const Settings settings(0.0);
    AppSettings() = settings;
    AppSettings().storedTimestamp =
        ReadStateFile(StateFilePath(LauncherFolder(), AppSettings().runCustom));
}

QString LauncherFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString LauncherFile() {
    return QCoreApplication::applicationFilePath();
}

}  // namespace valdmoor
