#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PackFixtures.h"
#include "controls/TPngPack.h"
#include "core/Exception.h"
#include "platform/PngPackLayout.h"

namespace valdmoor {
namespace {

class PngPackToolTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;

    // Returns the path so that a call can stand inside an ID=FILE argument.
    QString Save(const QString& name, const QImage& image) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Opening for writing empties a file that already exists. The QFile closes on return, so the
    // bytes are on disk before the tool starts.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QByteArray Read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // A crash comes back as exit code -1, so it is not mistaken for the 0, 1 or 2 that the tests
    // expect.
    RunResult Tool(const QStringList& args) { return RunProgram(PNGPACK_TOOL, args); }
};

// QImage equality also compares the pixel format, and a decoded PNG may come back in another one,
// so both sides are brought to ARGB32.
QImage Argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST_F(PngPackToolTest, BuildListAndReadBackPixelEqual) {
    // The three pictures cover pixels with alpha, without alpha and with a palette.
    const QImage background = Pattern(40, 30, 1);
    const QImage rgb = Pattern(9, 7, 2, QImage::Format_RGB32);
    const QImage palette = Pattern(6, 6, 3, QImage::Format_Indexed8);
    const QString pack = dir.filePath("skin.pack");
    const RunResult build = Tool({"build", pack, "-1=" + Save("bg.png", background),
                                  "50=" + Save("rgb.png", rgb), "150=" + Save("pal.png", palette)});
    ASSERT_EQ(build.exitCode, 0) << build.err.constData();

    const RunResult list = Tool({"list", pack});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    // The listing runs from the last entry to the first, while the offsets follow the order of the
    // arguments: -1 at 0, 50 after the background, 150 after both.
    const QList<QByteArray> lines = list.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const qsizetype bgSize = PngBytes(background).size();  // Qt writes the same bytes again
    const qsizetype rgbSize = PngBytes(rgb).size();
    EXPECT_EQ(lines[0], QByteArray("150 ") + QByteArray::number(bgSize + rgbSize) + " 6x6");
    EXPECT_EQ(lines[1], QByteArray("50 ") + QByteArray::number(bgSize) + " 9x7");
    EXPECT_EQ(lines[2], "-1 0 40x30");

    TPngPack reader;
    reader.LoadFromBytes(Read(pack));
    QImage image;
    reader.GetImage(-1, image);
    EXPECT_EQ(Argb(image), background);
    reader.GetImage(50, image);
    EXPECT_EQ(Argb(image), Argb(rgb));
    reader.GetImage(150, image);
    // The palette picture is compared after its own reduction to indexed colours, not with the
    // full pattern it was made from.
    EXPECT_EQ(Argb(image), Argb(palette));
}

TEST_F(PngPackToolTest, OneImagePackAndDuplicateIdsAsTheReaderSeesThem) {
    const QString one = dir.filePath("one.pack");
    ASSERT_EQ(Tool({"build", one, "7=" + Save("a.png", Pattern(2, 3, 0))}).exitCode, 0);
    EXPECT_EQ(Tool({"list", one}).out, "7 0 2x3\n");
    // The pack holds the datastream and one 12-byte entry, then the 20-byte key.
    EXPECT_EQ(Read(one).size(), PngBytes(Pattern(2, 3, 0)).size() + 12 + 20);

    const QString dup = dir.filePath("dup.pack");
    const QImage later = Pattern(5, 5, 9);
    // A repeated ID is not an error for the tool. The two pictures differ in size as well as in
    // pixels, so the reader's choice is plain.
    ASSERT_EQ(
        Tool({"build", dup, "7=" + Save("a.png", Pattern(2, 3, 0)), "7=" + Save("b.png", later)})
            .exitCode,
        0);
    TPngPack reader;
    reader.LoadFromBytes(Read(dup));
    QImage image;
    reader.GetImage(7, image);
    EXPECT_EQ(Argb(image), later);
}

TEST_F(PngPackToolTest, TrailingBytesAfterIendAreNotStored) {
    const QString png = Write("tail.png", PngBytes(Pattern(3, 3, 1)) + "garbage after IEND");
    const QString pack = dir.filePath("tail.pack");
    ASSERT_EQ(Tool({"build", pack, "1=" + png}).exitCode, 0);
    // The size is that of the picture alone plus 12 and 20. Storing the tail would add its 18
    // bytes.
    EXPECT_EQ(Read(pack).size(), PngBytes(Pattern(3, 3, 1)).size() + 12 + 20);
}

TEST_F(PngPackToolTest, RefusesInputThatIsNotAPngAndWritesNothing) {
    const QString good = Save("good.png", Pattern(2, 2, 0));
    QByteArray broken = PngBytes(Pattern(4, 4, 0));
    // The search finds the chunk's type, and its data starts four bytes later. Changing a data
    // byte also makes the chunk's CRC wrong.
    const qsizetype idat = broken.indexOf("IDAT");
    broken[idat + 4] = char(broken[idat + 4] ^ 0x0f);  // the zlib header of the image data
    QImage jpegSource = Pattern(4, 4, 0, QImage::Format_RGB32);
    const QString jpeg = dir.filePath("photo.jpg");
    ASSERT_TRUE(jpegSource.save(jpeg, "JPEG"));
    // The first five entries fail because of the file, the last four because of the ID: not a
    // number, beyond 32 bits, absent with its equals sign, or empty.
    const QStringList bad[] = {
        {"1=" + Write("text.png", "just some text")},
        {"1=" + Write("truncated.png", PngBytes(Pattern(4, 4, 0)).left(30))},
        {"1=" + Write("broken.png", broken)},
        {"1=" + jpeg},
        {"1=" + dir.filePath("missing.png")},
        {"x=" + good},
        {"99999999999=" + good},
        {good},
        {"=" + good},
    };
    for (const QStringList& entries : bad) {
        const QString pack = dir.filePath("out.pack");
        // Removing the pack in each round ties the check for its absence to this run alone.
        QFile::remove(pack);
        const RunResult run = Tool(QStringList{"build", pack} + entries);
        EXPECT_NE(run.exitCode, 0) << qPrintable(entries.join(' '));
        EXPECT_TRUE(run.err.contains("valdmoor-pngpack: ")) << run.err.constData();
        EXPECT_FALSE(QFile::exists(pack)) << qPrintable(entries.join(' '));
    }
}

TEST_F(PngPackToolTest, ListRefusesAPackThatFailsItsDigest) {
    const QString pack = dir.filePath("skin.pack");
    ASSERT_EQ(Tool({"build", pack, "-1=" + Save("a.png", Pattern(4, 4, 0))}).exitCode, 0);
    QByteArray bytes = Read(pack);
    // One flipped bit leaves the length as it was, so only a check of the content can notice it.
    bytes[3] = char(bytes[3] ^ 0x04);
    const RunResult run = Tool({"list", Write("flipped.pack", bytes)});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("digest does not match")) << run.err.constData();
    EXPECT_NE(Tool({"list", dir.filePath("missing.pack")}).exitCode, 0);
}

// A pack that opens but has an entry TPngPack could not decode: list names it and fails, for an
// entry cut after its header as for one that is no PNG at all.
TEST_F(PngPackToolTest, ListRefusesAnEntryThatIsNotAWholePngDatastream) {
    const QByteArray whole = PngBytes(Pattern(4, 3, 0));
    // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end inside the header of the
    // next chunk.
    const QByteArray cut = PngBytes(Pattern(5, 5, 1)).left(40);  // signature and IHDR only
    const qsizetype second = whole.size();
    const qsizetype third = second + cut.size();
    // The tool refuses to build from such data, so the pack is put together directly. Its seal is
    // correct, which lets list get past the digest and reach the entries.
    const QString pack = Write(
        "damaged.pack", SealPngPack(PngPackPayload({{-1, whole}, {50, cut}, {51, "no picture"}})));
    const RunResult run = Tool({"list", pack});
    EXPECT_EQ(run.exitCode, 2);
    // A bad entry does not stop the listing: the good entry after the two bad ones is still
    // printed. The error names 51, the first bad one in listing order.
    EXPECT_EQ(run.out, "51 " + QByteArray::number(third) + " not-a-png\n50 " +
                           QByteArray::number(second) + " not-a-png\n-1 0 4x3\n");
    EXPECT_TRUE(
        run.err.contains("damaged.pack: an entry does not point at a PNG image (ID 51 at "
                         "offset " +
                         QByteArray::number(third) + ")"))
        << run.err.constData();
}

// An existing PACK_OUT that is not a regular file stays what it is; a link is followed, so a
// link to a FIFO is refused and a link to a pack gets the new pack behind it.
TEST_F(PngPackToolTest, BuildRefusesAnOutputThatIsNotARegularFile) {
    const QString png = "1=" + Save("a.png", Pattern(2, 2, 0));
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo.pack"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("fifo.pack"), dir.filePath("link.pack")));
    QStringList refused = {dir.filePath("fifo.pack"), dir.filePath("link.pack")};
    const QByteArray device = QFile::encodeName(dir.filePath("device.pack"));
    // Making a device node needs privileges, so without them the device case is left out and the
    // list stays at two.
    if (::mknod(device.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        refused << dir.filePath("device.pack");
    for (const QString& out : refused) {
        const RunResult run = Tool({"build", out, png});
        EXPECT_EQ(run.exitCode, 2) << qPrintable(out);
        EXPECT_TRUE(run.err.contains(": an output replaces only a regular file"))
            << run.err.constData();
    }
    // lstat looks at the name itself and follows no link, so it shows whether the FIFO was
    // replaced by a file.
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    if (refused.size() == 3) {
        ASSERT_EQ(::lstat(device.constData(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }

    // The old content is no pack at all, so a successful list afterwards proves that the target
    // was rewritten, while symLinkTarget proves that the link survived.
    Write("skin-2.pack", "older pack");
    ASSERT_TRUE(QFile::link(dir.filePath("skin-2.pack"), dir.filePath("skin.pack")));
    ASSERT_EQ(Tool({"build", dir.filePath("skin.pack"), png}).exitCode, 0);
    EXPECT_EQ(QFileInfo(dir.filePath("skin.pack")).symLinkTarget(), dir.filePath("skin-2.pack"));
    EXPECT_EQ(Tool({"list", dir.filePath("skin-2.pack")}).out, "1 0 2x2\n");
}

TEST_F(PngPackToolTest, UsageErrorsExitWithOneAndNameTheArgument) {
    const QString good = Save("good.png", Pattern(2, 2, 0));
    const QString pack = dir.filePath("out.pack");
    struct Case {
        QStringList args;
        QByteArray error;
    };
    const Case cases[] = {
        {{}, "the command is missing: build or list"},
        {{"build"}, "build: PACK_OUT is missing"},
        {{"build", pack}, "build: ID=FILE.png is missing"},
        {{"list"}, "list: PACK is missing"},
        {{"list", pack, "extra"}, "list: unexpected argument \"extra\""},
        {{"pack", "a", "b"}, "unknown command \"pack\": build or list"},
        {{"build", pack, "x=" + good},
         "build: \"x=" + good.toUtf8() + "\" is not ID=FILE.png with a 32-bit decimal ID"},
        {{"build", pack, "1="}, "build: \"1=\" is not ID=FILE.png"},
        {{"--verbose", "list", pack}, "unknown option --verbose"},
    };
    for (const Case& c : cases) {
        const RunResult run = Tool(c.args);
        EXPECT_EQ(run.exitCode, 1) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(run.err.startsWith("valdmoor-pngpack: " + c.error)) << run.err.constData();
        EXPECT_TRUE(run.err.contains("\nusage: valdmoor-pngpack")) << run.err.constData();
        // The pack must stay absent for the whole loop, which is why the one build that succeeds
        // comes after it.
        EXPECT_FALSE(QFile::exists(pack));
    }
    // An identifier that reads as an option is still an identifier.
    EXPECT_EQ(Tool({"build", pack, "-5=" + good}).exitCode, 0);
    EXPECT_EQ(Tool({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace valdmoor
