// The text of a shortcut file, checked line by line, by desktop-file-validate, and by GLib's
// launcher (gio launch), which reads Exec and Path back and starts the program.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>

#include "StandIn.h"
#include "desktop/DesktopEntry.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;

struct QuotingCase {
    const char* what;
    QString raw;   // a name and comment, and a folder name in the paths
    QString name;  // the Name and Comment value: raw as a key-file string
    QString path;  // the Path and Icon value for "/g/" + raw
    QString exec;  // the Exec value for "/g/" + raw + "/prog"
};

// Exec's quoting and the key-file escapes meet in one value: a backslash in the program's path
// is doubled by the quoting and doubled again by the escapes.
const QuotingCase kQuotingCases[] = {
    {"spaces", u"Play  Valdmoor"_s, uR"(Play  Valdmoor)"_s, uR"(/g/Play  Valdmoor)"_s,
     uR"("/g/Play  Valdmoor/prog")"_s},
    {"spaces at both ends", u" Valdmoor "_s, uR"(\sValdmoor\s)"_s, uR"(/g/ Valdmoor\s)"_s,
     uR"("/g/ Valdmoor /prog")"_s},
    {"double quote", u"say \"hi\""_s, uR"(say "hi")"_s, uR"(/g/say "hi")"_s,
     uR"("/g/say \\"hi\\"/prog")"_s},
    {"dollar", u"$HOME"_s, uR"($HOME)"_s, uR"(/g/$HOME)"_s, uR"("/g/\\$HOME/prog")"_s},
    {"backquote", u"`id`"_s, uR"(`id`)"_s, uR"(/g/`id`)"_s, uR"("/g/\\`id\\`/prog")"_s},
    {"backslash", u"a\\b"_s, uR"(a\\b)"_s, uR"(/g/a\\b)"_s, uR"("/g/a\\\\b/prog")"_s},
    {"percent", u"100%"_s, uR"(100%)"_s, uR"(/g/100%)"_s, uR"("/g/100%%/prog")"_s},
    {"field code", u"%f"_s, uR"(%f)"_s, uR"(/g/%f)"_s, uR"("/g/%%f/prog")"_s},
    {"line feed", u"two\nlines"_s, uR"(two\nlines)"_s, uR"(/g/two\nlines)"_s,
     uR"("/g/two\nlines/prog")"_s},
    {"tab and carriage return", u"a\tb\rc"_s, uR"(a\tb\rc)"_s, uR"(/g/a\tb\rc)"_s,
     uR"("/g/a\tb\rc/prog")"_s},
    {"line feed that would add a key", u"Valdmoor\nTerminal=true"_s,
     uR"(Valdmoor\nTerminal=true)"_s, uR"(/g/Valdmoor\nTerminal=true)"_s,
     uR"("/g/Valdmoor\nTerminal=true/prog")"_s},
    {"line feed that would add a group", u"x\n[Desktop Action run]"_s,
     uR"(x\n[Desktop Action run])"_s, uR"(/g/x\n[Desktop Action run])"_s,
     uR"("/g/x\n[Desktop Action run]/prog")"_s},
    {"non-ASCII", u"Вальдмур ⚔ 谷"_s, uR"(Вальдмур ⚔ 谷)"_s, uR"(/g/Вальдмур ⚔ 谷)"_s,
     uR"("/g/Вальдмур ⚔ 谷/prog")"_s},
};

DesktopEntry EntryFor(const QString& raw, const QString& root) {
    DesktopEntry entry;
    entry.name = raw;
    entry.comment = raw;
    entry.workingFolder = root + u'/' + raw;
    entry.icon = entry.workingFolder;
    entry.exec = entry.workingFolder + u"/prog"_s;
    return entry;
}

// desktop-file-validate's verdict on text; empty when it finds no error.
QString ValidatorErrors(const QString& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("entry.desktop"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validator.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not run");
    const QString output = QString::fromUtf8(validator.readAll());
    return validator.exitCode() == 0 && !output.contains(QStringLiteral("error:")) ? QString()
                                                                                   : output;
}

TEST(DesktopEntryText, AnApplicationGroupWithEveryKeyInOrder) {
    DesktopEntry entry;
    entry.name = QStringLiteral("Valdmoor");
    entry.exec = QStringLiteral("/home/ana/Games/Valdmoor/valdmoor-launcher");
    entry.workingFolder = QStringLiteral("/home/ana/Games/Valdmoor/");
    entry.icon = QStringLiteral("/home/ana/.local/share/icons/hicolor/256x256/apps/v.png");
    entry.comment = QStringLiteral("Play Valdmoor");
    EXPECT_EQ(DesktopEntryText(entry),
              QStringLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Version=1.0\n"
                             "Name=Valdmoor\n"
                             "Comment=Play Valdmoor\n"
                             "Exec=\"/home/ana/Games/Valdmoor/valdmoor-launcher\"\n"
                             "Path=/home/ana/Games/Valdmoor/\n"
                             "Icon=/home/ana/.local/share/icons/hicolor/256x256/apps/v.png\n"
                             "Terminal=false\n"));
    EXPECT_EQ(ValidatorErrors(DesktopEntryText(entry)), QString());
}

TEST(DesktopEntryText, EmptyIconCommentAndFolderLeaveTheirKeysOut) {
    DesktopEntry entry;
    entry.name = QStringLiteral("Valdmoor");
    entry.exec = QStringLiteral("/opt/valdmoor/launcher");
    EXPECT_EQ(DesktopEntryText(entry), QStringLiteral("[Desktop Entry]\n"
                                                      "Type=Application\n"
                                                      "Version=1.0\n"
                                                      "Name=Valdmoor\n"
                                                      "Exec=\"/opt/valdmoor/launcher\"\n"
                                                      "Terminal=false\n"));
    EXPECT_EQ(ValidatorErrors(DesktopEntryText(entry)), QString());
}

TEST(DesktopEntryText, ValuesAreQuotedAndEscapedAndNeverAddLines) {
    for (const QuotingCase& c : kQuotingCases) {
        SCOPED_TRACE(c.what);
        const QString text = DesktopEntryText(EntryFor(c.raw, QStringLiteral("/g")));
        EXPECT_EQ(text.split(u'\n'),
                  QStringList({u"[Desktop Entry]"_s, u"Type=Application"_s, u"Version=1.0"_s,
                               u"Name="_s + c.name, u"Comment="_s + c.name, u"Exec="_s + c.exec,
                               u"Path="_s + c.path, u"Icon="_s + c.path, u"Terminal=false"_s,
                               QString()}));
        EXPECT_EQ(ValidatorErrors(text), QString());
    }
}

// GLib reads the file as any GNOME desktop would: the program it starts and the folder it
// starts it in must be exactly the ones written.
TEST(DesktopEntryText, GLibStartsTheQuotedProgramInTheEscapedFolder) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty());
    for (const QuotingCase& c : kQuotingCases) {
        // GLib checks that the program exists before it turns %% into %, so it cannot start a
        // program whose path holds a %; the text of those cases is checked above.
        if (c.raw.contains(u'%')) continue;
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString record = root.filePath(QStringLiteral("started"));
        const DesktopEntry entry = EntryFor(c.raw, root.path());
        ASSERT_TRUE(QDir().mkpath(entry.workingFolder));
        test::WriteRecordingScript(entry.exec, record);
        const QString file = root.filePath(QStringLiteral("entry.desktop"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(DesktopEntryText(entry).toUtf8());
        out.close();

        QProcess gio;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keep GLib off any real session bus: it would announce the start there.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
        gio.setProcessEnvironment(environment);
        gio.setProcessChannelMode(QProcess::MergedChannels);
        gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), file});
        ASSERT_TRUE(gio.waitForFinished(30000));
        ASSERT_EQ(gio.exitCode(), 0) << gio.readAll().toStdString();

        const std::optional<test::StartRecord> started = test::WaitForRecord(record);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->arguments, QStringList{entry.exec});
        const QString folder =
            QString::fromStdString(std::filesystem::canonical(entry.workingFolder.toStdString()));
        EXPECT_EQ(started->folder, folder);
    }
}

}  // namespace
}  // namespace valdmoor
