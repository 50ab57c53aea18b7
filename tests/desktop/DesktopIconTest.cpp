// The launcher's desktop shortcut, against a temporary home folder.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"
#include "StandIn.h"
#include "core/Exception.h"
#include "desktop/DesktopEntry.h"
#include "desktop/DesktopIcon.h"
#include "platform/EmbeddedDataWriter.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;
using test::ReadAll;
using test::Snapshot;

// The PNG is encoded once per test, and the same bytes are embedded in the launcher and later
// compared with the icon file, so the tests demand an exact copy and not merely an equal picture.
QByteArray SmallPng() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgba(200, 40, 40, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class CreateDesktopIconTest : public ::testing::Test {
  protected:
    // The client folder must exist before MakeLauncher() writes into it. The desktop folder is
    // left out on purpose: each test makes it when needed, because its absence is a case of its
    // own.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(Home()));
        ASSERT_TRUE(QDir().mkpath(Client()));
        environment.Set("HOME", QFile::encodeName(Home()));
        // Unset, the configuration folder defaults to .config below HOME, which is the temporary
        // home, so the settings of whoever runs the tests stay out.
        environment.Unset("XDG_CONFIG_HOME");
        environment.Set("XDG_DATA_HOME", QFile::encodeName(root.filePath(u"data"_s)));
        // No gio: the trust mark has tests of its own.
        environment.Set("PATH", QFile::encodeName(root.filePath(u"no-programs"_s)));
        MakeLauncher(Launcher(), true);
    }

    QString Home() const { return root.filePath(u"home"_s); }
    QString Desktop() const { return root.filePath(u"home/Desktop"_s); }
    QString Client() const { return root.filePath(u"client"_s); }
    QString Launcher() const { return root.filePath(u"client/valdmoor-launcher"_s); }
    QString IconFile() const {
        return root.filePath(u"data/icons/hicolor/256x256/apps/valdmoor-launcher.png"_s);
    }

    // A stand-in build: some program bytes, with the icon embedded behind them when withIcon.
    void MakeLauncher(const QString& path, bool withIcon) {
        // WriteOnly truncates, so a second call on the same path drops an icon embedded by the
        // first.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split because a hex escape takes in every hex digit that follows: in one
        // piece, the E would become part of \x7f.
        file.write(
            "\x7f"
            "ELF stand-in launcher image");
        // Closing flushes the bytes to disk, where the writer loads them from.
        file.close();
        if (!withIcon) return;
        EmbeddedDataWriter writer;
        ASSERT_TRUE(writer.Load(path));
        writer.Set(u"ICON"_s, png);
        ASSERT_TRUE(writer.Save(path));
    }

    // The tests compare files with DesktopEntryText() of this entry, so they check which values go
    // in and leave the text format to its own tests. An empty icon means no Icon line.
    DesktopEntry Expected(const QString& icon) const {
        DesktopEntry entry;
        entry.name = u"Valdmoor"_s;
        entry.exec = Launcher();
        entry.workingFolder = Client() + u'/';
        entry.icon = icon;
        entry.comment = u"Play Valdmoor"_s;
        return entry;
    }

    void Create(const QString& name) {
        CreateDesktopIcon(Launcher(), name, Client() + u'/', u"Play Valdmoor"_s);
    }

    // Members are destroyed in reverse order, so the environment goes before the folder its values
    // point into.
    QTemporaryDir root;
    test::ScopedEnvironment environment;
    const QByteArray png = SmallPng();
};

TEST_F(CreateDesktopIconTest, WritesAShortcutThatStartsTheLauncherWithItsIcon) {
    ASSERT_TRUE(QDir().mkpath(Desktop()));
    Create(u"Valdmoor"_s);
    const QString shortcut = Desktop() + u"/Valdmoor.desktop"_s;
    EXPECT_EQ(ReadAll(shortcut), DesktopEntryText(Expected(IconFile())).toUtf8());
    // Octal: everyone may read and run the shortcut, and only the owner may write it.
    EXPECT_EQ(test::ModeBits(shortcut), 0755);
    EXPECT_EQ(ReadAll(IconFile()), png);
}

TEST_F(CreateDesktopIconTest, TheIconGoesBelowTheDefaultDataFolder) {
    // Undoes the value from SetUp(), so the path has to come from HOME.
    environment.Unset("XDG_DATA_HOME");
    ASSERT_TRUE(QDir().mkpath(Desktop()));
    Create(u"Valdmoor"_s);
    const QString icon =
        Home() + u"/.local/share/icons/hicolor/256x256/apps/valdmoor-launcher.png"_s;
    EXPECT_EQ(ReadAll(icon), png);
    EXPECT_EQ(ReadAll(Desktop() + u"/Valdmoor.desktop"_s),
              DesktopEntryText(Expected(icon)).toUtf8());
}

TEST_F(CreateDesktopIconTest, ALauncherWithoutAnIconGetsAShortcutWithoutOne) {
    // Overwrites the launcher from SetUp(), which had an icon.
    MakeLauncher(Launcher(), false);
    ASSERT_TRUE(QDir().mkpath(Desktop()));
    Create(u"Valdmoor"_s);
    EXPECT_EQ(ReadAll(Desktop() + u"/Valdmoor.desktop"_s),
              DesktopEntryText(Expected(QString())).toUtf8());
    EXPECT_FALSE(QFile::exists(IconFile()));
}

TEST_F(CreateDesktopIconTest, AnExistingShortcutIsRewritten) {
    ASSERT_TRUE(QDir().mkpath(Desktop()));
    QFile stale(Desktop() + u"/Valdmoor.desktop"_s);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[Desktop Entry]\nExec=/old/place/valdmoor-launcher\n");
    stale.close();
    Create(u"Valdmoor"_s);
    // The whole file is compared, so the old Exec line must be gone and not just followed by a new
    // one.
    EXPECT_EQ(ReadAll(stale.fileName()), DesktopEntryText(Expected(IconFile())).toUtf8());
}

TEST_F(CreateDesktopIconTest, AnEmptyNameOrAMissingDesktopTouchesNothing) {
    const QStringList before = Snapshot(root.path());
    Create(QString());  // no desktop folder yet, but the empty name returns first
    EXPECT_EQ(Snapshot(root.path()), before);
    Create(u"Valdmoor"_s);  // no ~/Desktop: no shortcut, and no icon either
    EXPECT_EQ(Snapshot(root.path()), before);

    // Repeated with the desktop folder present, so that the empty name alone must stop the call.
    ASSERT_TRUE(QDir().mkpath(Desktop()));
    const QStringList withDesktop = Snapshot(root.path());
    Create(QString());
    EXPECT_EQ(Snapshot(root.path()), withDesktop);
}

// The shortcut shows the name's last part, as the file would be called there.
TEST_F(CreateDesktopIconTest, ANameWithASubFolderNeedsThatFolder) {
    ASSERT_TRUE(QDir().mkpath(Desktop() + u"/Games"_s));
    // Expected() still has the name Valdmoor: "Games/" only chooses the folder.
    Create(u"Games/Valdmoor"_s);
    EXPECT_EQ(ReadAll(Desktop() + u"/Games/Valdmoor.desktop"_s),
              DesktopEntryText(Expected(IconFile())).toUtf8());
    // A missing sub-folder is passed over quietly: no exception, and the folder is not created.
    EXPECT_NO_THROW(Create(u"Missing/Valdmoor"_s));
    EXPECT_FALSE(QFile::exists(Desktop() + u"/Missing"_s));
}

TEST_F(CreateDesktopIconTest, AnIconThatCannotBeWrittenThrowsBeforeTheShortcutIsSaved) {
    ASSERT_TRUE(QDir().mkpath(Desktop()));
    // A file where the icon folders must go: no permission bits to rely on, as tests run as root.
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"data"_s)));
    QFile blocker(root.filePath(u"data/icons"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // EXPECT_THROW would not show the message, hence the try block. FAIL() leaves the test, so the
    // check of the desktop folder runs only after an exception was caught.
    try {
        Create(u"Valdmoor"_s);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Assertion failure"_s);
    }
    // Hidden entries are listed too, so a leftover dot file would also fail the test.
    EXPECT_EQ(QDir(Desktop()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

}  // namespace
}  // namespace valdmoor
