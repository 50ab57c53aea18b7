// ChunkAssembler over many small batches of a store valdmoor-publish wrote, served by nginx:
// several files written side by side, each put in place verified; a chunk two files hold
// fetched once while it can be kept, again when it cannot; local chunks taken out of order; and
// a kept chunk that did not decode fails every file that takes it, leaving no temporary file
// behind.

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <functional>
#include <sstream>

#include "NginxFpmService.h"
#include "RecordingSink.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "core/WorkerPool.h"
#include "engine/chunks/ChunkAssembler.h"
#include "engine/chunks/ChunkPlan.h"
#include "engine/chunks/LocalChunks.h"
#include "engine/chunks/RangeReader.h"
#include "engine/display/StringTable.h"
#include "engine/fetch/TransferState.h"
#include "engine/manifest/Manifest.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Records and incompressible runs, so that the archives are cut into many chunks.
std::string Archive(std::size_t n, unsigned seed) {
    std::string data;
    for (unsigned record = seed; data.size() < n; ++record)
        data += "record " + std::to_string(record) + ";\n" + Incompressible(2000, record);
    data.resize(n);
    return data;
}

struct AssemblyCase {
    const char* name;
    BatchLimits limits;
    // Damages the store once published (the first frame of a.pak's first chunk, say).
    std::function<void(const fs::path& www, const chunkstore::ChunkIndex& a)> damage;
    std::vector<std::string> placed;  // the files put in place; the others are left alone
    bool fetchedOnce = true;          // every pack byte is read once
    // The client holds an old z.pak: a.pak with its first two chunks swapped, so that a.pak
    // and z.pak take every chunk from it, the first two out of order.
    bool swappedOldZ = false;
};

void PrintTo(const AssemblyCase& c, std::ostream* out) {
    *out << c.name;
}

class ChunkAssembly : public ::testing::TestWithParam<AssemblyCase> {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path www() const { return tree_.Path() / "www"; }
    fs::path client() const { return tree_.Path() / "client"; }

    void SetUp() override {
        // z.pak is a.pak again: every one of its chunks is one a.pak brought earlier. m.pak
        // shares none, and lies far enough from a.pak's chunks in the pack that no read bridges
        // the gap between them (which would read bytes another batch fetches).
        files_ = {{"a.pak", Archive(300'000, 1)},
                  {"m.pak", Archive(200'000, 5000)},
                  {"s.txt", "a small file of one chunk"},
                  {"z.pak", ""}};
        files_[3].second = files_[0].second;
        for (const auto& [name, content] : files_) WriteFile(source() / name, content);
        ProgramResult run = RunProgram({VALDMOOR_PUBLISH, source().string(), www().string()});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        fs::create_directories(client());
    }

    // The plan of a fresh install of every entry, from the indexes and inline chunks as the
    // published tree holds them.
    void Plan(ChunkPlan& plan, std::vector<File>& list, chunkstore::ChunkIndex& a) {
        EntrySet entries;
        File self;
        RecordingSink sink;
        const std::string manifest = ReadFile(www() / "files.xml");
        ASSERT_EQ(ParseManifest(QByteArray::fromStdString(manifest), entries, self, sink),
                  StageResult::Done);
        list.assign(entries.begin(), entries.end());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const File& file = list[i];
            ASSERT_TRUE(file.chunkData) << file.path.toStdString();
            const QString target =
                QDir(QString::fromStdString(client().string())).filePath(file.path);
            if (!file.chunkData.Chunks().empty()) {
                const auto digest = chunkstore::ParseChunksAttribute(file.chunkData.Chunks());
                ASSERT_TRUE(digest);
                const std::string frame = ReadFile(www() / chunkstore::IndexName(*digest));
                chunkstore::ChunkIndex index;
                ASSERT_TRUE(chunkstore::DecodeChunkIndex(
                    Bytes(frame), std::uint64_t(file.installedSize), index, nullptr));
                if (file.path == QStringLiteral("a.pak")) a = index;
                plan.AddIndexed(i, target, index);
            } else {
                const auto chunk = chunkstore::ParseChunkAttribute(file.chunkData.Chunk());
                ASSERT_TRUE(chunk && file.sha256);
                plan.AddSingle(i, target, *chunk, std::uint32_t(file.installedSize),
                               chunkstore::ShortDigest(*file.sha256));
            }
        }
    }

    std::int64_t PackBytesSent() const {
        std::int64_t sent = 0;
        std::istringstream lines(service_->AccessLog());
        for (std::string line; std::getline(lines, line);) {
            const std::size_t open = line.find('"');
            const std::size_t close = line.find('"', open + 1);
            if (line.find("GET /store/packs/", open) != open + 1) continue;
            std::istringstream after(line.substr(close + 1));
            int status = 0;
            std::int64_t bytes = 0;
            after >> status >> bytes;
            sent += bytes;
        }
        return sent;
    }

    TempTree tree_;
    std::vector<std::pair<std::string, std::string>> files_;
    std::unique_ptr<NginxFpmService> service_;
};

TEST_P(ChunkAssembly, PutsEachFileInPlaceVerifiedOrLeavesItAlone) {
    const AssemblyCase& c = GetParam();
    LocalChunks local;
    WorkerPool pool;
    std::vector<File> list;
    chunkstore::ChunkIndex a;
    if (c.swappedOldZ) {
        LocalChunks none;
        ChunkPlan first(none);
        ASSERT_NO_FATAL_FAILURE(Plan(first, list, a));
        const std::string& bytes = files_[0].second;
        const std::size_t one = a.chunks[0].rawLength, two = one + a.chunks[1].rawLength;
        WriteFile(client() / "z.pak",
                  bytes.substr(one, two - one) + bytes.substr(0, one) + bytes.substr(two));
        local.Cut({QString::fromStdString((client() / "z.pak").string())}, a.parameters, pool);
    }
    ChunkPlan plan(local);
    ASSERT_NO_FATAL_FAILURE(Plan(plan, list, a));
    ASSERT_GT(a.chunks.size(), 4u);
    for (const FilePlan& file : plan.Files()) {
        const bool fromOldZ = c.swappedOldZ && file.target.endsWith(QStringLiteral("a.pak"));
        if (fromOldZ) {
            EXPECT_EQ(file.reusedBytes, list[file.entry].installedSize);
        }
    }
    if (c.damage) c.damage(www(), a);
    service_ = std::make_unique<NginxFpmService>(www());

    DownloadSettings settings;
    settings.baseUrl = QString::fromStdString(service_->BaseUrl());
    settings.appDir = QString::fromStdString(client().string());
    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    RunDisplay display(sink, strings);
    TransferState run(settings, display);
    RangeReader reader(settings, {}, {10, 10}, &run.mirrors);
    ChunkAssembler assembler(run, reader, QByteArray(), c.limits);
    const std::vector<bool> done = assembler.Assemble(plan, list);

    for (std::size_t f = 0; f < plan.Files().size(); ++f) {
        const std::string name = list[plan.Files()[f].entry].path.toStdString();
        const bool placed = std::find(c.placed.begin(), c.placed.end(), name) != c.placed.end();
        EXPECT_EQ(done[f], placed) << name;
        const auto source = std::find_if(files_.begin(), files_.end(),
                                         [&](const auto& file) { return file.first == name; });
        ASSERT_NE(source, files_.end());
        if (placed)
            EXPECT_TRUE(ReadFile(client() / name) == source->second) << name;
        else
            EXPECT_FALSE(fs::exists(client() / name)) << name;
    }
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(client()))
        left.push_back(item.path().filename());
    EXPECT_EQ(left.size(), c.placed.size()) << "temporary files left behind";
    // Each chunk's frame once, and a.pak's all over again for z.pak when none could be kept.
    std::int64_t once = 0;
    for (const StoredChunk& chunk : plan.Remote()) once += chunk.storedLength;
    std::int64_t again = 0;
    for (const chunkstore::IndexedChunk& chunk : a.chunks) again += chunk.storedLength;
    EXPECT_EQ(PackBytesSent(), once + (c.fetchedOnce ? 0 : again)) << service_->AccessLog();
}

// The first frame of a.pak, damaged where it lies in its pack.
void DamageFirstChunkOfA(const fs::path& www, const chunkstore::ChunkIndex& a) {
    const chunkstore::IndexedChunk& first = a.chunks.front();
    const fs::path pack = www / chunkstore::PackName(a.packs[first.pack]);
    std::string bytes = ReadFile(pack);
    bytes.at(first.offset + first.storedLength / 2) ^= 0x5a;
    WriteFile(pack, bytes);
}

const std::vector<std::string> kAll = {"a.pak", "m.pak", "s.txt", "z.pak"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkAssembly,
    ::testing::Values(
        AssemblyCase{"OneBatch", {}, {}, kAll},
        AssemblyCase{"ManySmallBatchesFourFilesAtOnce", {64 << 10, 4, 1 << 20}, {}, kAll},
        AssemblyCase{"OneFileAtATimeKeepingWhatALaterFileTakes", {64 << 10, 1, 1 << 20}, {}, kAll},
        AssemblyCase{"OneFileAtATimeWithNoRoomToKeep", {64 << 10, 1, 0}, {}, kAll, false},
        AssemblyCase{"AKeptChunkThatDidNotDecodeFailsEveryFileTakingIt",
                     {64 << 10, 1, 1 << 20},
                     DamageFirstChunkOfA,
                     {"m.pak", "s.txt"}},
        AssemblyCase{"LocalChunksOutOfOrder", {}, {}, kAll, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace valdmoor::test
