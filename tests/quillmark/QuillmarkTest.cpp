#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "EmbeddedData.h"
#include "EmbeddedDataWriter.h"
#include "PngPackLayout.h"
#include "SettingsBlock.h"

namespace valdmoor {
namespace {

struct RunResult {
    int exitCode = -1;
    QByteArray out, err;
};

class QuillmarkTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    const QByteArray image = QByteArray(
        "\x7f"
        "ELF stand-in launcher image",
        28);
    const QByteArray pack = SealPngPack(PngPackPayload({{-1, "first pack"}}));

    QString Path(const QString& name) const { return dir.filePath(name); }

    QString Write(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return Path(name);
    }
    // A build as the launcher's link step leaves it: the program image and its image pack.
    QString Launcher(const QString& name = "launcher") {
        Write(name, image);
        QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EmbeddedDataWriter writer;
        EXPECT_TRUE(writer.Load(Path(name)));
        writer.Set("RCDATA/1", pack);
        EXPECT_TRUE(writer.Save(Path(name)));
        return Path(name);
    }
    RunResult Quillmark(const QStringList& args) {
        QProcess process;
        process.start(QUILLMARK_TOOL, args);
        process.waitForFinished(30000);
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }
    QStringList Strings() const {
        return {"--news", "https://valdmoor.example/news/",
                "--base", "https://upd.valdmoor.example/",
                "--run",  "system\\game.exe"};
    }
};

TEST_F(QuillmarkTest, BrandsACopyWithTheSettingsBlockAndShowsIt) {
    const QString in = Launcher();
    const RunResult run = Quillmark(Strings() << in << Path("branded"));
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const EmbeddedData out = EmbeddedData::Open(Path("branded"));
    ASSERT_EQ(out.GetStatus(), EmbeddedData::Status::Ok);
    EXPECT_EQ(out.Read("RCDATA/1"), pack);
    const SettingsStrings strings = DecodeSettingsBlock(out.Read("SETTINGS").value_or(""));
    EXPECT_EQ(strings.newsUrl, "https://valdmoor.example/news/");
    EXPECT_EQ(strings.baseUrl, "https://upd.valdmoor.example/");
    EXPECT_EQ(strings.runCustom, "system\\game.exe");
    QFile branded(Path("branded"));
    ASSERT_TRUE(branded.open(QIODevice::ReadOnly));
    EXPECT_EQ(branded.read(image.size()), image);
    EXPECT_TRUE(branded.permissions() & QFile::ExeOwner);
    EXPECT_EQ(EmbeddedData::Open(in).Find("SETTINGS"), nullptr);  // the input stays as it was

    const RunResult show = Quillmark({"--show", Path("branded")});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.out,
              "news: https://valdmoor.example/news/\nbase: https://upd.valdmoor.example/\n"
              "run: system\\game.exe\n");
    EXPECT_EQ(Quillmark({"--show", in}).out, "news: \nbase: \nrun: \n");
}

TEST_F(QuillmarkTest, ReplacesTheImagePackAndRebrandsInPlace) {
    const QString in = Launcher();
    const QByteArray newPack = SealPngPack(PngPackPayload({{-1, "second"}, {50, "pack"}}));
    const RunResult run =
        Quillmark(Strings() << "--pack" << Write("new.pack", newPack) << in << in);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(EmbeddedData::Open(in).Read("RCDATA/1"), newPack);

    ASSERT_EQ(Quillmark({"--news", "n", "--base", "b/", "--run", "r", in, in}).exitCode, 0);
    const EmbeddedData twice = EmbeddedData::Open(in);
    EXPECT_EQ(twice.Entries().size(), 2u);
    EXPECT_EQ(DecodeSettingsBlock(twice.Read("SETTINGS").value_or("")).baseUrl, "b/");
    EXPECT_EQ(twice.Read("RCDATA/1"), newPack);
}

TEST_F(QuillmarkTest, RefusesAndWritesNothing) {
    const QString in = Launcher();
    QByteArray flipped = pack;
    flipped[2] = char(flipped[2] ^ 1);
    QByteArray damagedTrailer;
    {
        QFile file(in);
        file.open(QIODevice::ReadOnly);
        damagedTrailer = file.readAll();
        damagedTrailer[damagedTrailer.size() - 8] = '\x70';  // directory offset past the file
    }
    EmbeddedDataWriter other;
    Write("no-pack", image);
    other.Load(Path("no-pack"));
    other.Set("STRINGS", "x");
    other.Save(Path("no-pack"));

    const QStringList tooLong = {"--news",         QString(40, 'n'), "--base",
                                 QString(40, 'b'), "--run",          QString(4, 'r')};
    const QStringList cases[] = {
        tooLong + QStringList{in, Path("out")},
        Strings() << Write("plain", "just a file") << Path("out"),
        Strings() << Write("damaged", damagedTrailer) << Path("out"),
        Strings() << Path("no-pack") << Path("out"),
        Strings() << Path("missing") << Path("out"),
        Strings() << "--pack" << Write("flipped.pack", flipped) << in << Path("out"),
        Strings() << "--pack" << Write("short.pack", "tiny") << in << Path("out"),
        Strings() << "--pack" << Path("missing.pack") << in << Path("out"),
    };
    for (const QStringList& args : cases) {
        const RunResult run = Quillmark(args);
        EXPECT_EQ(run.exitCode, 1) << qPrintable(args.join(' '));
        EXPECT_TRUE(run.err.startsWith("quillmark: ")) << run.err.constData();
        EXPECT_FALSE(QFile::exists(Path("out"))) << qPrintable(args.join(' '));
    }
    // In place: the refused build is left byte for byte.
    const QByteArray before = [&] {
        QFile f(in);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(Quillmark(tooLong + QStringList{in, in}).exitCode, 1);
    QFile after(in);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(Quillmark({"--show", Path("plain")}).exitCode, 1);
}

TEST_F(QuillmarkTest, UsageErrorsExitWithTwo) {
    const QString in = Launcher();
    const QStringList cases[] = {
        {},
        {"--show"},
        {"--news", "n", "--base", "b/", in, Path("out")},
        Strings() << in,
        Strings() << in << Path("out") << "extra",
        Strings() << "--colour"
                  << "red" << in << Path("out"),
        Strings() << in << Path("out") << "--pack",
    };
    for (const QStringList& args : cases) {
        const RunResult run = Quillmark(args);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(args.join(' '));
        EXPECT_TRUE(run.err.contains("usage:"));
    }
    EXPECT_EQ(Quillmark({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace valdmoor
