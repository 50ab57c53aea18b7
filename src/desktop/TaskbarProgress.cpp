/*
 * Keeps the bar's visibility and whole percent, and broadcasts both together when a visible change
 * is due. Each setter drops a repeated value before it reaches Send; a percent set while the bar
 * is hidden waits in percent_ until SetProgressState(true) sends it.
 */
#include "desktop/TaskbarProgress.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace valdmoor {
namespace {

const char kObjectPath[] = "/com/canonical/unity/launcherentry/valdmoor_launcher";
const char kInterface[] = "com.canonical.Unity.LauncherEntry";
const char kApplication[] = "application://valdmoor-launcher.desktop";

int Percent(qint64 completed, qint64 total) {
    if (total <= 0 || completed <= 0) return 0;
    // The division below rounds down: 999 of 1000 gives 99, so 100 appears only when completed
    // reaches total.
    if (completed >= total) return 100;
    // completed * 100 overflows 64 bits only for sizes no download reaches; 128 bits never do.
    return static_cast<int>(static_cast<__int128>(completed) * 100 / total);
}

}  // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::Create() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    // std::make_unique could not call the private constructor.
    return std::unique_ptr<TaskbarProgress>(new TaskbarProgress(bus));
}

TaskbarProgress::TaskbarProgress(QDBusConnection connection) : connection_(std::move(connection)) {}

void TaskbarProgress::SetProgressState(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Send();
}

void TaskbarProgress::SetProgressValue(qint64 completed, qint64 total) {
    const int percent = Percent(completed, total);
    if (percent == percent_) return;
    percent_ = percent;
    if (visible_) Send();
}

void TaskbarProgress::Send() {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                   QString::fromLatin1(kInterface), QStringLiteral("Update"));
    // The value goes out as a fraction, 42 percent as 0.42, always with the visibility beside it.
    const QVariantMap properties{{QStringLiteral("progress"), percent_ / 100.0},
                                 {QStringLiteral("progress-visible"), visible_}};
    signal << QString::fromLatin1(kApplication) << properties;
    connection_.send(signal);
}

}  // namespace valdmoor
