// A service published with --sign and clients given --key: what a client with a key takes, what
// it refuses (and that a refusal touches nothing in the client folder), and that clients and
// services without keys go on as before.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>

#include "SigningKeys.h"
#include "UpdateFixture.h"
#include "common/Ed25519.h"
#include "common/Hex.h"
#include "common/Sha256.h"

namespace valdmoor::test {
namespace {

// Every file below folder with its content: what "nothing touched" compares.
std::map<std::string, std::string> Snapshot(const QString& folder) {
    // The result is keyed by the path relative to folder, so two snapshots compare equal only when
    // the same files exist with the same bytes: a file added, removed or rewritten in between
    // shows. Folders themselves are not recorded, so an empty one that appears goes unnoticed.
    std::map<std::string, std::string> files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        QFile file(path);
        // A file that cannot be opened still gets an entry, with a marker as its content, so it is
        // not mistaken for one that is absent.
        files[relative.toStdString()] =
            file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }
    return files;
}

QString Text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Public, so that the cases' set-up functions can reach it.
class SignedService : public UpdateFixture {
  public:
    using UpdateFixture::Client;
    using UpdateFixture::Service;

    SignedService() {
        // The keys lie beside the client, service and game folders, not inside them, so they are
        // neither published nor part of a snapshot of the client.
        const std::filesystem::path keys = temp_.Path() / "keys";
        publisher_ = MakeKeyPair(keys, "publisher");
        stranger_ = MakeKeyPair(keys, "stranger");
        game_ = QString::fromStdString((temp_.Path() / "game").string());
        Write(game_ + "/a.txt", "alpha 2");
        Write(game_ + "/sub/b.bin", QByteArray(70'000, 'b'));
        Write(game_ + "/valdmoor-launcher", "launcher build 2");
    }

    // Publishes the present content of game_ into the one service folder, so a test may change
    // game_ and call this again. The ASSERT ends only this function: after a failed publish the
    // calling test still goes on.
    void Publish(bool sign = true, bool chunkStore = true) {
        QStringList args{"--self", "valdmoor-launcher"};
        if (sign) args << "--sign" << Text(publisher_.privateKey);
        if (!chunkStore) args << "--no-chunk-store";
        ASSERT_EQ(RunPublish(args << game_ << Service()), 0);
    }

    UpdateResult UpdateWithKeys(const QStringList& keys, const QStringList& more = {}) {
        QStringList args;
        // Each key gets its own --key, in the order given; an empty list leaves a run without
        // keys.
        for (const QString& key : keys) args << "--key" << key;
        return Update(args + more);
    }
    UpdateResult UpdateWithKey(const QStringList& more = {}) {
        return UpdateWithKeys({Text(publisher_.publicKey)}, more);
    }

    // Changes the served files.xml with edit and signs the result with the publisher's key.
    void ResignManifest(const std::function<void(QByteArray&)>& edit) {
        // Signs exactly the bytes it writes, taken from the same buffer after edit has run. The
        // manifest is thus validly signed whatever edit did to it, and a refusal that follows must
        // come from the content, not from the signature.
        QByteArray xml = Read(Service() + "/files.xml");
        edit(xml);
        Write(Service() + "/files.xml", xml);
        QFile pem(Text(publisher_.privateKey));
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
        const QByteArray text = pem.readAll();
        std::string error;
        const auto signer = Ed25519Signer::FromPem(text.toStdString(), &error);
        ASSERT_TRUE(signer) << error;
        const auto signature = signer->Sign(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(xml.constData()), std::size_t(xml.size())));
        ASSERT_TRUE(signature);
        // The length is given because the signature is raw binary: without it QByteArray would
        // stop at the first zero byte.
        Write(Service() + "/files.xml.sig",
              QByteArray(reinterpret_cast<const char*>(signature->data()), 64));
    }

    QString game_;
    KeyFiles publisher_, stranger_;
};

QByteArray Sha256Hex(const QByteArray& data) {
    Sha256 sha;
    Sha256Digest digest{};
    sha.Update(data.constData(), std::size_t(data.size()));
    sha.Final(digest);
    return QByteArray::fromStdString(ToHex(digest));
}

// The one attribute value of the entry for path replaced by value.
void SetAttribute(QByteArray& xml, const QByteArray& path, const QByteArray& name,
                  const QByteArray& value) {
    // The quotes around path make this match the whole attribute value, so "a.txt" does not find
    // an entry for "sub/a.txt".
    const qsizetype entry = xml.indexOf("path=\"" + path + "\"");
    ASSERT_GE(entry, 0) << path.constData();
    // The search runs forward from the path attribute, so name has to follow path within the same
    // entry. Adding the name's length and 2 for the equals sign and quote gives the first
    // character of the value: for "size", 6 past the match.
    const qsizetype start = xml.indexOf(name + "=\"", entry) + name.size() + 2;
    const qsizetype end = xml.indexOf('"', start);
    xml.replace(start, end - start, value);
}

TEST_F(SignedService, SignedAndUnsignedServicesServeTheClientsMeantForThem) {
    struct Case {
        const char* what;
        bool signedService;
        std::function<QStringList(SignedService&)> keys;
        bool serialKept;
    };
    const Case cases[] = {
        {"a client with the key", true,
         [](SignedService& t) { return QStringList{Text(t.publisher_.publicKey)}; }, true},
        {"a client whose next key is the one signing (a rotation)", true,
         [](SignedService& t) {
             return QStringList{Text(t.stranger_.publicKey), Text(t.publisher_.publicKey)};
         },
         true},
        {"a client without a key, signature ignored", true,
         [](SignedService&) { return QStringList{}; }, false},
        {"a client without a key on an unsigned service", false,
         [](SignedService&) { return QStringList{}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty client folder. The first two leave a serial.dat behind,
        // which would make the later cases, expecting none, fail.
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());
        Publish(c.signedService);
        // The unsigned case comes after three signed publishes into the same folder, so this also
        // checks that publishing without --sign leaves no earlier signature behind.
        EXPECT_EQ(QFile::exists(Service() + "/files.xml.sig"), c.signedService);

        const UpdateResult run = UpdateWithKeys(c.keys(*this));

        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Read(ClientFile("a.txt")), "alpha 2");
        EXPECT_EQ(Read(ClientFile("sub/b.bin")), QByteArray(70'000, 'b'));
        const QStringList requests = RequestsOfLastRun();
        // The signature is asked for exactly when the client was given a key; a client without one
        // does not request it even where it is served.
        EXPECT_EQ(requests.contains("GET /files.xml.sig"), !c.keys(*this).isEmpty());
        EXPECT_EQ(QFile::exists(ClientFile("serial.dat")), c.serialKept);
    }
}

TEST_F(SignedService, ARefusedManifestLeavesTheClientFolderAsItWas) {
    struct Case {
        const char* what;
        std::function<void(SignedService&)> prepare;  // after a signed publish
        QStringList (*keys)(SignedService&);
        const char* says;
    };
    // Captures nothing, so it converts to the plain function pointer that Case::keys is.
    const auto publisherKey = [](SignedService& t) {
        return QStringList{Text(t.publisher_.publicKey)};
    };
    const Case cases[] = {
        {"a manifest changed after it was signed",
         [](SignedService& t) {
             QByteArray xml = Read(t.Service() + "/files.xml");
             SetAttribute(xml, "a.txt", "size", "12");
             Write(t.Service() + "/files.xml", xml);
         },
         publisherKey, "signature does not match"},
        {"a manifest signed with another key", [](SignedService&) {},
         [](SignedService& t) { return QStringList{Text(t.stranger_.publicKey)}; },
         "signature does not match"},
        {"no signature served",
         [](SignedService& t) { QFile::remove(t.Service() + "/files.xml.sig"); }, publisherKey,
         "is not signed"},
        {"a signature that is not one",
         [](SignedService& t) { Write(t.Service() + "/files.xml.sig", "<html>not here</html>"); },
         publisherKey, "signature does not match"},
        {"an old signed manifest served again",
         [](SignedService& t) {
             // The old pair is put back unchanged, so its signature is still valid and only the
             // serial can give it away. The update in between is needed for that: it makes the
             // client record the newer serial, without which there would be nothing to compare the
             // old one with.
             const QByteArray oldXml = Read(t.Service() + "/files.xml");
             const QByteArray oldSig = Read(t.Service() + "/files.xml.sig");
             Write(t.game_ + "/a.txt", "alpha 3");
             t.Publish();
             ASSERT_EQ(t.UpdateWithKey().exitCode, 0);
             Write(t.Service() + "/files.xml", oldXml);
             Write(t.Service() + "/files.xml.sig", oldSig);
         },
         publisherKey, "older than one this client has already taken"},
        {"a signed manifest without a serial",
         [](SignedService& t) {
             t.ResignManifest([](QByteArray& xml) {
                 // The match begins at the space before the name and is 9 characters long, so at +
                 // 9 is the first character of the value. For a value of 5 the closing quote is at
                 // + 10 and 11 characters go, leaving the tag well formed.
                 const qsizetype at = xml.indexOf(" serial=\"");
                 xml.remove(at, xml.indexOf('"', at + 9) + 1 - at);
             });
         },
         publisherKey, "carries no publish serial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Client()).removeRecursively();
        Write(ClientFile("a.txt"), "alpha 1");
        Write(ClientFile("valdmoor-launcher"), "launcher build 1");
        // Gives the client a data.dat, so that a refused run which rewrote or removed it would
        // show in the snapshot.
        WriteState(Client(), 1.0);
        // Needed on each pass, since the case with the old manifest leaves "alpha 3" in the game
        // folder.
        Write(game_ + "/a.txt", "alpha 2");
        Publish();
        c.prepare(*this);
        // Taken after prepare, because one of the cases runs a successful update there that
        // changes the client folder.
        const std::map<std::string, std::string> before = Snapshot(Client());

        // The launcher is named and out of date as well, so the comparison below also covers its
        // being replaced too early.
        const UpdateResult run = Update(QStringList{"--key", c.keys(*this).front(), "--launcher",
                                                    ClientFile("valdmoor-launcher")});

        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("Update list refused: ")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_EQ(run.OutLines().back(), kFailedText);
        EXPECT_EQ(Snapshot(Client()), before);
        // The whole list is compared: once the manifest is refused, no further request may follow,
        // neither for a file nor to download.php.
        EXPECT_EQ(RequestsOfLastRun(), (QStringList{"GET /files.xml", "GET /files.xml.sig"}));
    }
}

// The signature vouches for the digests; a file that does not match them is not put in place,
// the SHA-256 counting as much as the MD5, the launcher's own build first of all.
TEST_F(SignedService, AFileThatDoesNotMatchItsSignedDigestsIsNotPutInPlace) {
    struct Case {
        const char* what;
        std::function<void(SignedService&)> prepare;
        QString target;     // the client file that must stay as it was
        const char* shown;  // the message's text
        // With the store a client takes the file from its chunks, never from the .bz2.
        bool chunkStore = true;
    };
    // The replaced .bz2 unpacks to "evil 2!", 7 bytes like "alpha 2", so the unpacked length does
    // not betray it and the digest has to. The other two cases leave the served files and the MD5
    // alone and sign the manifest again, so the signature holds and SHA-256 is the only thing that
    // disagrees.
    const Case cases[] = {
        {"a .bz2 replaced on the server",
         [](SignedService& t) { Write(t.Service() + "/a.txt.bz2", Bzip2Bytes("evil 2!")); },
         "a.txt", "a.txt", false},
        {"the right MD5 but another SHA-256",
         [](SignedService& t) {
             t.ResignManifest([](QByteArray& xml) {
                 SetAttribute(xml, "a.txt", "sha256", Sha256Hex("something else"));
             });
         },
         "a.txt", "a.txt"},
        {"the launcher's build with the right MD5 but another SHA-256",
         [](SignedService& t) {
             t.ResignManifest([](QByteArray& xml) {
                 SetAttribute(xml, "valdmoor-launcher", "sha256", Sha256Hex("a forged build"));
             });
         },
         "valdmoor-launcher", "valdmoor-launcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also removes any data.dat, and none is written here, so the check at the end of the loop
        // can tell whether this run recorded a state.
        QDir(Client()).removeRecursively();
        Write(ClientFile("a.txt"), "alpha 1");
        Write(ClientFile("valdmoor-launcher"), "launcher build 1");
        Publish(true, c.chunkStore);
        c.prepare(*this);
        const QByteArray before = Read(ClientFile(c.target));

        const UpdateResult run = UpdateWithKey({"--launcher", ClientFile("valdmoor-launcher")});

        EXPECT_EQ(run.exitCode, 2);
        // The path in front of the message shows which file was rejected, so a mismatch on some
        // other file does not satisfy the case.
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.shown) + ": Hashes mismatch!"))
            << run.err.toStdString();
        EXPECT_EQ(Read(ClientFile(c.target)), before);
        EXPECT_FALSE(StateOf(Client()).has_value()) << "data.dat written after a bad file";
    }
}

// A dry run takes the list as a run would (the signature is checked) but records nothing: the
// serial it saw is recorded by the run that then takes the list.
TEST_F(SignedService, ADryRunWithAKeyChecksTheSignatureAndWritesNothing) {
    // The client holds an outdated a.txt and lacks the other files, so there is work a real run
    // would do and the unchanged snapshot means something.
    Write(ClientFile("a.txt"), "alpha 1");
    Publish();
    const auto before = Snapshot(Client());

    const UpdateResult dry = UpdateWithKey({"--dry-run"});

    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(RequestsOfLastRun().contains("GET /files.xml.sig"));
    EXPECT_EQ(Snapshot(Client()), before);
    EXPECT_FALSE(QFile::exists(ClientFile("serial.dat")));

    // The same client and the same published list as in the dry run: the serial seen there must
    // not make this run refuse it.
    ASSERT_EQ(UpdateWithKey().exitCode, 0);
    EXPECT_TRUE(QFile::exists(ClientFile("serial.dat")));
}

}  // namespace
}  // namespace valdmoor::test
