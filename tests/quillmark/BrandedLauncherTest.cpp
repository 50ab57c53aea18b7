// quillmark's output read back the way a branded launcher reads itself at start: a copy of the
// settings probe (the launcher's own settings start-up in a program) carries an image pack as a
// launcher build does, quillmark brands it, and the branded copy prints what it found. Stripped
// builds (as packaging leaves them) are branded and read the same way, and the pack probe (the
// launcher's own pack loading) still finds its pictures.

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>

#include "RunProgram.h"
#include "SigningKeys.h"
#include "TempTree.h"
#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"
#include "platform/ManifestKeys.h"
#include "platform/PngPackLayout.h"
#include "platform/SettingsBlock.h"
#include "version/ValdmoorVersion.h"

namespace valdmoor {
namespace {

namespace fs = std::filesystem;

TEST(BrandedLauncher, ReadsTheStringsQuillmarkWroteFromFixedBytes) {
    test::TempTree tree;
    const fs::path build = tree.Path() / "build", branded = tree.Path() / "branded";
    fs::copy_file(SETTINGS_PROBE, build);
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(QString::fromStdString(build.string())));
    writer.Set("RCDATA/1", SealPngPack(PngPackPayload({{-1, "pack"}})));
    ASSERT_TRUE(writer.Save(QString::fromStdString(build.string())));

    const test::ProgramResult brand =
        test::RunProgram({QUILLMARK_TOOL, "--news", "https://news.valdmoor.example/", "--base",
                          "https://upd.valdmoor.example/", "--run", "system\\game.exe",
                          build.string(), branded.string()});
    ASSERT_EQ(brand.exitStatus, 0) << brand.err;

    // The same bytes as every earlier quillmark wrote for these strings.
    const EmbeddedData data = EmbeddedData::Open(QString::fromStdString(branded.string()));
    EXPECT_EQ(data.Read(kSettingsEntryName).value_or("").toHex(),
              "eae7987fc8ddb22a81352a58cea7b1e30827790562bd414cd56fb9667a1ade56"
              "99cef8e8333d7015d573598a49b0bf4c36570ce76d3a028eb4a6eda11ce2e128"
              "8030e0d88380a7c7e600621ed82f16d3307d0324479524f7ecef6049f0a5cc67"
              "24d227f0a529fd939c149611d0c8f1388b714480c007a05145f3c8989b68f32b"
              "67b6b75c2a4e4e51b776d2cdce3d96c53c656576585ccb0addb07357223cc274"
              "462177cb17f10ed446b26db871");

    const test::ProgramResult start = test::RunProgram({branded.string()});
    ASSERT_EQ(start.exitStatus, 0) << start.err;
    EXPECT_NE(start.out.find("news=https://news.valdmoor.example/\n"
                             "base=https://upd.valdmoor.example/\n"
                             "run=system\\game.exe\n"),
              std::string::npos)
        << start.out;
}

// A build branded with a key never runs without it: one damaged byte in the keys entry's name
// (which leaves the directory whole, the entry only not found), in the key itself or in the
// settings' record of it makes the launcher's start-up refuse the build and quillmark --show fail.
TEST(BrandedLauncher, ABuildWhoseKeysCannotBeReadRefusesToStart) {
    test::TempTree tree;
    const fs::path build = tree.Path() / "build", branded = tree.Path() / "branded";
    fs::copy_file(SETTINGS_PROBE, build);
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(QString::fromStdString(build.string())));
    writer.Set("RCDATA/1", SealPngPack(PngPackPayload({{-1, "pack"}})));
    ASSERT_TRUE(writer.Save(QString::fromStdString(build.string())));
    const test::KeyFiles key = test::MakeKeyPair(tree.Path(), "publish-key");
    const test::ProgramResult brand = test::RunProgram(
        {QUILLMARK_TOOL, "--key", key.publicKey.string(), "--news", "https://n.example/", "--base",
         "https://u.example/", "--run", "game", build.string(), branded.string()});
    ASSERT_EQ(brand.exitStatus, 0) << brand.err;

    QFile file(QString::fromStdString(branded.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const EmbeddedData data = EmbeddedData::Open(QString::fromStdString(branded.string()));
    ASSERT_TRUE(data.Find(kManifestKeysEntryName) && data.Find(kSettingsEntryName));
    const qsizetype name = whole.lastIndexOf(QByteArray("\x0c\0\0\0MANIFESTKEYS", 16)) + 4;
    ASSERT_GT(name, 4);
    struct Case {
        const char* what;
        qsizetype at;  // -1: undamaged
    };
    const Case cases[] = {
        {"undamaged", -1},
        {"the keys entry's name", name + 11},
        {"the key", qsizetype(data.Find(kManifestKeysEntryName)->offset) + 7},
        {"the settings' record of the keys",
         qsizetype(data.Find(kSettingsEntryName)->offset) + kSettingsBlockSize + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path damaged = tree.Path() / "damaged";
        QByteArray bytes = whole;
        if (c.at >= 0) bytes[c.at] = char(bytes[c.at] ^ 0x01);
        QFile out(QString::fromStdString(damaged.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
        out.close();
        fs::permissions(damaged, fs::perms::owner_all);

        const test::ProgramResult start = test::RunProgram({damaged.string()});
        const test::ProgramResult show =
            test::RunProgram({QUILLMARK_TOOL, "--show", damaged.string()});
        if (c.at < 0) {
            EXPECT_EQ(start.exitStatus, 0) << start.out;
            EXPECT_NE(start.out.find("keys=" + key.publicHex + "\n"), std::string::npos);
            EXPECT_EQ(show.exitStatus, 0) << show.err;
            continue;
        }
        EXPECT_EQ(start.exitStatus, 3) << start.out;
        EXPECT_NE(start.out.find("error: The launcher's keys are damaged."), std::string::npos)
            << start.out;
        EXPECT_EQ(show.exitStatus, 2) << show.out;
        EXPECT_NE(show.err.find("its keys are damaged"), std::string::npos) << show.err;
        // Branded again, it would keep keys it cannot read: refused; with --key it is repaired.
        const fs::path again = tree.Path() / "again";
        const std::vector<std::string> branding = {
            "--news", "https://n.example/", "--base", "https://u.example/", "--run", "game"};
        std::vector<std::string> keep{QUILLMARK_TOOL};
        keep.insert(keep.end(), branding.begin(), branding.end());
        std::vector<std::string> repair = keep;
        repair.insert(repair.begin() + 1, {"--key", key.publicKey.string()});
        for (std::vector<std::string>* args : {&keep, &repair})
            args->insert(args->end(), {damaged.string(), again.string()});
        EXPECT_EQ(test::RunProgram(keep).exitStatus, 2);
        EXPECT_FALSE(fs::exists(again));
        ASSERT_EQ(test::RunProgram(repair).exitStatus, 0);
        const test::ProgramResult repaired = test::RunProgram({again.string()});
        EXPECT_EQ(repaired.exitStatus, 0) << repaired.out;
        EXPECT_NE(repaired.out.find("keys=" + key.publicHex + "\n"), std::string::npos);
        fs::remove(again);
    }
}

const std::vector<std::string> kBranding = {"--news", "https://news.valdmoor.example/",
                                            "--base", "https://upd.valdmoor.example/",
                                            "--run",  "system\\game.exe"};
const char kBrandedSettings[] =
    "news=https://news.valdmoor.example/\nbase=https://upd.valdmoor.example/"
    "\nrun=system\\game.exe\n";
const char kBrandedShow[] =
    "news: https://news.valdmoor.example/\nbase: https://upd.valdmoor.example/\n"
    "run: system\\game.exe\nversion: ";

class StrippedBuild : public ::testing::Test {
  protected:
    test::TempTree tree;

    void Strip(const fs::path& file) {
        const test::ProgramResult strip = test::RunProgram({STRIP_TOOL, file.string()});
        ASSERT_EQ(strip.exitStatus, 0) << strip.err;
    }
    void Brand(const fs::path& in, const fs::path& out) {
        std::vector<std::string> args{QUILLMARK_TOOL};
        args.insert(args.end(), kBranding.begin(), kBranding.end());
        args.insert(args.end(), {in.string(), out.string()});
        const test::ProgramResult brand = test::RunProgram(args);
        ASSERT_EQ(brand.exitStatus, 0) << brand.err;
    }
    // Strips before branding (a packaged build, branded by its operator) or after it (a branded
    // build that went through packaging).
    fs::path StrippedAndBranded(const fs::path& build, bool stripFirst) {
        const fs::path copy = tree.Path() / "copy", branded = tree.Path() / "branded";
        fs::remove(copy);
        fs::remove(branded);
        fs::copy_file(build, copy);
        if (stripFirst) Strip(copy);
        Brand(copy, branded);
        if (!stripFirst) Strip(branded);
        return branded;
    }
};

TEST_F(StrippedBuild, IsBrandedAndReadsItsSettingsAndItsPack) {
    // The settings probe carries a pack as the launcher's build step leaves it.
    const fs::path build = tree.Path() / "settings-build";
    fs::copy_file(SETTINGS_PROBE, build);
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(QString::fromStdString(build.string())));
    writer.Set("RCDATA/1", SealPngPack(PngPackPayload({{-1, "pack"}})));
    ASSERT_TRUE(writer.Save(QString::fromStdString(build.string())));

    for (const bool stripFirst : {true, false}) {
        SCOPED_TRACE(stripFirst ? "stripped, then branded" : "branded, then stripped");
        const test::ProgramResult settings =
            test::RunProgram({StrippedAndBranded(build, stripFirst).string()});
        EXPECT_EQ(settings.exitStatus, 0) << settings.err;
        EXPECT_NE(settings.out.find(kBrandedSettings), std::string::npos) << settings.out;

        // Exit 0: picture -1 of the pack embedded at build time is the probe's picture.
        const test::ProgramResult pack =
            test::RunProgram({StrippedAndBranded(PACK_PROBE, stripFirst).string()});
        EXPECT_EQ(pack.exitStatus, 0) << pack.err;
    }
}

TEST_F(StrippedBuild, LauncherShowsItsBrandingAndVersion) {
    const fs::path branded = StrippedAndBranded(LAUNCHER, true);
    ASSERT_LT(fs::file_size(branded), fs::file_size(LAUNCHER));
    const test::ProgramResult show = test::RunProgram({QUILLMARK_TOOL, "--show", branded.string()});
    EXPECT_EQ(show.exitStatus, 0) << show.err;
    EXPECT_EQ(show.out, std::string(kBrandedShow) + kProjectVersion + "\n");
}

}  // namespace
}  // namespace valdmoor
