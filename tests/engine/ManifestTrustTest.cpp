// What a signed manifest adds to the plain one: the publish serial and time on the document
// element, a SHA-256 per entry, the signature judged against the build's keys, and the serial
// a client keeps of the newest manifest it took.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QTemporaryDir>

#include "RecordingSink.h"
#include "ScratchDisk.h"
#include "TestData.h"
#include "core/Exception.h"
#include "engine/display/WriteFailure.h"
#include "engine/manifest/Manifest.h"
#include "engine/manifest/ManifestTrust.h"
#include "engine/manifest/SerialFile.h"

namespace valdmoor {
namespace {

const QByteArray kMd5 = "00112233445566778899aabbccddeeff";
// Byte i of this digest has the value i, so the last one is 0x1f, and a reader that drops or
// shifts digits shows at index 31.
const QByteArray kSha = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// What one parse left behind. ok and error are kept apart: a result other than Done leaves ok
// false with no error, while a thrown Exception leaves it false with its message in error.
struct Parsed {
    bool ok = false;
    EntrySet entries;
    File self;
    ManifestHeader header;
    std::optional<QString> error;
};

// An exception skips the assignment to ok, so it stays false, and entries, self and header keep
// whatever was filled in before the throw.
Parsed Parse(const QByteArray& body) {
    Parsed p;
    test::RecordingSink sink;
    try {
        p.ok = ParseManifest(body, p.entries, p.self, sink, &p.header) == StageResult::Done;
    } catch (const Exception& e) {
        p.error = e.Message();
    }
    return p;
}

// A serial that is not read does not fail the parse: the result is still Done and the header holds
// no serial, as when the attribute is absent. The 20-digit case is 2^64 - 1, which would fit the
// type but is refused by its length; any 19-digit number fits, since 9999999999999999999 is below
// 2^64.
TEST(SignedManifest, TheSerialIsReadOnlyFromPlainDecimalDigits) {
    struct Case {
        QByteArray attributes;
        std::optional<std::uint64_t> serial;
    };
    const Case cases[] = {
        {"serial=\"42\"", 42},
        {"serial=\"0\"", 0},
        {"serial=\"18446744073709551615\"", std::nullopt},  // 20 digits: past what is read
        {"serial=\"1844674407370955161\"", 1844674407370955161u},
        {"", std::nullopt},
        {"serial=\"\"", std::nullopt},
        {"serial=\"-1\"", std::nullopt},
        {"serial=\"+7\"", std::nullopt},
        {"serial=\"0x10\"", std::nullopt},
        {"serial=\" 7\"", std::nullopt},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse("<files " + c.attributes + "/>");
        ASSERT_TRUE(p.ok) << c.attributes.constData();
        EXPECT_EQ(p.header.serial, c.serial) << c.attributes.constData();
    }
}

// Readers that know neither attribute, nor any other the publisher may add later, go on.
TEST(SignedManifest, UnknownAttributesAnywhereAreIgnoredAndThePublishTimeIsKept) {
    const Parsed p = Parse(
        "<files serial=\"9\" published=\"2024-05-01T12:00:00Z\" future=\"x\">"
        "<self path=\"launcher\" hash=\"" +
        kMd5 + "\" size=\"3\" sha256=\"" + kSha + "\" mode=\"755\"/>" +
        "<normal path=\"a.txt\" hash=\"" + kMd5 + "\" size=\"5\" timestamp=\"0\" unknown=\"1\"/>" +
        "</files>");
    ASSERT_TRUE(p.ok) << p.error.value_or("").toStdString();
    EXPECT_EQ(p.header.serial, 9u);
    EXPECT_EQ(p.header.published, QStringLiteral("2024-05-01T12:00:00Z"));
    ASSERT_TRUE(p.self.sha256);
    EXPECT_EQ((*p.self.sha256)[31], 0x1f);
    // The self element goes to its own File and not into entries, so only the normal one is
    // counted.
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_FALSE(p.entries.begin()->sha256);  // an entry without one has none
    EXPECT_EQ(p.entries.begin()->size, 5);
}

// A malformed digest is treated more strictly than a malformed serial: it throws, and the message
// quotes the attribute as it was written. Either letter case is read; 63 digits, 65 digits or a
// 'g' in the last place are not. The same rule holds for self and normal elements.
TEST(SignedManifest, AStrongDigestIsSixtyFourHexDigitsOrTheRunEnds) {
    struct Case {
        QByteArray sha256;
        bool read;
    };
    const Case cases[] = {
        {kSha, true},        {kSha.toUpper(), true},       {kSha.left(63), false},
        {kSha + "0", false}, {kSha.left(63) + "g", false},
    };
    for (const Case& c : cases) {
        for (const QByteArray& element : {QByteArray("self"), QByteArray("normal")}) {
            const Parsed p = Parse("<files><" + element + " path=\"a\" hash=\"" + kMd5 +
                                   "\" sha256=\"" + c.sha256 + "\"/></files>");
            EXPECT_EQ(p.ok, c.read) << element.constData() << " " << c.sha256.constData();
            const std::optional<QString> error =
                c.read ? std::nullopt : std::optional(QStringLiteral("Invalid hash: ") + c.sha256);
            EXPECT_EQ(p.error, error) << element.constData();
        }
    }
}

// Makes a fresh key pair, hands its ownership to keep, which frees a key it held before, and
// returns the raw public half, the form JudgeSignature takes its keys in. length goes in as the
// room in raw and comes back as the bytes written.
Ed25519PublicKey NewKey(std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>* keep) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    keep->reset(key);
    Ed25519PublicKey raw{};
    std::size_t length = raw.size();
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key, raw.data(), &length), 1);
    return raw;
}

// Ed25519 takes the whole message in one call and does its own hashing, so the digest type is null
// and there are no update steps. A signature is 64 bytes, and length must state that much room on
// entry. The key stays the caller's.
QByteArray SignWith(EVP_PKEY* key, const QByteArray& message) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    std::size_t length = 64;
    EXPECT_EQ(EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key), 1);
    EXPECT_EQ(EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             std::size_t(message.size())),
              1);
    EVP_MD_CTX_free(context);
    return signature;
}

// One matching key is enough, so a build that lists two keys accepts a manifest signed by either.
// Missing and Invalid are kept apart: nullopt means no signature was served, while an empty
// QByteArray is one that was served and does not match.
TEST(SignedManifest, TheSignatureIsJudgedAgainstEveryKeyOfTheBuild) {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> current(nullptr, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> next(nullptr, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> stranger(nullptr, EVP_PKEY_free);
    const Ed25519PublicKey currentKey = NewKey(&current);
    const Ed25519PublicKey nextKey = NewKey(&next);
    // The public half is not kept, since this key signs but stands in no case's key list.
    NewKey(&stranger);
    const QByteArray manifest = "<files serial=\"3\"/>";

    struct Case {
        const char* what;
        std::vector<Ed25519PublicKey> keys;
        std::optional<QByteArray> signature;
        SignatureVerdict verdict;
    };
    const Case cases[] = {
        {"current key", {currentKey}, SignWith(current.get(), manifest), SignatureVerdict::Valid},
        {"next key during a rotation",
         {currentKey, nextKey},
         SignWith(next.get(), manifest),
         SignatureVerdict::Valid},
        {"next key on a build without it",
         {currentKey},
         SignWith(next.get(), manifest),
         SignatureVerdict::Invalid},
        {"a stranger's key",
         {currentKey, nextKey},
         SignWith(stranger.get(), manifest),
         SignatureVerdict::Invalid},
        {"another manifest's signature",
         {currentKey},
         SignWith(current.get(), manifest + " "),
         SignatureVerdict::Invalid},
        {"an empty body served as the signature",
         {currentKey},
         QByteArray(),
         SignatureVerdict::Invalid},
        {"none served", {currentKey}, std::nullopt, SignatureVerdict::Missing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeSignature(manifest, c.signature, c.keys), c.verdict) << c.what;
}

// The serial of a file that reads.
std::uint64_t Serial(const QString& path) {
    Result<std::uint64_t> read = ReadSerialFile(path);
    // EXPECT does not end the test from here, so a failed read returns the largest value, which
    // none of the callers expects, and Take is called only on a result that holds a serial.
    EXPECT_FALSE(read.Failed()) << read.Failure().Text().toStdString();
    return read.Failed() ? ~std::uint64_t(0) : read.Take();
}

TEST(SerialFile, LivesBesideDataDatAndReadsZeroForNothingTakenYet) {
    // A backslash in the folder becomes a slash, a trailing slash on the root is not doubled, and
    // an empty folder adds no separator.
    EXPECT_EQ(SerialFilePath("/c/", "bin\\game"), QStringLiteral("/c/bin/serial.dat"));
    EXPECT_EQ(SerialFilePath("/c", ""), QStringLiteral("/c/serial.dat"));

    QTemporaryDir dir;
    const QString path = dir.filePath("serial.dat");
    EXPECT_EQ(Serial(path), 0u);
    // The returned Error tests true when it holds a failure, so ASSERT_FALSE here means the file
    // was written.
    ASSERT_FALSE(WriteSerialFile(path, 1797864128));
    EXPECT_EQ(test::ReadAll(path), QByteArray("1797864128\n"));
    EXPECT_EQ(Serial(path), 1797864128u);
    ASSERT_FALSE(WriteSerialFile(path, 5));  // replaced whole, nothing of the longer text left
    EXPECT_EQ(test::ReadAll(path), QByteArray("5\n"));
    ASSERT_TRUE(test::WriteAll(path, "not a number"));
    EXPECT_EQ(Serial(path), 0u);

    // Kept before any game file arrives, so before the client's folder may exist.
    ASSERT_FALSE(WriteSerialFile(dir.filePath("bin/serial.dat"), 3));
    EXPECT_EQ(Serial(dir.filePath("bin/serial.dat")), 3u);
    // A plain file stands where the folder should be, so the folder can be neither made nor
    // entered, and the system's errno reaches the caller.
    ASSERT_TRUE(test::WriteAll(dir.filePath("file"), "x"));
    EXPECT_EQ(WriteSerialFile(dir.filePath("file/serial.dat"), 1).Errno(), ENOTDIR);
}

// A serial.dat that opens and cannot be read is reported, never taken for "nothing accepted
// yet", which would let an older list in. /proc/self/mem opens, and its reads fail with EIO.
TEST(SerialFile, AFileThatCannotBeReadIsReportedNotTakenForNoSerial) {
    const QString unreadable = QStringLiteral("/proc/self/mem");
    Result<std::uint64_t> read = ReadSerialFile(unreadable);
    ASSERT_TRUE(read.Failed());
    EXPECT_TRUE(read.Failure().Text().startsWith(
        QStringLiteral("Cannot read file \"%1\". ").arg(unreadable)))
        << read.Failure().Text().toStdString();
}

// The folder serial.dat needs and cannot have is reported with the reason it cannot be made.
TEST(SerialFile, AFolderThatCannotBeMadeIsReportedWithItsReason) {
    const test::ScratchDisk disk(test::ScratchDisk::Access::ReadOnly);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << disk.MountError() << ")";
    // The folder bin has to be made first, and the read-only mount refuses that with EROFS. The
    // message still names serial.dat by its full path, not the folder.
    const QString path = disk.FilePath(QStringLiteral("bin/serial.dat"));
    const Error unwritten = WriteSerialFile(path, 1);
    EXPECT_EQ(
        unwritten.Text().toStdString(),
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, ErrorText(EROFS)).toStdString());
    EXPECT_EQ(unwritten.Errno(), EROFS);
}

}  // namespace
}  // namespace valdmoor
