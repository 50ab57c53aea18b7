// Taskbar progress on a private session bus: a probe process plays the launcher, the test
// listens on the bus for the launcher-entry signals it sends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include "SessionBus.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;

struct Update {
    QString application;
    double progress = -1;
    bool visible = false;
    bool operator==(const Update&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Update& u) {
    return out << "{" << u.application.toStdString() << " " << u.progress << " "
               << (u.visible ? "shown" : "hidden") << "}";
}

class UpdateRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<Update> updates;
    int malformed = 0;
  public slots:
    void OnUpdate(const QString& application, const QVariantMap& properties) {
        const QVariant progress = properties.value(u"progress"_s);
        const QVariant visible = properties.value(u"progress-visible"_s);
        if (properties.size() != 2 || progress.typeId() != QMetaType::Double ||
            visible.typeId() != QMetaType::Bool)
            ++malformed;
        updates.push_back({application, progress.toDouble(), visible.toBool()});
    }
};

struct ProbeRun {
    int exitCode = -1;
    QString out;
};

ProbeRun RunProbe(const QByteArray& busAddress, const QStringList& operations) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromLatin1(busAddress));
    environment.remove(u"DISPLAY"_s);  // no way for libdbus to look for a bus elsewhere
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TASKBAR_PROBE), operations);
    if (!probe.waitForFinished(30000)) return {};
    return {probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput()).trimmed()};
}

class TaskbarProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.Connection().connect(QString(), QString(),
                                             u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s,
                                             &recorder, SLOT(OnUpdate(QString, QVariantMap))));
        // The daemon reads our messages in order: once it answers, it routes the signals to us.
        RoundTrip();
    }

    void RoundTrip() {
        bus.Connection().call(
            QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                           u"org.freedesktop.DBus"_s, u"GetId"_s));
    }

    // What reached the bus from a probe that ran operations, in order.
    std::vector<Update> Signals(const QStringList& operations) {
        const ProbeRun run = RunProbe(bus.Address(), operations);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, u"sent"_s);
        // The daemon had every signal before the probe ended; the answer to one more call of
        // ours comes behind all it forwarded to us.
        RoundTrip();
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.malformed, 0);
        return recorder.updates;
    }

    test::SessionBus bus;
    UpdateRecorder recorder;
};

const QString kApp = u"application://valdmoor-launcher.desktop"_s;

TEST_F(TaskbarProgressTest, SendsShowAndHideAndEveryWholePercentOnly) {
    const std::vector<Update> expected{
        {kApp, 0.0, true}, {kApp, 0.01, true}, {kApp, 0.02, true}, {kApp, 0.99, true},
        {kApp, 1.0, true}, {kApp, 1.0, false}, {kApp, 0.5, true},
    };
    EXPECT_EQ(Signals({u"0/1000"_s,               // hidden: nothing to show yet
                       u"show"_s,                 // 0 %
                       u"1/1000"_s, u"9/1000"_s,  // still 0 %
                       u"10/1000"_s,              // 1 %
                       u"19/1000"_s, u"show"_s,   // nothing new
                       u"20/1000"_s,              // 2 %
                       u"999/1000"_s,             // 99 %
                       u"1000/1000"_s,            // full, though less than a percent more
                       u"1500/1000"_s,            // stays full
                       u"hide"_s, u"hide"_s,
                       u"500/1000"_s,  // kept for later
                       u"show"_s}),
              expected);
}

TEST_F(TaskbarProgressTest, ATotalOfZeroOrLessShowsNothingDone) {
    const std::vector<Update> expected{
        {kApp, 0.0, true},
        {kApp, 0.5, true},
        {kApp, 0.0, true},
        {kApp, 0.5, true},
    };
    EXPECT_EQ(Signals({u"show"_s, u"5/0"_s, u"-5/-1"_s,  // 0 %: nothing new
                       u"500/1000"_s, u"7/0"_s,
                       u"-3/1000"_s,  // below nothing: 0 % still
                       // halfway through the largest sizes, where completed * 100 overflows
                       u"4611686018427387904/9223372036854775807"_s}),
              expected);
}

TEST(TaskbarProgress, WithoutASessionBusThereIsNone) {
    QTemporaryDir dir;
    const ProbeRun run =
        RunProbe("unix:path=" + QFile::encodeName(dir.filePath(u"no-bus"_s)), {u"show"_s});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, u"none"_s);
}

}  // namespace
}  // namespace valdmoor

#include "TaskbarProgressTest.moc"
