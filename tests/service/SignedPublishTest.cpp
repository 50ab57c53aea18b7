// valdmoor-publish --sign: the signature over the manifest's exact bytes, switched in with it;
// the serial and strong digests every publish writes; and the places and files a private key
// is refused from, with the served tree left as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <pugixml.hpp>

#include "RunProgram.h"
#include "SigningKeys.h"
#include "TempTree.h"
#include "common/Ed25519.h"
#include "common/Hex.h"
#include "common/Sha256.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

// The digest is taken here from the plain content, independently of the publisher, so the sha256
// attributes are compared with a value that the tool under test did not supply.
std::string Sha256Hex(const std::string& data) {
    Sha256 sha;
    Sha256Digest digest{};
    sha.Update(data.data(), data.size());
    sha.Final(digest);
    return ToHex(digest);
}

// The signature file's bytes go to the verifier as they are, so files.xml.sig has to hold the raw
// signature, not a hex or PEM form of it. A public key that cannot be parsed records a failure
// with the parser's message and makes the result false; the && keeps the empty optional from being
// dereferenced.
bool SignedBy(const std::string& message, const std::string& signature, const KeyFiles& key) {
    std::string error;
    const std::optional<Ed25519PublicKey> raw = PublicKeyFromPem(ReadFile(key.publicKey), &error);
    EXPECT_TRUE(raw) << error;
    // The span is a view without a copy; both strings are the caller's and outlive the
    // verification.
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                             s.size());
    };
    return raw && VerifyEd25519(*raw, bytes(message), bytes(signature));
}

// Source, output and keys are sibling folders of one temporary tree, so the fixture's own key lies
// in neither the published nor the served folder. A test that wants a refusal has to create the
// reason for it.
class SignedPublish : public ::testing::Test {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path output() const { return tree_.Path() / "www"; }

    // Hands back the result instead of asserting success, because the refusal cases need the exit
    // status and the error text. Options go before the two folders, and an empty `out` stands for
    // output().
    ProgramResult Publish(std::vector<std::string> options = {}, const fs::path& out = fs::path()) {
        std::vector<std::string> args{VALDMOOR_PUBLISH};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source().string());
        args.push_back(out.empty() ? output().string() : out.string());
        return RunProgram(args);
    }
    // The node returned is a handle into `document`, so the caller owns the document and must keep
    // it alive while reading attributes. If loading fails, the test is marked failed but goes on:
    // the node is then null and its attributes read as empty or 0.
    pugi::xml_node Root(pugi::xml_document& document, const fs::path& out = fs::path()) {
        EXPECT_TRUE(document.load_file(((out.empty() ? output() : out) / "files.xml").c_str()));
        return document.document_element();
    }

    TempTree tree_;
    // Must stay declared after tree_, since members are initialised in declaration order and this
    // one needs the tree's path.
    KeyFiles key_ = MakeKeyPair(tree_.Path() / "keys", "publisher");
};

TEST_F(SignedPublish, TheSignatureCoversTheManifestAndTheSerialOnlyGrows) {
    WriteFile(source() / "a.txt", "alpha");
    WriteFile(source() / "launcher", "build");
    ProgramResult run = Publish({"--self", "launcher", "--sign", key_.privateKey.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(
        SignedBy(ReadFile(output() / "files.xml"), ReadFile(output() / "files.xml.sig"), key_));
    pugi::xml_document first;
    const std::uint64_t serial = Root(first).attribute("serial").as_ullong();
    EXPECT_GT(serial, 1'600'000'000u) << "the serial starts at the publish time";
    // The time differs from run to run, so just the length of its text is checked.
    EXPECT_EQ(std::string(Root(first).attribute("published").value()).size(), 20u);
    // value() is a C string, but the std::string on the other side makes this a comparison of
    // text, not of pointers. A missing attribute reads as "" and fails.
    EXPECT_EQ(Root(first).child("self").attribute("sha256").value(), Sha256Hex("build"));
    EXPECT_EQ(Root(first).child("normal").attribute("sha256").value(), Sha256Hex("alpha"));

    // Twice in the same second, and once more into a fresh folder: still greater each time.
    ASSERT_EQ(Publish({"--sign", key_.privateKey.string()}).exitStatus, 0);
    pugi::xml_document second;
    EXPECT_EQ(Root(second).attribute("serial").as_ullong(), serial + 1);
    EXPECT_TRUE(
        SignedBy(ReadFile(output() / "files.xml"), ReadFile(output() / "files.xml.sig"), key_));
    ASSERT_EQ(Publish({"--sign", key_.privateKey.string()}, tree_.Path() / "fresh").exitStatus, 0);
    pugi::xml_document fresh;
    // A fresh folder holds no manifest to count up from, so an equal serial is accepted here,
    // unlike in output().
    EXPECT_GE(Root(fresh, tree_.Path() / "fresh").attribute("serial").as_ullong(), serial);

    // Published without the key, the tree keeps no signature of another manifest.
    ASSERT_EQ(Publish().exitStatus, 0);
    EXPECT_FALSE(fs::exists(output() / "files.xml.sig"));
    pugi::xml_document unsigned_;
    // The unsigned publish counts as well, while the one into the other folder does not: output()
    // has gone through serial, serial + 1 and serial + 2.
    EXPECT_EQ(Root(unsigned_).attribute("serial").as_ullong(), serial + 2);
}

// A tree published before strong digests gets them for its unchanged files, which are not
// compressed again.
TEST_F(SignedPublish, AnOlderManifestGetsTheStrongDigestsOfItsUnchangedFiles) {
    WriteFile(source() / "kept.txt", "kept");
    ASSERT_EQ(Publish().exitStatus, 0);
    std::string xml = ReadFile(output() / "files.xml");
    const std::size_t at = xml.find(" sha256=\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts the whole attribute: 9 characters for the leading space, the name, the equals sign and
    // the opening quote, 64 hex digits, and 1 closing quote, 74 in all. A wrong count would leave
    // broken XML instead of an older manifest.
    xml.erase(at, 9 + 64 + 1);
    WriteFile(output() / "files.xml", xml);
    struct stat before {};
    ASSERT_EQ(::stat((output() / "kept.txt.bz2").c_str(), &before), 0);

    ASSERT_EQ(Publish().exitStatus, 0);
    pugi::xml_document document;
    EXPECT_EQ(Root(document).child("normal").attribute("sha256").value(), Sha256Hex("kept"));
    struct stat after {};
    ASSERT_EQ(::stat((output() / "kept.txt.bz2").c_str(), &after), 0);
    // The same inode shows that no new file was put in the place of the compressed one.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(SignedPublish, AKeyThatWouldBeServedOrOthersCanReadIsRefusedAndTheTreeStays) {
    WriteFile(source() / "a.txt", "alpha");
    ASSERT_EQ(Publish({"--sign", key_.privateKey.string()}).exitStatus, 0);
    const std::string xml = ReadFile(output() / "files.xml");
    const std::string signature = ReadFile(output() / "files.xml.sig");
    // With a changed source, a publish that went through in spite of the key would have new
    // content to write.
    WriteFile(source() / "a.txt", "alpha 2");

    // The permissions are set after the copy because copy_file gives the copy those of its origin.
    // An empty `from` means the private key.
    const auto copyKey = [&](const fs::path& to, fs::perms perms,
                             const fs::path& from = fs::path()) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from.empty() ? key_.privateKey : from, to,
                      fs::copy_options::overwrite_existing);
        fs::permissions(to, perms);
        return to.string();
    };
    // Owner-only access is the base for each copy, so the cases about place or content are not
    // refused for their permissions instead.
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* what;
        std::string key;
        int status;
        std::string error;
    };
    // In this table status 1 goes with a key path inside one of the two folders, and status 2 with
    // a key that cannot be used as given: too widely readable, of the wrong kind, or absent.
    const Case cases[] = {
        {"inside OUTPUT_DIR", copyKey(output() / "keys" / "k.pem", owner), 1,
         "the private key must not lie inside"},
        {"inside SOURCE_DIR", copyKey(source() / "k.pem", owner), 1,
         "the private key must not lie inside"},
        {"readable by others", copyKey(tree_.Path() / "open.pem", owner | fs::perms::others_read),
         2, "others than its owner may read or change it"},
        {"readable by the group",
         copyKey(tree_.Path() / "group.pem", owner | fs::perms::group_read), 2,
         "others than its owner may read or change it"},
        {"a public key", copyKey(tree_.Path() / "public.pem", owner, key_.publicKey), 2,
         "not a PEM private key"},
        {"missing", (tree_.Path() / "none.pem").string(), 2, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult run = Publish({"--sign", c.key});
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // The error text must not quote the key file; this is how a PEM private key's BEGIN and
        // END lines finish.
        EXPECT_EQ(run.err.find("PRIVATE KEY-----\n"), std::string::npos) << run.err;
        // Byte equality also covers the serial, which would have grown had the manifest been
        // rewritten.
        EXPECT_EQ(ReadFile(output() / "files.xml"), xml);
        EXPECT_EQ(ReadFile(output() / "files.xml.sig"), signature);
        fs::remove(source() / "k.pem");
    }
}

// The key is refused by what it is, not by its name: a source file that is a symbolic or a hard
// link to it would be published, a file of the served tree that is one would stay served; a
// --sign that names a FIFO is refused at once rather than waiting for a writer.
TEST_F(SignedPublish, TheKeyUnderAnyNameOrAKeyThatIsNoFileIsRefusedAndTheTreeStays) {
    WriteFile(source() / "a.txt", "alpha");
    ASSERT_EQ(Publish({"--sign", key_.privateKey.string()}).exitStatus, 0);
    const std::string xml = ReadFile(output() / "files.xml");
    WriteFile(source() / "a.txt", "alpha 2");
    const fs::path fifo = tree_.Path() / "fifo.pem";
    // Mode 0600 rules out the permissions as the reason for refusing the FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        fs::path made;  // what the case puts in place, removed after it
        bool hardLink;
        std::string key;
        int status;
        std::string error;
    };
    const std::string key = key_.privateKey.string();
    // The link cases pass the key's usual path, which lies outside both folders, so a check of
    // that path alone would not catch them; the link has to be recognised as the same file.
    const Case cases[] = {
        {"a symbolic link in SOURCE_DIR", source() / "innocent.dat", false, key, 1,
         "the private key would be published"},
        {"a hard link in SOURCE_DIR", source() / "game" / "innocent.dat", true, key, 1,
         "the private key would be published"},
        {"a hard link in OUTPUT_DIR", output() / "own" / "notes.txt", true, key, 2,
         "the private key would be served"},
        {"a FIFO", fs::path(), false, fifo.string(), 2, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.made.empty()) {
            fs::create_directories(c.made.parent_path());
            if (c.hardLink)
                fs::create_hard_link(key_.privateKey, c.made);
            else
                fs::create_symlink(key_.privateKey, c.made);
        }
        // Bounded: a publish that waits on the FIFO is ended and fails the case.
        const ProgramResult run = RunProgram({"/usr/bin/timeout", "60", VALDMOOR_PUBLISH, "--sign",
                                              c.key, source().string(), output().string()});
        // timeout passes on the publisher's own status, but exits with 124 when the 60 seconds run
        // out, which matches neither 1 nor 2.
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("PRIVATE KEY-----\n"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(output() / "files.xml"), xml);
        // A published source file appears as its name plus .bz2, so these two names are where the
        // linked key would have come out.
        EXPECT_FALSE(fs::exists(output() / "innocent.dat.bz2"));
        EXPECT_FALSE(fs::exists(output() / "game" / "innocent.dat.bz2"));
        // Removes the link and not the key behind it, which the next case still needs; a link left
        // in place could cause that case's refusal.
        if (!c.made.empty()) fs::remove(c.made);
    }
}

}  // namespace
}  // namespace valdmoor::test
