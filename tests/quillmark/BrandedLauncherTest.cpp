// quillmark's output read back the way a branded launcher reads itself at start: a copy of the
// settings probe (the launcher's own settings start-up in a program) carries an image pack as a
// launcher build does, quillmark brands it, and the branded copy prints what it found.

#include <gtest/gtest.h>

#include <filesystem>

#include "EmbeddedData.h"
#include "EmbeddedDataWriter.h"
#include "PngPackLayout.h"
#include "RunProgram.h"
#include "SettingsBlock.h"
#include "TempTree.h"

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

}  // namespace
}  // namespace valdmoor
