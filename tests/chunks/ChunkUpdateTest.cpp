// Update runs through the shipped nginx site from a published tree that carries a chunk store:
// the files come from local chunks, packs and deltas, without a request to download.php, and
// every fault of the store leaves each file old-intact or new-verified, with the ordinary fetch
// bringing what the store could not.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "ChildProcess.h"
#include "NginxFpmService.h"
#include "RecordingSink.h"
#include "RunProgram.h"
#include "StoreFiles.h"
#include "TempTree.h"
#include "TestData.h"
#include "TestServer.h"
#include "Waiting.h"
#include "chunkstore/ChunkDictionary.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "engine/display/StringTable.h"
#include "engine/run/DownloaderThread.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

using Version = std::map<std::string, std::string>;

// Text-like records and incompressible runs, so that chunks compress as game data does.
std::string Mixed(std::size_t n, unsigned seed) {
    std::string data;
    unsigned record = seed;
    while (data.size() < n) {
        data += "record " + std::to_string(record++) + " of the world's archive;\n";
        if (record % 64 == 0) data += Incompressible(3000, record);
    }
    data.resize(n);
    return data;
}

// The first version of the game, and the patch: regions rewritten and an insertion in the large
// archive, one small file changed, one added, the rest alone.
Version V1() {
    Version v;
    v["data/world.pak"] = Mixed(3'000'000, 1);
    v["data/other.pak"] = Mixed(1'500'000, 2);
    v["config/game.ini"] = "[video]\nwidth=1024\n";
    for (int i = 0; i < 12; ++i)
        v["small/s" + std::to_string(i) + ".txt"] = Mixed(3000 + 500 * i, 10 + i);
    return v;
}

// The first version with one archive damaged in a region: no delta starts from it, so the
// archive comes from chunks.
Version DamagedV1() {
    Version v = V1();
    v["data/world.pak"].replace(1'000'000, 30'000, std::string(30'000, 'x'));
    return v;
}

Version V2() {
    Version v = V1();
    std::string& world = v["data/world.pak"];
    world.replace(200'000, 40'000, Incompressible(40'000, 99));
    world.insert(1'700'000, Mixed(120'000, 77));
    world.replace(2'900'000, 5'000, Incompressible(5'000, 98));
    v["config/game.ini"] = "[video]\nwidth=1920\n";
    v["small/new.txt"] = "a file new in this version";
    return v;
}

class ChunkUpdate : public ::testing::Test {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path www() const { return tree_.Path() / "www"; }
    fs::path client() const { return tree_.Path() / "client"; }

    static void Put(const fs::path& folder, const Version& version) {
        for (const auto& [name, content] : version) WriteFile(folder / name, content);
    }

    // Publishes version (valdmoor-publish writes the chunk store, and deltas where they win).
    void Publish(const Version& version) {
        fs::remove_all(source());
        Put(source(), version);
        ProgramResult run = RunProgram({VALDMOOR_PUBLISH, source().string(), www().string()});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
    }

    // A client folder holding held, and a service that published v1 and then the patch.
    void Patch(const Version& held) {
        Put(client(), held);
        Publish(V1());
        Publish(V2());
    }

    // The patch through the shipped site, which must end with the client holding v2.
    void UpdateToV2() {
        Serve();
        RunUpdate();
        ExpectClientIs(V2());
    }

    void RunUpdate() {
        DownloadSettings settings;
        settings.baseUrl = base_.isEmpty() ? QString::fromStdString(service_->BaseUrl()) : base_;
        settings.appDir = QString::fromStdString(client().string());
        settings.retryPausesMs = {10, 10};
        settings.fullCheck = fullCheck_;
        sink_.Clear();
        if (service_) logMark_ = service_->AccessLog().size();
        TDownloaderThread run(true, stored_, settings, sink_, strings_);
        run.Start();
        run.WaitFor();
    }

    void Serve() { service_ = std::make_unique<NginxFpmService>(www()); }

    // Serves every file of the tree from server, pack with first ahead of its plain reply (a
    // reply that breaks off or stalls); download.php is not there, so a run that would need the
    // ordinary fetch fails.
    void ServeFrom(TestServer& server, const fs::path& pack, Reply first) {
        for (const auto& item : fs::recursive_directory_iterator(www())) {
            if (!item.is_regular_file()) continue;
            const std::string path = "/" + fs::relative(item.path(), www()).string();
            Reply reply;
            reply.body = QByteArray::fromStdString(ReadFile(item.path()));
            if (item.path() == pack) {
                first.body = reply.body;
                server.Serve(path, first);
            }
            server.Serve(path, reply);
        }
        base_ = server.BaseUrl();
    }

    // The requests the server logged during the last run ("GET /store/packs/..."), each with
    // the body bytes it sent, from nginx's combined log lines.
    std::vector<std::pair<std::string, std::int64_t>> Logged() const {
        std::vector<std::pair<std::string, std::int64_t>> requests;
        std::istringstream lines(service_->AccessLog().substr(logMark_));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t open = line.find('"');
            const std::size_t close = line.find('"', open + 1);
            if (open == std::string::npos || close == std::string::npos) continue;
            const std::string request = line.substr(open + 1, close - open - 1);
            std::istringstream after(line.substr(close + 1));
            int status = 0;
            std::int64_t bytes = 0;
            after >> status >> bytes;
            requests.emplace_back(request.substr(0, request.rfind(" HTTP/")), bytes);
        }
        return requests;
    }
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        for (const auto& [request, bytes] : Logged()) lines.push_back(request);
        return lines;
    }
    int Count(const std::string& prefix) const {
        int count = 0;
        for (const std::string& request : Requests()) count += request.rfind(prefix, 0) == 0;
        return count;
    }

    void ExpectClientIs(const Version& version) {
        for (const auto& [name, content] : version) {
            ASSERT_TRUE(fs::exists(client() / name)) << name;
            EXPECT_TRUE(ReadFile(client() / name) == content) << name;
        }
        EXPECT_EQ(sink_.State().statusText, strings_[6]) << sink_.Log().join('\n').toStdString();
    }

    void ExpectUnchanged(const Version& version) {
        for (const auto& [name, content] : version)
            EXPECT_TRUE(ReadFile(client() / name) == content) << name;
    }

    std::string Log() const { return service_->AccessLog().substr(logMark_); }
    // Body bytes the server sent for requests starting with prefix during the last run.
    std::int64_t Sent(const std::string& prefix) const {
        std::int64_t sent = 0;
        for (const auto& [request, bytes] : Logged())
            if (request.rfind(prefix, 0) == 0) sent += bytes;
        return sent;
    }

    TempTree tree_;
    StoreFiles store_{www()};
    std::unique_ptr<NginxFpmService> service_;
    RecordingSink sink_;
    QStringList strings_ = LanguageTexts(kEnglishTexts);
    double stored_ = 0;
    bool fullCheck_ = true;
    std::size_t logMark_ = 0;
    QString base_;
};

TEST_F(ChunkUpdate, PatchComesFromTheStoreWithoutDownloadPhp) {
    Patch(DamagedV1());
    UpdateToV2();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
    EXPECT_EQ(Count("GET /data/"), 0) << Log();
    // The changed files' new chunks lie side by side in the new pack: a read or two, not one
    // per chunk, and far fewer bytes than the archive's whole stream.
    EXPECT_LE(Count("GET /store/packs/"), 2) << Log();
    EXPECT_LT(Sent("GET /store/"), std::int64_t(fs::file_size(www() / "data/world.pak.bz2")) / 4)
        << Log();

    // Current now: nothing more to fetch.
    RunUpdate();
    EXPECT_EQ(sink_.State().statusText, strings_[7]);
    EXPECT_EQ(Count("GET /store/"), 0) << Log();
}

TEST_F(ChunkUpdate, FreshInstallComesFromPacksOnly) {
    Publish(V2());
    UpdateToV2();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
    EXPECT_LE(Count("GET /store/packs/"), 4) << Log();
}

void Flip(const fs::path& file, std::size_t at) {
    std::string bytes = ReadFile(file);
    bytes.at(at) = char(bytes.at(at) ^ 0x5a);
    WriteFile(file, bytes);
}

// A fault in the store: after it, the run still ends with every file verified, the store's
// share of it fetched the ordinary way; and a second run finds the client current.
struct StoreFault {
    const char* name;
    std::function<void(const StoreFiles& store)> damage;
    bool exactV1 = false;  // the client holds v1 exactly, which a delta starts from
};

void PrintTo(const StoreFault& fault, std::ostream* out) {
    *out << fault.name;
}

class ChunkStoreFault : public ChunkUpdate, public ::testing::WithParamInterface<StoreFault> {};

TEST_P(ChunkStoreFault, LeavesEveryFileOldOrVerifiedAndTheOrdinaryFetchBringsTheRest) {
    Patch(GetParam().exactV1 ? V1() : DamagedV1());
    GetParam().damage(store_);
    UpdateToV2();
    EXPECT_TRUE(sink_.Messages().empty()) << sink_.Log().join('\n').toStdString();
    EXPECT_GT(Count("POST /download.php") + Count("GET /data/world.pak.bz2"), 0) << Log();
    RunUpdate();
    EXPECT_EQ(sink_.State().statusText, strings_[7]);
}

const fs::path& World() {
    static const fs::path path = "data/world.pak";
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkStoreFault,
    ::testing::Values(
        StoreFault{"DamagedPack",
                   [](const StoreFiles& store) {
                       const fs::path pack = store.PackOf(World());
                       for (std::size_t at = 0; at < fs::file_size(pack); at += 997) Flip(pack, at);
                   }},
        StoreFault{"PackCutShort",
                   [](const StoreFiles& store) {
                       // The read of the file's chunks ends inside its last frame.
                       fs::resize_file(store.PackOf(World()), store.LastFrameOf(World()) + 10);
                   }},
        StoreFault{"PackMissing",
                   [](const StoreFiles& store) { fs::remove(store.PackOf(World())); }},
        StoreFault{"IndexNotMatchingItsDigest",
                   [](const StoreFiles& store) { Flip(store.IndexOf(World()), 40); }},
        StoreFault{"IndexMissing",
                   [](const StoreFiles& store) { fs::remove(store.IndexOf(World())); }},
        StoreFault{"WrongChunkId",
                   [](const StoreFiles& store) {
                       // Every id of the file's own, so that no local copy stands in for one.
                       store.RewriteIndex(World(), [](chunkstore::ChunkIndex& index) {
                           for (auto& chunk : index.chunks) chunk.id[0] ^= 1;
                       });
                   }},
        StoreFault{"DamagedPatch",
                   [](const StoreFiles& store) {
                       ASSERT_TRUE(store.HasPatch(World()));
                       Flip(store.PatchOf(World()), 100);
                   },
                   true},
        StoreFault{"PatchMatchingItsDigestButNotTheFile",
                   [](const StoreFiles& store) {
                       ASSERT_TRUE(store.HasPatch(World()));
                       std::string wrong = V2()[World()];
                       wrong[wrong.size() / 2] ^= 1;
                       store.RewritePatch(World(), V1()[World()], wrong);
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// A game large enough for the store to train its dictionary on a first publish.
Version Large() {
    Version v = V2();
    v["data/large.pak"] = Mixed(33 << 20, 5);
    return v;
}

std::string DictionaryNamed(const fs::path& manifest) {
    const std::string xml = ReadFile(manifest);
    const std::size_t at = xml.find(" dictionary=\"");
    return at == std::string::npos ? std::string() : xml.substr(at + 13, 64);
}

// Points files.xml at another dictionary (written under its own digest): a store whose frames
// need one dictionary, offered another that matches its digest.
void NameAnotherDictionary(const fs::path& www) {
    std::vector<std::string> samples;
    for (unsigned i = 0; i < 400; ++i) samples.push_back(Mixed(8192, 1000 + 97 * i));
    std::vector<std::span<const std::uint8_t>> spans;
    for (const std::string& sample : samples)
        spans.emplace_back(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size());
    const std::vector<std::uint8_t> other =
        chunkstore::TrainDictionary(spans, 64u << 10, chunkstore::kDefaultChunkLevel);
    ASSERT_FALSE(other.empty());
    const std::string bytes(other.begin(), other.end());
    Sha256 sha;
    Sha256Digest digest{};
    ASSERT_TRUE(sha.Update(bytes.data(), bytes.size()) && sha.Final(digest));
    WriteFile(www / chunkstore::DictionaryName(digest), bytes);
    std::string xml = ReadFile(www / "files.xml");
    const std::string named = DictionaryNamed(www / "files.xml");
    xml.replace(xml.find(named), named.size(), ToHex(digest));
    WriteFile(www / "files.xml", xml);
}

// The dictionary is fetched by the first run and kept beside data.dat: a later update of the
// same store fetches none, and a damaged copy is fetched again.
TEST_F(ChunkUpdate, TheStoresDictionaryIsFetchedOnceAndKeptForLaterRuns) {
    Publish(Large());
    const std::string dictionary = DictionaryNamed(www() / "files.xml");
    ASSERT_EQ(dictionary.size(), 64u);
    Serve();
    RunUpdate();
    ExpectClientIs(Large());
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
    EXPECT_EQ(Count("GET /store/dictionaries/" + dictionary + ".dict"), 1) << Log();

    Version next = Large();
    next["small/s1.txt"] = Mixed(4000, 500);
    Publish(next);
    EXPECT_EQ(DictionaryNamed(www() / "files.xml"), dictionary);
    RunUpdate();
    ExpectClientIs(next);
    EXPECT_EQ(Count("GET /store/dictionaries/"), 0) << Log();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();

    Flip(client() / "store.dict", 100);
    next["small/s2.txt"] = Mixed(4000, 501);
    Publish(next);
    RunUpdate();
    ExpectClientIs(next);
    EXPECT_EQ(Count("GET /store/dictionaries/"), 1) << Log();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
}

// A dictionary that cannot be had or is not the one the frames need: nothing comes from the
// store and the ordinary fetch brings every file, verified.
struct DictionaryFault {
    const char* name;
    std::function<void(const fs::path& www)> damage;
};

void PrintTo(const DictionaryFault& fault, std::ostream* out) {
    *out << fault.name;
}

class ChunkDictionaryFault : public ChunkUpdate,
                             public ::testing::WithParamInterface<DictionaryFault> {};

TEST_P(ChunkDictionaryFault, SendsEveryFileTheOrdinaryWay) {
    Publish(Large());
    GetParam().damage(www());
    Serve();
    RunUpdate();
    ExpectClientIs(Large());
    EXPECT_TRUE(sink_.Messages().empty()) << sink_.Log().join('\n').toStdString();
    EXPECT_GT(Count("POST /download.php") + Count("GET /data/large.pak.bz2"), 0) << Log();
    RunUpdate();
    EXPECT_EQ(sink_.State().statusText, strings_[7]);
}

fs::path NamedDictionary(const fs::path& www) {
    return www / "store/dictionaries" / (DictionaryNamed(www / "files.xml") + ".dict");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkDictionaryFault,
    ::testing::Values(
        DictionaryFault{"Damaged", [](const fs::path& www) { Flip(NamedDictionary(www), 5000); }},
        DictionaryFault{"Missing", [](const fs::path& www) { fs::remove(NamedDictionary(www)); }},
        DictionaryFault{"CutShort",
                        [](const fs::path& www) { fs::resize_file(NamedDictionary(www), 1000); }},
        DictionaryFault{"AnotherThanTheFramesNeed", NameAnotherDictionary}),
    [](const auto& info) { return std::string(info.param.name); });

// The delta comes without the file's index: the local file's MD5 alone chooses it.
TEST_F(ChunkUpdate, DeltaIsTakenWhereTheLocalFileIsItsOldVersion) {
    Patch(V1());
    ASSERT_TRUE(store_.HasPatch(World()));
    UpdateToV2();
    EXPECT_EQ(Count("GET /store/patches/"), 1) << Log();
    EXPECT_EQ(Count("GET /store/index/"), 0) << Log();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
}

// A client that holds neither version exactly: one archive damaged in a region, another of an
// older version, a small file missing. Only what it lacks is fetched, from the store.
TEST_F(ChunkUpdate, ClientHoldingNeitherVersionFetchesOnlyWhatItLacks) {
    Version v0 = V1();
    v0["data/other.pak"].replace(100'000, 50'000, Incompressible(50'000, 40));
    Version held = DamagedV1();
    held["data/other.pak"] = v0["data/other.pak"];
    held.erase("small/s3.txt");
    Put(client(), held);
    Publish(v0);
    Publish(V1());
    Publish(V2());
    UpdateToV2();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
    EXPECT_EQ(Count("GET /data/"), 0) << Log();
    // Far less than the archives' streams, which a whole-file fetch would send.
    const auto whole = std::int64_t(fs::file_size(www() / "data/world.pak.bz2") +
                                    fs::file_size(www() / "data/other.pak.bz2"));
    EXPECT_LT(Sent("GET /store/"), whole / 4) << Log();
}

// A dry run fetches the indexes but no chunk, and says per file what it would reuse and fetch;
// the plan gives each file its bytes to fetch after reuse, which the real run then fetches.
TEST_F(ChunkUpdate, DryRunReportsPerFileTheBytesReusedAndToFetch) {
    Patch(DamagedV1());
    Serve();
    logMark_ = service_->AccessLog().size();
    const ProgramResult run = RunProgram({VALDMOOR_UPDATE, "--dry-run", "--json", "--full-check",
                                          "--dir", client().string(), service_->BaseUrl()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Count("GET /store/packs/") + Count("GET /store/patches/"), 0) << Log();
    std::map<QString, QJsonObject> reuse;
    std::map<QString, qint64> planned;
    for (const QString& line : QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event["event"] == "reuse") reuse[event["path"].toString()] = event;
        if (event["event"] == "planned")
            planned[event["path"].toString()] = event["bytes"].toInteger();
    }
    const QString world = QStringLiteral("data/world.pak");
    ASSERT_TRUE(reuse.count(world)) << run.out;
    const QJsonObject& archive = reuse[world];
    EXPECT_EQ(archive["from"], "chunks");
    EXPECT_GT(archive["bytes_reused"].toInteger(), 2'500'000);
    EXPECT_GT(archive["bytes_to_fetch"].toInteger(), 0);
    EXPECT_EQ(planned[world], archive["bytes_to_fetch"].toInteger());
    EXPECT_EQ(reuse.count(QStringLiteral("data/other.pak")), 0u) << run.out;  // current
    ExpectUnchanged(DamagedV1());
}

// A service without the store brings a client up to date the ordinary way.
TEST_F(ChunkUpdate, ServiceWithoutTheStoreWorksAsBefore) {
    Put(client(), V1());
    fs::remove_all(source());
    Put(source(), V2());
    ProgramResult run =
        RunProgram({VALDMOOR_PUBLISH, "--no-chunk-store", source().string(), www().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    UpdateToV2();
    EXPECT_EQ(Count("GET /store/"), 0) << Log();
}

TEST_F(ChunkUpdate, RepublishBetweenTwoRunsEndsIdentical) {
    Patch(DamagedV1());
    UpdateToV2();
    Version v3 = V2();
    v3["data/world.pak"].replace(500'000, 10'000, Incompressible(10'000, 55));
    v3.erase("small/s5.txt");
    Publish(v3);
    RunUpdate();
    ExpectClientIs(v3);
    EXPECT_LE(Count("GET /store/packs/") + Count("GET /store/patches/"), 2) << Log();
    EXPECT_EQ(Count("POST /download.php"), 0) << Log();
}

// A pack read that breaks off goes on from the bytes that arrived: the second request asks for
// the rest only, and no file is fetched the ordinary way.
TEST_F(ChunkUpdate, BrokenOffPackReadGoesOnFromWhereItStopped) {
    Patch(DamagedV1());
    TestServer server;
    const fs::path pack = store_.PackOf(World());
    Reply breaks;
    breaks.dropAfter = 40'000;
    breaks.sendBuffer = 4096;
    ServeFrom(server, pack, breaks);
    RunUpdate();
    ExpectClientIs(V2());
    std::vector<std::string> ranges;
    for (const Request& request : server.Requests()) {
        if (request.path != "/" + fs::relative(pack, www()).string()) continue;
        const std::size_t at = request.headers.find("Range: bytes=");
        ASSERT_NE(at, std::string::npos);
        ranges.push_back(request.headers.substr(at + 13, request.headers.find('\r', at) - at - 13));
    }
    ASSERT_EQ(ranges.size(), 2u);
    const auto first = std::stoull(ranges[0]);
    const auto second = std::stoull(ranges[1]);
    EXPECT_GT(second, first);
    EXPECT_LE(second, first + 40'000);
    EXPECT_EQ(ranges[0].substr(ranges[0].find('-')), ranges[1].substr(ranges[1].find('-')));
}

// Killed while a file is half assembled (its local chunks written, the pack read stalled): the
// old file stays whole, and the next run ends identical to the new version.
// A delta is decoded as it arrives, here in pieces with pauses between them; one whose read
// breaks off is asked again from its start and decoded again once whole. Either way the file
// comes from the delta alone (the server has no download.php).
struct ArrivingDeltaCase {
    const char* name;
    std::function<Reply()> reply;  // the delta's first reply
    int reads;                     // of the delta
};

void PrintTo(const ArrivingDeltaCase& delta, std::ostream* out) {
    *out << delta.name;
}

class ArrivingDelta : public ChunkUpdate,
                      public ::testing::WithParamInterface<ArrivingDeltaCase> {};

TEST_P(ArrivingDelta, RebuildsTheFileFromTheDeltaAlone) {
    Patch(V1());
    ASSERT_TRUE(store_.HasPatch(World()));
    TestServer server;
    const fs::path patch = store_.PatchOf(World());
    ASSERT_GT(fs::file_size(patch), 40'000u);
    ServeFrom(server, patch, GetParam().reply());
    RunUpdate();
    ExpectClientIs(V2());
    int reads = 0;
    for (const Request& request : server.Requests())
        reads += request.path == "/" + fs::relative(patch, www()).string();
    EXPECT_EQ(reads, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrivingDelta,
                         ::testing::Values(ArrivingDeltaCase{"InPieces",
                                                             [] {
                                                                 Reply pieces;
                                                                 pieces.chunks = {17, 3000, 20'000};
                                                                 pieces.chunkPause =
                                                                     std::chrono::milliseconds(30);
                                                                 return pieces;
                                                             },
                                                             1},
                                           ArrivingDeltaCase{"BrokenOff",
                                                             [] {
                                                                 Reply breaks;
                                                                 breaks.dropAfter = 30'000;
                                                                 breaks.sendBuffer = 4096;
                                                                 return breaks;
                                                             },
                                                             2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChunkUpdate, KillDuringAssemblyLeavesTheOldFileAndARerunEndsIdentical) {
    Version v2 = V1();
    v2["data/world.pak"].replace(2'950'000, 20'000, Incompressible(20'000, 5));
    const Version held = DamagedV1();
    Put(client(), held);
    Publish(V1());
    Publish(v2);
    TestServer server;
    const fs::path pack = store_.PackOf(World());
    Reply stalls;
    stalls.stallAfter = 0;
    ServeFrom(server, pack, stalls);
    const fs::path folder = client() / "data";
    const auto temporaries = [&] {
        int count = 0;
        for (const auto& item : fs::directory_iterator(folder))
            count += item.path().extension() == ".part";
        return count;
    };
    const auto packAsked = [&] {
        for (const Request& request : server.Requests())
            if (request.path == "/" + fs::relative(pack, www()).string()) return true;
        return false;
    };
    {
        ChildProcess update(
            {VALDMOOR_UPDATE, "--full-check", "--dir", client().string(), base_.toStdString()},
            tree_.Path() / "update.log");
        ASSERT_TRUE(WaitUntil([&] { return temporaries() > 0 && packAsked(); }))
            << ReadFile(tree_.Path() / "update.log");
    }  // killed with SIGKILL here
    EXPECT_TRUE(ReadFile(client() / World()) == held.at(World()));
    EXPECT_EQ(temporaries(), 1);
    RunUpdate();
    ExpectClientIs(v2);
    EXPECT_EQ(temporaries(), 0);
}

std::string Md5Hex(const std::string& bytes) {
    return valdmoor::test::Md5Hex(QByteArray::fromStdString(bytes)).toStdString();
}

// The record of versions beside data.dat: a successful run writes the version of each file it
// leaves with the file's size and time, and a later quick update takes a recorded version as
// the local file's without hashing it, unless the file changed since or the run is a full check.
struct RecordCase {
    const char* name;
    bool fullCheck;
    std::int64_t timeShiftMs;  // how far the recorded time lies from the file's
    int patchReads;            // 1: the delta was chosen by the record alone
};

void PrintTo(const RecordCase& record, std::ostream* out) {
    *out << record.name;
}

class RecordedVersion : public ChunkUpdate, public ::testing::WithParamInterface<RecordCase> {};

// The client holds a damaged v1 that the record claims is v1: trusting it picks v1's delta,
// whose result fails its verification, and the ordinary fetch brings the file.
TEST_P(RecordedVersion, ChoosesTheDeltaOnlyWhereTheFileIsAsRecorded) {
    Patch(DamagedV1());
    ASSERT_TRUE(store_.HasPatch(World()));
    const QFileInfo world(QString::fromStdString((client() / World()).string()));
    const std::string line =
        Md5Hex(V1().at(World())) + " " + std::to_string(world.size()) + " " +
        std::to_string(world.lastModified().toMSecsSinceEpoch() + GetParam().timeShiftMs) +
        " data\\world.pak\n";
    WriteFile(client() / "digests.dat", line);
    fullCheck_ = GetParam().fullCheck;
    stored_ = 1;  // a quick check that takes every entry for newer than the client
    UpdateToV2();
    EXPECT_EQ(Count("GET /store/patches/"), GetParam().patchReads) << Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordedVersion,
                         ::testing::Values(RecordCase{"AsRecorded", false, 0, 1},
                                           RecordCase{"ChangedSince", false, 1000, 0},
                                           RecordCase{"FullCheck", true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChunkUpdate, RunRecordsTheVersionsItLeaves) {
    Patch(DamagedV1());
    UpdateToV2();
    const std::string record = ReadFile(client() / "digests.dat");
    const QFileInfo world(QString::fromStdString((client() / World()).string()));
    EXPECT_NE(record.find(Md5Hex(V2().at(World())) + " " + std::to_string(world.size()) + " " +
                          std::to_string(world.lastModified().toMSecsSinceEpoch()) + " "),
              std::string::npos)
        << record;
}

}  // namespace
}  // namespace valdmoor::test
