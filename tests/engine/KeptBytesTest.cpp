// KeptBytes::Open: the file of an entry's kept bytes is made beside its target, or the reason it
// cannot be is given, naming the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>

#include "TestData.h"
#include "engine/fetch/KeptBytes.h"

namespace valdmoor::test {
namespace {

TEST(KeptBytes, OpenMakesTheFileOrSaysWhyNot) {
    struct Case {
        const char* what;
        std::function<void(const QString& kept)> prepare;
        int errnum;          // of the reason; 0 with none
        const char* reason;  // what the reason says after the path; empty: the file is kept
    };
    const Case cases[] = {
        {"nothing there yet", [](const QString&) {}, 0, ""},
        {"a link by its name",
         [](const QString& kept) {
             ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(kept).constData()), 0);
         },
         ELOOP, "cannot be kept"},
        {"a folder by its name", [](const QString& kept) { ASSERT_TRUE(QDir().mkpath(kept)); },
         EISDIR, "cannot be kept"},
        {"a pipe by its name",
         [](const QString& kept) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(kept).constData(), 0600), 0);
         },
         0, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const File entry = EntryFor(QStringLiteral("big.pak"), "content");
        const QString target = dir.filePath(QStringLiteral("big.pak"));
        const QString kept = KeptBytes::PathFor(target, entry);
        c.prepare(kept);

        const KeptBytes::Opened opened = KeptBytes::Open(target, entry);
        if (*c.reason == '\0') {
            ASSERT_TRUE(opened.kept);
            EXPECT_FALSE(opened.error);
            EXPECT_EQ(opened.kept->Size(), 0);
            continue;
        }
        EXPECT_FALSE(opened.kept);
        EXPECT_EQ(opened.error.Kind(), ErrorKind::Disk);
        EXPECT_EQ(opened.error.Errno(), c.errnum);
        EXPECT_EQ(opened.error.Where(), QDir::toNativeSeparators(kept));
        EXPECT_TRUE(opened.error.Text().startsWith(QDir::toNativeSeparators(kept) +
                                                   QStringLiteral(": ") + c.reason))
            << opened.error.Text().toStdString();
    }
}

}  // namespace
}  // namespace valdmoor::test
