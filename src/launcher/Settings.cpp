#include "launcher/Settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "core/Exception.h"
#include "engine/run/StateFile.h"
#include "platform/EmbeddedData.h"
#include "platform/ManifestKeys.h"
#include "platform/MirrorList.h"
#include "platform/PortableLauncher.h"
#include "platform/SettingsBlock.h"

namespace valdmoor {

Settings::Settings(double initialTimestamp) {
    storedTimestamp = initialTimestamp;
    // A build that was never branded carries no block: three empty strings, which the update
    // run refuses with its own message.
    const EmbeddedData data = EmbeddedData::OfRunningExecutable();
    const std::optional<QByteArray> block = data.Read(kSettingsEntryName);
    const SettingsStrings strings = DecodeSettingsBlock(block.value_or(QByteArray()));
    newsUrl = strings.newsUrl;
    baseUrl = strings.baseUrl;
    runCustom = strings.runCustom;
    languageButtons = data.Find(kLanguageButtonsEntryName) != nullptr;
    mirrorUrls = DecodeMirrorList(data.Read(kMirrorsEntryName).value_or(QByteArray()));
    // Keys that do not read must not turn the build into one that takes unsigned manifests.
    const std::optional<std::vector<Ed25519PublicKey>> keys =
        BrandedManifestKeys(block, data.Read(kManifestKeysEntryName));
    if (!keys) throw Exception(QStringLiteral("The launcher's keys are damaged."));
    manifestKeys = *keys;
}

void LoadSettings() {
    const Settings settings(0.0);
    AppSettings() = settings;
    Result<double> stored = ReadStateFile(StateFilePath(LauncherFolder(), AppSettings().runCustom));
    if (stored.Failed()) throw Exception(stored.Failure());
    AppSettings().storedTimestamp = stored.Take();
}

QString LauncherFolder() {
    return QFileInfo(LauncherFile()).absolutePath() + QLatin1Char('/');
}

QString LauncherFile() {
    return PortableLauncherFile().value_or(QCoreApplication::applicationFilePath());
}

}  // namespace valdmoor
