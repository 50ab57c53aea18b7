/*
 * Runs the quillmark tool as a separate process on small fake launcher builds and checks its exit
 * code, its output and the files it leaves. The helpers at the top build PNG-shaped pictures and
 * sealed image packs, and the fixture writes them into a temporary directory, where Launcher()
 * makes a build that carries a pack. A typical test brands that build into a second file, then
 * reads the result back twice: through EmbeddedData for the raw entries and through the tool's own
 * --show for the text. The refusal tests use tables of arguments with the expected start of the
 * error message, and also check that no output file appeared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>

#include "SigningKeys.h"
#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"
#include "platform/ManifestKeys.h"
#include "platform/PngPackLayout.h"
#include "platform/SettingsBlock.h"

namespace valdmoor {
namespace {

// A PNG-shaped datastream: signature, IHDR of the given size, one data chunk, IEND. Nothing here
// decodes pixels, so the CRCs can stay zero.
QByteArray FakePng(quint32 width, quint32 height) {
    // The length is given because the signature is raw bytes, not text: 8 bytes, the first above
    // 0x7f.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk in PNG order: a 4-byte big-endian body length, the 4-byte type, the body,
    // then 4 CRC bytes. The length counts the body alone, so "pixels" is written with length 6 but
    // takes 18 bytes in the stream.
    auto chunk = [&png](const char* type, const QByteArray& body) {
        char length[4];
        qToBigEndian<quint32>(quint32(body.size()), length);
        png.append(length, 4).append(type, 4).append(body).append(4, '\0');
    };
    // An IHDR body is 13 bytes: width and height take the first 8, and the other 5 stay zero. With
    // its length, type and CRC the whole chunk takes 25 bytes, a figure the cut-off picture in
    // RefusesAndWritesNothing depends on.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    chunk("IHDR", ihdr);
    chunk("IDAT", "pixels");
    chunk("IEND", {});
    return png;
}

// Holds what one run of the tool left behind. The two output streams stay apart so that a test can
// require one of them to be empty.
struct RunResult {
    int exitCode = -1;
    QByteArray out, err;
};

// A pack of fake pictures at the given ids.
QByteArray PackOf(const std::vector<std::int32_t>& ids) {
    std::vector<std::pair<std::int32_t, QByteArray>> images;
    // Id -1 gets an 8 by 2 picture and the others 2 by 2, so the background's bytes differ from
    // those of the buttons.
    for (const std::int32_t id : ids) images.emplace_back(id, FakePng(id == -1 ? 8 : 2, 2));
    return SealPngPack(PngPackPayload(images));
}

// The ids the launcher asks a pack for by number: its background and the main buttons' faces.
std::vector<std::int32_t> DocumentedIds() {
    // Gives 19 ids: -1, then 50 to 58 and 150 to 158, both ranges inclusive.
    std::vector<std::int32_t> ids{-1};
    for (std::int32_t id = 50; id <= 58; ++id) ids.push_back(id);
    for (std::int32_t id = 150; id <= 158; ++id) ids.push_back(id);
    return ids;
}

// Takes the ids by value, so the caller's list is untouched. Each id in left must be present in
// ids: find() would otherwise return end(), which erase() must not be given.
std::vector<std::int32_t> Without(std::vector<std::int32_t> ids,
                                  const std::vector<std::int32_t>& left) {
    for (const std::int32_t id : left) ids.erase(std::find(ids.begin(), ids.end(), id));
    return ids;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own empty directory,
// removed again when the QTemporaryDir is destroyed. File names such as "out" or "plain" can
// therefore be reused between tests, but within one test they are shared.
class QuillmarkTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // The literal is split after "\x7f" because a hex escape takes as many hex digits as follow
    // it, and the E of ELF would be read as one more. The length is 1 + 27 = 28 and must be
    // changed along with the text.
    const QByteArray image = QByteArray(
        "\x7f"
        "ELF stand-in launcher image",
        28);
    // The only entry here is not a PNG and the button ids are absent, yet builds carrying this
    // pack are expected to brand with exit code 0. The checks on pictures and ids show up in these
    // tests only for a pack given with --pack.
    const QByteArray pack = SealPngPack(PngPackPayload({{-1, "first pack"}}));

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Replaces any file of that name and returns its full path, so a call can stand directly
    // inside an argument list. The QFile is closed when the function returns, so the bytes are on
    // disk before the caller uses the path. The check is an EXPECT because GoogleTest's ASSERT
    // macros need a function that returns void.
    QString Write(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return Path(name);
    }
    // A build as the launcher's link step leaves it: the program image and its image pack.
    QString Launcher(const QString& name = "launcher") {
        Write(name, image);
        // The owner's execute bit is set before the writer saves the file, so that a test can
        // check that the bit reaches the branded copy.
        QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EmbeddedDataWriter writer;
        EXPECT_TRUE(writer.Load(Path(name)));
        writer.Set("RCDATA/1", pack);
        EXPECT_TRUE(writer.Save(Path(name)));
        return Path(name);
    }
    // The arguments go to the process as a list with no shell between, so backslashes, spaces and
    // empty strings arrive as written. The wait ends after 30 seconds, which keeps a hanging tool
    // from blocking the suite.
    RunResult Quillmark(const QStringList& args) {
        QProcess process;
        process.start(QUILLMARK_TOOL, args);
        process.waitForFinished(30000);
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }
    // A complete, valid set of the three required options, to which tests append their own
    // arguments. The values take 30 + 29 + 15 = 74 UTF-16 units, within the 83 the settings block
    // holds; a longer value here would make every branding that uses it fail.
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
    // The program image must still be the first 28 bytes of the branded file, so the embedded
    // entries may only follow it.
    EXPECT_EQ(branded.read(image.size()), image);
    EXPECT_TRUE(branded.permissions() & QFile::ExeOwner);
    EXPECT_EQ(EmbeddedData::Open(in).Find("SETTINGS"), nullptr);  // the input stays as it was

    const RunResult show = Quillmark({"--show", Path("branded")});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.out,
              "news: https://valdmoor.example/news/\nbase: https://upd.valdmoor.example/\n"
              "run: system\\game.exe\nversion: \n");
    // A build that was not branded is still a valid input for --show: the four labels appear with
    // nothing after them.
    EXPECT_EQ(Quillmark({"--show", in}).out, "news: \nbase: \nrun: \nversion: \n");
}

TEST_F(QuillmarkTest, ShowsTheVersionTheBuildCarriesThroughBranding) {
    const QString in = Launcher();
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(in));
    // The version is written straight into the build with the writer, since it belongs to the
    // build and not to the options given at branding. The branding below has to carry it over
    // unchanged.
    writer.Set("VERSION", "7.3");
    ASSERT_TRUE(writer.Save(in));
    EXPECT_EQ(Quillmark({"--show", in}).out, "news: \nbase: \nrun: \nversion: 7.3\n");

    ASSERT_EQ(Quillmark(Strings() << in << Path("branded")).exitCode, 0);
    EXPECT_EQ(Quillmark({"--show", Path("branded")}).out,
              "news: https://valdmoor.example/news/\nbase: https://upd.valdmoor.example/\n"
              "run: system\\game.exe\nversion: 7.3\n");
}

// The news page without the web engine's sandbox is the operator's choice at each branding: off
// unless asked for, and off again when a build is branded once more without it.
TEST_F(QuillmarkTest, AllowsTheNewsWithoutTheSandboxOnlyWhenAskedAtThisBranding) {
    const QString in = Launcher();
    // Reads the raw entry and turns an absent one into "none", which cannot be confused with the
    // stored "1".
    const auto entry = [](const QString& build) {
        return EmbeddedData::Open(build).Read("NEWS/WITHOUT-SANDBOX").value_or("none");
    };
    ASSERT_EQ(Quillmark(Strings() << in << Path("plain")).exitCode, 0);
    EXPECT_EQ(entry(Path("plain")), "none");
    EXPECT_EQ(Quillmark({"--show", Path("plain")}).out.count("sandbox"), 0);

    ASSERT_EQ(Quillmark(Strings() << "--news-without-sandbox" << in << Path("allowed")).exitCode,
              0);
    EXPECT_EQ(entry(Path("allowed")), "1");
    EXPECT_TRUE(Quillmark({"--show", Path("allowed")})
                    .out.endsWith("version: \nnews without sandbox: allowed\n"));

    // The input here is the build that already has the entry, so "none" below proves that branding
    // removes it. Keys, mirrors and language buttons behave the other way round and survive a
    // branding that does not name them.
    ASSERT_EQ(Quillmark(Strings() << Path("allowed") << Path("again")).exitCode, 0);
    EXPECT_EQ(entry(Path("again")), "none");
    EXPECT_EQ(Quillmark({"--show", "--news-without-sandbox", Path("allowed")}).exitCode, 1);
}

TEST_F(QuillmarkTest, ReplacesTheImagePackAndRebrandsInPlace) {
    // Input and output are the same path in both brandings below, so the tool has to finish
    // reading the build before it replaces it.
    const QString in = Launcher();
    const QByteArray newPack = PackOf(DocumentedIds());
    const RunResult run =
        Quillmark(Strings() << "--pack" << Write("new.pack", newPack) << in << in);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(EmbeddedData::Open(in).Read("RCDATA/1"), newPack);

    ASSERT_EQ(
        Quillmark({"--news", "about:blank", "--base", "http://b/", "--run", "r", in, in}).exitCode,
        0);
    const EmbeddedData twice = EmbeddedData::Open(in);
    // Two entries, the pack and the settings: the second branding replaced SETTINGS instead of
    // adding another. No --pack was given that time, so the pack from the first branding must
    // still be there.
    EXPECT_EQ(twice.Entries().size(), 2u);
    EXPECT_EQ(DecodeSettingsBlock(twice.Read("SETTINGS").value_or("")).baseUrl, "http://b/");
    EXPECT_EQ(twice.Read("RCDATA/1"), newPack);
}

TEST_F(QuillmarkTest, RefusesAndWritesNothing) {
    const QString in = Launcher();
    QByteArray flipped = pack;
    // One flipped bit in the third byte must be enough for the pack to be refused.
    flipped[2] = char(flipped[2] ^ 1);
    QByteArray damagedTrailer;
    {
        QFile file(in);
        file.open(QIODevice::ReadOnly);
        damagedTrailer = file.readAll();
        damagedTrailer[damagedTrailer.size() - 8] = '\x70';  // directory offset past the file
    }
    // Packs that open, with an entry the launcher cannot decode: not a PNG at all, and one cut
    // after its header.
    const QByteArray notPng = SealPngPack(PngPackPayload({{-1, FakePng(4, 4)}, {50, "text"}}));
    // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk, so the header is whole and
    // the data and IEND chunks are gone. Both this pack and the one above also lack button ids,
    // which alone would give exit code 1; the expected 2 means that a bad picture is reported
    // first.
    const QByteArray cutPng = SealPngPack(PngPackPayload({{-1, FakePng(4, 4).left(33)}}));
    EmbeddedDataWriter other;
    // This file has a readable set of embedded entries but no image pack among them, unlike
    // "plain" below, which has no entries at all.
    Write("no-pack", image);
    other.Load(Path("no-pack"));
    other.Set("STRINGS", "x");
    other.Save(Path("no-pack"));

    // 39 + 39 + 14 units: over the block's 83.
    const QStringList tooLong = {"--news", "https://" + QString(30, 'n') + "/",
                                 "--base", "https://" + QString(30, 'b') + "/",
                                 "--run",  QString(14, 'r')};
    struct Case {
        QStringList args;
        int exitCode;  // 1: the strings themselves; 2: the files
    };
    // The Write() calls run while the table is built, so all the input files exist before the
    // first case runs. Some are used again after the loop: "not-png.pack" for its message and
    // "plain" for --show.
    const Case cases[] = {
        {tooLong + QStringList{in, Path("out")}, 1},
        {Strings() << Write("plain", "just a file") << Path("out"), 2},
        {Strings() << Write("damaged", damagedTrailer) << Path("out"), 2},
        {Strings() << Path("no-pack") << Path("out"), 2},
        {Strings() << Path("missing") << Path("out"), 2},
        {Strings() << "--pack" << Write("flipped.pack", flipped) << in << Path("out"), 2},
        {Strings() << "--pack" << Write("short.pack", "tiny") << in << Path("out"), 2},
        {Strings() << "--pack" << Path("missing.pack") << in << Path("out"), 2},
        {Strings() << "--pack" << Write("not-png.pack", notPng) << in << Path("out"), 2},
        {Strings() << "--pack" << Write("cut-png.pack", cutPng) << in << Path("out"), 2},
    };
    // All cases name the same output path, so a case that did write it would make the later ones
    // fail too; the first failure is the one to look at.
    for (const Case& c : cases) {
        const RunResult run = Quillmark(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(run.err.startsWith("quillmark: ")) << run.err.constData();
        EXPECT_FALSE(QFile::exists(Path("out"))) << qPrintable(c.args.join(' '));
    }
    const RunResult notPngRun =
        Quillmark(Strings() << "--pack" << Path("not-png.pack") << in << Path("out"));
    EXPECT_TRUE(notPngRun.err.contains(
        "not-png.pack: an entry does not point at a PNG image (ID 50 at offset"))
        << notPngRun.err.constData();
    // The message must give both numbers. Each address is 8 + 30 + 1 = 39 units and the client
    // name 14, so 39 + 39 + 14 = 92, which is 9 more than fit.
    EXPECT_TRUE(Quillmark(tooLong + QStringList{in, Path("out")})
                    .err.startsWith("quillmark: --news, --base and --run take 92 UTF-16 code "
                                    "units together; the settings block holds 83\n"));
    // In place: the refused build is left byte for byte.
    const QByteArray before = [&] {
        QFile f(in);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // With the output equal to the input, a refusal that came after writing had begun would damage
    // the only copy. The strings therefore have to be checked before the file is touched.
    EXPECT_EQ(Quillmark(tooLong + QStringList{in, in}).exitCode, 1);
    QFile after(in);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(Quillmark({"--show", Path("plain")}).exitCode, 2);
}

// A pack with only the ids the window asks for by number is a launcher's pack (the form's own
// pictures are the build's); one that lacks any of them is refused, naming what it lacks.
TEST_F(QuillmarkTest, RefusesAPackThatLacksPicturesTheLauncherCannotStartWithout) {
    const QString in = Launcher();
    struct Case {
        std::vector<std::int32_t> ids;
        const char* lacking;  // as the message names them
    };
    std::vector<std::int32_t> formPictures = DocumentedIds();
    // These extra ids are not among the required ones. They are here to show that having more
    // pictures neither makes up for a missing 58 nor changes the list in the message.
    formPictures.insert(formPictures.end(), {1000, 1001, 1002, 1003, 1100, 1101, 1110, 1111});
    // The expected texts show how gaps are named: neighbouring ids are joined into a range and the
    // parts are separated by commas. With 52 and 150 to 158 taken out, the message says "52,
    // 150-158".
    const Case cases[] = {
        {{-1}, "ids 50-58, 150-158"},
        {Without(DocumentedIds(), {-1}), "ids -1"},
        {Without(DocumentedIds(), {52, 150, 151, 152, 153, 154, 155, 156, 157, 158}),
         "ids 52, 150-158"},
        {Without(formPictures, {58}), "ids 58"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lacking);
        const QString packFile = Write(QStringLiteral("lacking-%1.pack").arg(++n), PackOf(c.ids));
        const RunResult run = Quillmark(Strings() << "--pack" << packFile << in << Path("out"));
        // The pack itself opens and its pictures are sound, so this is exit code 1, as for an
        // unusable option value, and not the 2 given for a pack that cannot be read.
        EXPECT_EQ(run.exitCode, 1);
        // The expected text stops at the opening bracket, which leaves the explanation inside the
        // brackets free to change.
        const QByteArray said = "quillmark: --pack " + packFile.toUtf8() +
                                " lacks pictures the launcher cannot start without: " + c.lacking +
                                " (";
        EXPECT_TRUE(run.err.startsWith(said)) << run.err.constData();
        EXPECT_FALSE(QFile::exists(Path("out")));
    }
    const RunResult documented =
        Quillmark(Strings() << "--pack" << Write("documented.pack", PackOf(DocumentedIds())) << in
                            << Path("out"));
    EXPECT_EQ(documented.exitCode, 0) << documented.err.constData();
}

// An existing output that is not a regular file stays what it is: quillmark writes only a new
// file or over a regular one. A link is followed: to a FIFO it is refused, to a file the file is
// branded and the link stays.
TEST_F(QuillmarkTest, RefusesAnOutputThatIsNotARegularFile) {
    const QString in = Launcher();
    const QByteArray fifo = QFile::encodeName(Path("fifo"));
    // Opening a FIFO for writing alone normally blocks until a reader appears, and there is none
    // here. The tool has to look at the kind of file before it opens it, or the run would last
    // until the time limit.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Path("fifo"), Path("link-to-fifo")));
    QStringList refused = {Path("fifo"), Path("link-to-fifo")};
    // A device node of our own (the null device's numbers), where the system lets us make one.
    const QByteArray device = QFile::encodeName(Path("device"));
    // Making a device node usually needs special rights. Where mknod() fails the case is left out
    // and the test goes on with the FIFO and the link.
    if (::mknod(device.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0) refused << Path("device");
    for (const QString& out : refused) {
        const RunResult run = Quillmark(Strings() << in << out);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(out);
        // The message must start with the path as the user gave it, so for the link it names the
        // link and not the FIFO behind it.
        EXPECT_TRUE(run.err.startsWith("quillmark: " + QFile::encodeName(out)))
            << run.err.constData();
        EXPECT_TRUE(run.err.contains(": an output replaces only a regular file"))
            << run.err.constData();
    }
    struct stat status {};
    // lstat() looks at the node itself without following links, so a regular file or a link put in
    // its place would be noticed.
    ASSERT_EQ(::lstat(fifo.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // The list also records whether the device node could be made, so the check is skipped where
    // it could not.
    if (refused.contains(Path("device"))) {
        ASSERT_EQ(::lstat(device.constData(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }

    // The old content is plain text, which would not open as a build. Status Ok at the end
    // therefore proves that the file behind the link was rewritten, while the link still points to
    // it.
    Write("build-2", "older build");
    ASSERT_TRUE(QFile::link(Path("build-2"), Path("current")));
    const RunResult linked = Quillmark(Strings() << in << Path("current"));
    ASSERT_EQ(linked.exitCode, 0) << linked.err.constData();
    EXPECT_EQ(QFileInfo(Path("current")).symLinkTarget(), Path("build-2"));
    EXPECT_EQ(EmbeddedData::Open(Path("build-2")).GetStatus(), EmbeddedData::Status::Ok);
}

// A value the launcher could never use is a usage error that names the option and the reason,
// and nothing is written.
TEST_F(QuillmarkTest, RefusesValuesTheLauncherCannotUse) {
    const QString in = Launcher();
    struct Case {
        const char* option;
        QString value;
        const char* error;  // after "quillmark: "
    };
    // Each text is compared with the start of the message only, so some entries leave out the
    // explanation already covered by an earlier entry for the same option.
    const Case cases[] = {
        {"--base", "", "--base is empty: the launcher refuses it at every start"},
        {"--base", "https://upd.example/files",
         "--base \"https://upd.example/files\" does not end with \"/\": the launcher refuses it "
         "at every start"},
        {"--base", "ftp://upd.example/",
         "--base \"ftp://upd.example/\" is not an http or https address: the launcher speaks "
         "only those"},
        {"--base", "upd.example/",
         "--base \"upd.example/\" is not an http or https address: the launcher speaks only "
         "those"},
        {"--base", "https:///", "--base \"https:///\" names no host"},
        {"--base", "https://upd example/",
         "--base \"https://upd example/\" is not a valid address"},
        {"--base", "https://upd.example/a b/",
         "--base \"https://upd.example/a b/\" is not a valid address"},
        {"--base", "https://upd.example/#/",
         "--base \"https://upd.example/#/\" has a fragment (\"#\"), which never reaches the "
         "update service"},
        {"--news", "file:///srv/news.html",
         "--news \"file:///srv/news.html\" is not an http, https or about: address: the news "
         "panel shows no other"},
        {"--news", "news.html", "--news \"news.html\" is not an http, https or about: address"},
        {"--news", "javascript:alert(1)",
         "--news \"javascript:alert(1)\" is not an http, https or about: address"},
        {"--run", "", "--run is empty: PLAY would have no game client to start"},
        {"--run", "bin\\", "--run \"bin\\\" names a folder, not the game client"},
        {"--run", "bin/..", "--run \"bin/..\" names a folder, not the game client"},
        {"--pack", "", "--pack needs a non-empty value"},
        {"--mirror", "", "--mirror is empty"},
        {"--mirror", "https://cdn1.example/files",
         "--mirror \"https://cdn1.example/files\" does not end with \"/\": the address of each "
         "file is this address followed by the file's path"},
        {"--mirror", "ftp://cdn1.example/",
         "--mirror \"ftp://cdn1.example/\" is not an http or https address: the launcher speaks "
         "only those"},
        {"--mirror", "cdn1.example/", "--mirror \"cdn1.example/\" is not an http or https address"},
        {"--mirror", "https:///", "--mirror \"https:///\" names no host"},
        {"--mirror", "https://cdn1.example/#/",
         "--mirror \"https://cdn1.example/#/\" has a fragment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value.toStdString());
        // Given last, so it overrides the valid value of Strings(); both spellings.
        for (const QStringList& option :
             {QStringList{c.option, c.value}, QStringList{QString(c.option) + "=" + c.value}}) {
            // The option stands after the valid strings and before the two file names. For --news,
            // --base and --run the later value wins; --pack and --mirror have no earlier value to
            // override.
            const RunResult run = Quillmark(Strings() + option + QStringList{in, Path("out")});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.startsWith(QByteArray("quillmark: ") + c.error))
                << run.err.constData();
            // A usage error is followed by the usage text on a line of its own, still on the error
            // stream.
            EXPECT_TRUE(run.err.contains("\nusage: quillmark")) << run.err.constData();
            EXPECT_FALSE(QFile::exists(Path("out")));
        }
    }
}

// The keys go into their own entry, the block stays as it is and a record of the keys follows it; a
// build branded again without
// --key keeps its keys, and --key replaces both.
TEST_F(QuillmarkTest, KeysAreBrandedBesideTheBlockShownAndKeptThroughABrandingWithoutThem) {
    const std::filesystem::path keys = dir.filePath("keys").toStdString();
    const test::KeyFiles current = test::MakeKeyPair(keys, "current");
    const test::KeyFiles next = test::MakeKeyPair(keys, "next");
    const QString in = Launcher();
    const QString currentPub = QString::fromStdString(current.publicKey.string());
    const QString nextPub = QString::fromStdString(next.publicKey.string());
    const QByteArray strings =
        "news: https://valdmoor.example/news/\nbase: https://upd.valdmoor.example/\n"
        "run: system\\game.exe\nversion: \n";

    ASSERT_EQ(Quillmark(Strings() << in << Path("plain")).exitCode, 0);
    // The input is the already branded "plain", so the checks below can compare the same settings
    // with and without keys.
    const RunResult both = Quillmark(Strings() << "--key" << currentPub << "--next-key" << nextPub
                                               << Path("plain") << Path("both"));
    ASSERT_EQ(both.exitCode, 0) << both.err.constData();
    EXPECT_EQ(Quillmark({"--show", Path("both")}).out,
              strings + "key: " + current.publicHex.c_str() +
                  "\nnext key: " + next.publicHex.c_str() + "\n");
    const EmbeddedData branded = EmbeddedData::Open(Path("both"));
    // The block is as it was; the record of the keys follows it.
    EXPECT_EQ(branded.Read("SETTINGS")->left(kSettingsBlockSize),
              EmbeddedData::Open(Path("plain")).Read("SETTINGS"));
    // The bytes past the fixed block size must equal the record computed from the MANIFESTKEYS
    // entry. Code that changes the keys has to write both entries, or they no longer agree.
    EXPECT_EQ(branded.Read("SETTINGS")->mid(kSettingsBlockSize),
              ManifestKeysRecord(*branded.Read("MANIFESTKEYS")));
    // An Ed25519 public key is 32 bytes, so the current and the next key together take 64.
    EXPECT_EQ(branded.Read("MANIFESTKEYS")->size(), 64);

    ASSERT_EQ(Quillmark(Strings() << Path("both") << Path("again")).exitCode, 0);
    EXPECT_EQ(Quillmark({"--show", Path("again")}).out, Quillmark({"--show", Path("both")}).out);

    // Only --key is given here, and the expected output has no "next key" line: the old next key
    // must not stay beside a newly chosen current key.
    ASSERT_EQ(
        Quillmark(Strings() << "--key" << nextPub << Path("both") << Path("rotated")).exitCode, 0);
    EXPECT_EQ(Quillmark({"--show", Path("rotated")}).out,
              strings + "key: " + next.publicHex.c_str() + "\n");
    EXPECT_EQ(Quillmark({"--show", Path("plain")}).out, strings);  // no key: no key lines
}

// Mirrors go into their own entry in the order given and are shown so; a branding without
// --mirror keeps them, and --mirror replaces the whole list.
TEST_F(QuillmarkTest, MirrorsAreBrandedInOrderShownAndKeptUnlessReplaced) {
    const QString in = Launcher();
    const QByteArray strings =
        "news: https://valdmoor.example/news/\nbase: https://upd.valdmoor.example/\n"
        "run: system\\game.exe\nversion: \n";
    // Repeating --mirror adds to the list, whereas a repeated --base replaces the earlier value.
    // The two uses also cover both spellings, and cdn2 comes before cdn1 so that a sorted list
    // would fail.
    const RunResult branded =
        Quillmark(Strings() << "--mirror"
                            << "https://cdn2.example/game/"
                            << "--mirror=http://cdn1.example/" << in << Path("mirrored"));
    ASSERT_EQ(branded.exitCode, 0) << branded.err.constData();
    // Each address ends with a newline, the last one included.
    EXPECT_EQ(EmbeddedData::Open(Path("mirrored")).Read("MIRRORS"),
              "https://cdn2.example/game/\nhttp://cdn1.example/\n");
    const QByteArray both =
        strings + "mirror: https://cdn2.example/game/\nmirror: http://cdn1.example/\n";
    EXPECT_EQ(Quillmark({"--show", Path("mirrored")}).out, both);

    ASSERT_EQ(Quillmark(Strings() << Path("mirrored") << Path("again")).exitCode, 0);
    EXPECT_EQ(Quillmark({"--show", Path("again")}).out, both);
    // The input already holds two mirrors, so a single line in the result shows that the new list
    // is not merged with the old one.
    ASSERT_EQ(Quillmark(Strings() << "--mirror"
                                  << "https://cdn3.example/" << Path("again") << Path("replaced"))
                  .exitCode,
              0);
    EXPECT_EQ(Quillmark({"--show", Path("replaced")}).out,
              strings + "mirror: https://cdn3.example/\n");
    EXPECT_EQ(Quillmark({"--show", in}).out, "news: \nbase: \nrun: \nversion: \n");
    EXPECT_EQ(Quillmark({"--show", "--mirror", "https://cdn3.example/", Path("again")}).exitCode,
              1);
}

// The operator's build may show the window's two language buttons; a later branding without
// the option keeps them, as it keeps the keys.
TEST_F(QuillmarkTest, LanguageButtonsAreBrandedShownAndKept) {
    const QString in = Launcher();
    const QByteArray strings =
        "news: https://valdmoor.example/news/\nbase: https://upd.valdmoor.example/\n"
        "run: system\\game.exe\nversion: \n";
    const RunResult branded = Quillmark(Strings() << "--languages" << in << Path("languages"));
    ASSERT_EQ(branded.exitCode, 0) << branded.err.constData();
    // Only the presence of the entry is checked, not its content.
    EXPECT_NE(EmbeddedData::Open(Path("languages")).Find(kLanguageButtonsEntryName), nullptr);
    EXPECT_EQ(Quillmark({"--show", Path("languages")}).out, strings + "languages: buttons\n");
    ASSERT_EQ(Quillmark(Strings() << Path("languages") << Path("again")).exitCode, 0);
    EXPECT_EQ(Quillmark({"--show", Path("again")}).out, strings + "languages: buttons\n");
    // This branding starts from the unbranded build, so there are no buttons to keep and --show
    // must not print the line.
    ASSERT_EQ(Quillmark(Strings() << in << Path("plain")).exitCode, 0);
    EXPECT_EQ(Quillmark({"--show", Path("plain")}).out, strings);
    EXPECT_EQ(Quillmark({"--show", "--languages", Path("plain")}).exitCode, 1);
}

TEST_F(QuillmarkTest, AKeyThatIsNotAnEd25519PublicKeyIsAUsageError) {
    const QString in = Launcher();
    const std::filesystem::path keys = dir.filePath("keys").toStdString();
    const test::KeyFiles pair = test::MakeKeyPair(keys, "pair");
    const QString pub = QString::fromStdString(pair.publicKey.string());
    const QString secret = QString::fromStdString(pair.privateKey.string());
    struct Case {
        QStringList args;
        QByteArray error;
    };
    // A key file that is missing or wrong counts as a usage error with exit code 1, whereas a
    // missing pack file gives 2. For the missing file only the path at the start of the message is
    // fixed.
    const Case cases[] = {
        {Strings() << "--key" << secret << in << Path("out"),
         secret.toUtf8() + ": not a PEM public key"},
        {Strings() << "--key" << Write("text", "hello") << in << Path("out"),
         Path("text").toUtf8() + ": not a PEM public key"},
        {Strings() << "--key" << Path("missing") << in << Path("out"), Path("missing").toUtf8()},
        {Strings() << "--next-key" << pub << in << Path("out"), "--next-key needs --key"},
        {QStringList{"--show", "--key", pub, in}, "--key cannot be combined with --show"},
    };
    for (const Case& c : cases) {
        const RunResult run = Quillmark(c.args);
        EXPECT_EQ(run.exitCode, 1) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(run.err.startsWith("quillmark: " + c.error)) << run.err.constData();
        // The first case passes the private key by mistake. The message may name the file but must
        // not quote its contents, and the PEM header line would give that away.
        EXPECT_FALSE(run.err.contains("PRIVATE KEY")) << run.err.constData();
        EXPECT_FALSE(QFile::exists(Path("out")));
    }
}

TEST_F(QuillmarkTest, AcceptsEveryAddressTheLauncherCanUse) {
    const QString in = Launcher();
    // These sit just inside the rules that RefusesValuesTheLauncherCannotUse tests. The news
    // address may be empty or have a fragment, which --base may not; the scheme may be in
    // capitals; and "?x=/" passes because only the last character of the base has to be a slash.
    const QStringList accepted[] = {
        {"--base", "http://127.0.0.1:8080/", "--news", ""},
        {"--base", "HTTPS://Upd.Example/a/?x=/", "--news", "about:blank"},
        {"--base", "https://[::1]:8443/", "--news", "http://[::1]/news"},
        {"--run", "game", "--news", "https://news.example/#latest"},
    };
    for (const QStringList& options : accepted) {
        // All rounds write the same "out", so from the second one on the tool also replaces an
        // existing regular file.
        const RunResult run = Quillmark(Strings() + options + QStringList{in, Path("out")});
        EXPECT_EQ(run.exitCode, 0) << qPrintable(options.join(' ')) << run.err.constData();
    }
}

TEST_F(QuillmarkTest, UsageErrorsExitWithOneAndNameTheArgument) {
    const QString in = Launcher();
    struct Case {
        QStringList args;
        const char* error;
    };
    // With no arguments at all the first complaint is about --news. A text that ends in an open
    // quote stops there because the path after it changes with the temporary directory. Some cases
    // put an option after the file names, so options are recognised in any position.
    const Case cases[] = {
        {{}, "the option --news is missing"},
        {{"--show"}, "LAUNCHER is missing"},
        {{"--show", in, in}, "unexpected argument \""},
        {{"--show", in, "--base", "https://u/"}, "--base cannot be combined with --show"},
        {{"--news", "about:blank", "--base", "https://u/", in, Path("out")},
         "the option --run is missing"},
        {Strings() << in, "LAUNCHER_OUT is missing"},
        {Strings() << in << Path("out") << "extra", "unexpected argument \"extra\""},
        {Strings() << "--colour"
                   << "red" << in << Path("out"),
         "unknown option --colour"},
        {Strings() << in << Path("out") << "--pack", "--pack needs a value"},
        {Strings() << "--show=yes" << in, "--show takes no value"},
    };
    for (const Case& c : cases) {
        const RunResult run = Quillmark(c.args);
        EXPECT_EQ(run.exitCode, 1) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(run.err.startsWith(QByteArray("quillmark: ") + c.error)) << run.err.constData();
        EXPECT_TRUE(run.err.contains("\nusage: quillmark")) << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QFile::exists(Path("out")));
    }
    // Help that was asked for is a success: the same usage text goes to standard output with exit
    // code 0, and the error stream stays empty.
    const RunResult help = Quillmark({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: quillmark")) << help.out.constData();
    EXPECT_TRUE(help.err.isEmpty());
}

}  // namespace
}  // namespace valdmoor
