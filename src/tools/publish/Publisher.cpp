#include "tools/publish/Publisher.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "tools/publish/ChunkStore.h"
#include "tools/publish/Glob.h"
#include "tools/publish/ModificationTimes.h"
#include "tools/publish/ParallelCompressor.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/PublishedManifest.h"
#include "tools/publish/ServedFile.h"
#include "tools/publish/SigningKey.h"
#include "tools/publish/SourceTree.h"
#include "tools/publish/StagedTree.h"
#include "tools/publish/Timestamps.h"
#include "tools/publish/TreeRefusals.h"
#include "tools/publish/WriteBack.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;

namespace {

fs::path Served(const fs::path& output, const std::string& relative) {
    return output / (relative + ".bz2");
}

// Absolute, links resolved as far as the path exists, no trailing "/" (which would count as an
// empty last component when paths are compared part by part).
fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
    if (error) canonical = fs::absolute(path).lexically_normal();
    if (!canonical.has_filename() && canonical != canonical.root_path())
        canonical = canonical.parent_path();
    return canonical;
}

// The MD5 of a file's content as the manifest writes it; throws PublishError when the file
// cannot be read to its end.
std::string FileMd5Hex(const fs::path& file) {
    Digest digest{};
    const FileMd5Result result = Md5OfFile(file, digest);
    if (result.notRegular)
        throw PublishError("cannot read " + file.string() + ": not a regular file");
    const int error = result.openError != 0 ? result.openError : result.readError;
    if (error != 0)
        throw PublishError("cannot read " + file.string() + ": " + std::strerror(error));
    if (!result.computed) throw PublishError("MD5 is not available");
    return ToHex(digest);
}

bool Inside(const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

void CheckFolders(const PublishOptions& options) {
    std::error_code error;
    if (!fs::is_directory(options.source, error))
        throw PublishError("source folder " + options.source.string() + " does not exist");
    if (Inside(Canonical(options.output), Canonical(options.source)))
        throw PublishError("OUTPUT_DIR " + options.output.string() +
                               ": the output folder must not lie inside the source folder",
                           tools::kExitUsage);
    // A key in the service tree would be served to anyone who asks, one in the source folder
    // published as a game file.
    if (!options.signingKey.empty()) {
        const fs::path key = Canonical(options.signingKey);
        for (const fs::path& tree : {options.output, options.source})
            if (Inside(key, Canonical(tree)))
                throw PublishError("--sign " + options.signingKey.string() +
                                       ": the private key must not lie inside " + tree.string(),
                                   tools::kExitUsage);
    }
}

bool MatchesAny(const QStringList& globs, const std::string& path) {
    QString text = QString::fromStdString(path);
    return std::any_of(globs.begin(), globs.end(),
                       [&](const QString& glob) { return GlobMatch(glob, text); });
}

// The launcher's build leaves the list of game files and becomes the self entry.
std::optional<SourceFile> TakeSelf(std::vector<SourceFile>& files, std::string self) {
    if (self.empty()) return std::nullopt;
    while (self.starts_with("./")) self.erase(0, 2);
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const SourceFile& f) { return f.relative == self; });
    if (it == files.end())
        throw PublishError("--self " + self + ": no such file in the source folder",
                           tools::kExitUsage);
    SourceFile found = *it;
    files.erase(it);
    return found;
}

// The SHA-256 of a file's content as the manifest writes it; throws PublishError when the file
// cannot be read to its end.
std::string FileSha256Hex(const fs::path& file) {
    Sha256Digest digest{};
    int error = 0;
    if (!Sha256OfFile(file, digest, &error))
        throw PublishError("cannot read " + file.string() + ": " +
                           (error != 0 ? std::strerror(error) : "SHA-256 is not available"));
    return ToHex(digest);
}

// A file is kept as published when it was published as the same kind of entry (self or game
// file), its .bz2 is still there at the size the old manifest gives and its content hashes as
// the old manifest says. Hashes run in parallel across files.
std::vector<bool> FindUnchanged(const std::vector<SourceFile>& files, bool firstIsSelf,
                                const OldManifest& old, const fs::path& output, unsigned threads) {
    std::vector<const PublishedFile*> before(files.size(), nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = old.byPath.find(files[i].relative);
        std::error_code error;
        if (it != old.byPath.end() && it->second.self == (firstIsSelf && i == 0) &&
            fs::is_regular_file(Served(output, files[i].relative), error) &&
            static_cast<std::int64_t>(fs::file_size(Served(output, files[i].relative), error)) ==
                it->second.size)
            before[i] = &it->second;
    }
    std::vector<char> unchanged(files.size(), 0);
    std::atomic<std::size_t> next{0};
    std::vector<std::string> errors(files.size());
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < std::max(1u, threads); ++t)
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < files.size();) {
                    if (!before[i]) continue;
                    try {
                        unchanged[i] = FileMd5Hex(files[i].absolute) == before[i]->hash;
                    } catch (const PublishError& e) {
                        errors[i] = e.what();
                    }
                }
            });
    }
    for (const std::string& e : errors)
        if (!e.empty()) throw PublishError(e);
    return std::vector<bool>(unchanged.begin(), unchanged.end());
}

struct Plan {
    std::vector<PublishedFile> entries;  // self first when there is one
    std::vector<fs::path> sources;       // the content of each entry
    std::vector<CompressJob> jobs;
    std::vector<std::size_t> jobEntry;  // the entry each job fills in
};

// What the player's copy must look like besides its content: its size, and an execute bit
// when the owner may execute the source (links followed, like the content).
void NoteInstalledForm(PublishedFile& entry, const fs::path& source) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    if (error) return;
    entry.executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    const std::uintmax_t size = fs::file_size(source, error);
    if (!error) entry.installedSize = static_cast<std::int64_t>(size);
}

Plan MakePlan(const std::optional<SourceFile>& self, const std::vector<SourceFile>& files,
              const OldManifest& old, const PublishOptions& options, const fs::path& tree) {
    std::vector<SourceFile> all;
    if (self) all.push_back(*self);
    all.insert(all.end(), files.begin(), files.end());
    std::vector<bool> unchanged = FindUnchanged(all, self.has_value(), old, tree, options.threads);
    Plan plan;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SourceFile& f = all[i];
        PublishedFile entry;
        entry.path = f.relative;
        bool isSelf = self && i == 0;
        entry.self = isSelf;
        entry.critical = !isSelf && MatchesAny(options.critical, f.relative);
        entry.once = !isSelf && MatchesAny(options.once, f.relative);
        if (!isSelf) NoteInstalledForm(entry, f.absolute);
        if (unchanged[i]) {
            const PublishedFile& before = old.byPath.at(f.relative);
            entry.hash = before.hash;
            // A manifest written before strong digests gets them once.
            entry.sha256 = before.sha256.empty() ? FileSha256Hex(f.absolute) : before.sha256;
            entry.size = before.size;
            entry.timestamp = before.timestamp;
        } else {
            plan.jobs.push_back({f.relative, f.absolute, Served(tree, f.relative)});
            plan.jobEntry.push_back(plan.entries.size());
        }
        plan.entries.push_back(entry);
        plan.sources.push_back(f.absolute);
    }
    return plan;
}

// A file whose .bz2 was only missing keeps its timestamp; a new or changed one, and a former
// self entry (which had none), is newer than everything published before.
void FillCompressed(Plan& plan, const std::vector<CompressResult>& results, const OldManifest& old,
                    std::uint64_t fresh) {
    for (std::size_t k = 0; k < results.size(); ++k) {
        PublishedFile& entry = plan.entries[plan.jobEntry[k]];
        entry.hash = results[k].hash;
        entry.sha256 = results[k].sha256;
        entry.size = results[k].compressedSize;
        auto before = old.byPath.find(entry.path);
        bool same =
            before != old.byPath.end() && !before->second.self && before->second.hash == entry.hash;
        entry.timestamp = same ? before->second.timestamp : fresh;
    }
}

void WriteWhole(const fs::path& target, const std::string& content) {
    ServedFile file(target);
    file.Write(content.data(), content.size());
    file.Commit(AtomicFile::Durability::Unsynced);  // the tree is synced as a whole
}

// Removes from the new tree what the old manifest listed and the new one does not: only
// "<path>.bz2" files of safe relative paths that resolve inside it, then folders left empty.
std::size_t RemoveLeftovers(const OldManifest& old, const std::vector<PublishedFile>& now,
                            const fs::path& output) {
    std::map<std::string, bool> kept;
    for (const PublishedFile& f : now) kept[f.path] = true;
    const fs::path root = Canonical(output);
    std::size_t removed = 0;
    for (const auto& [path, entry] : old.byPath) {
        if (kept.count(path) || !IsSafeRelative(path)) continue;
        fs::path served = Served(output, path);
        std::error_code error;
        if (!Inside(Canonical(served.parent_path()), root) ||
            !fs::is_regular_file(fs::symlink_status(served, error)))
            continue;
        if (!fs::remove(served, error)) continue;
        ++removed;
        for (fs::path folder = served.parent_path();
             !folder.empty() && folder != folder.parent_path() && Canonical(folder) != root;
             folder = folder.parent_path())
            if (!fs::is_empty(folder, error) || !fs::remove(folder, error)) break;
    }
    return removed;
}

// Greater than the serial of every earlier publish, and not smaller than the time: a publish
// into a fresh OUTPUT_DIR still goes past what players accepted from the one it replaces.
std::uint64_t NextSerial(const OldManifest& old, double now) {
    return std::max(old.serial + 1, now > 0 ? std::uint64_t(now) : 0);
}

std::string TimeText(double now) {
    const std::time_t seconds = std::time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// files.xml and, with a key, its signature over exactly those bytes; an unsigned publish leaves
// no signature of an earlier one behind.
void WriteManifest(const fs::path& root, const std::string& xml, const Ed25519Signer* signer) {
    WriteWhole(root / "files.xml", xml);
    std::error_code error;
    if (signer)
        WriteWhole(root / "files.xml.sig", SignManifest(*signer, xml));
    else
        fs::remove(root / "files.xml.sig", error);
}

// What this publish wrote anew (the rest of the tree is linked from the live one).
std::vector<fs::path> WrittenFiles(const Plan& plan, const fs::path& root) {
    std::vector<fs::path> written;
    for (const CompressJob& job : plan.jobs) written.push_back(job.target);
    for (const char* name : {"files.xml", "files.xml.sig", "download.php"})
        written.push_back(root / name);
    return written;
}

// The chunk store's part that needs no .bz2 result runs on a thread of its own beside the .bz2
// pass, since both have steps that keep few cores busy (cutting a large file, a file's last
// blocks). Once the thread has ended, store holds the store, or failure what ended it.
std::jthread StartStore(std::optional<ChunkStore>& store, std::exception_ptr& failure, Plan& plan,
                        const OldManifest& old, const PublishOptions& options,
                        const fs::path& root) {
    std::vector<bool> changed(plan.entries.size(), false);
    for (const std::size_t k : plan.jobEntry) changed[k] = true;
    return std::jthread(
        [&store, &failure, &plan, &old, &options, root, changed = std::move(changed)] {
            try {
                store.emplace(root, old, options.threads);
                WriteBack writeBack(root);
                Progress progress(stderr);
                store->Store(plan.entries, plan.sources, changed, progress, &writeBack);
            } catch (...) {
                failure = std::current_exception();
            }
        });
}

}  // namespace

PublishSummary Publish(const PublishOptions& options) {
    CheckFolders(options);
    // The compressor's hashing thread cannot report a failure: the library is asked first.
    if (!Md5().Valid()) throw PublishError("MD5 is not available");
    if (!Sha256().Valid()) throw PublishError("SHA-256 is not available");
    SigningKey key;
    if (!options.signingKey.empty()) key = LoadSigningKey(options.signingKey);
    std::vector<SourceFile> files = ListSourceTree(options.source);
    if (key.signer) RefuseTheKeyAmong(files, key.file, options.signingKey);
    std::optional<SourceFile> self = TakeSelf(files, options.self);
    StagedTree tree(options.output);
    // The new tree holds the live one's files: none may be a link or the key.
    RefuseLinksAndTheKeyIn(tree.Live(), options.output, key.signer ? &key.file : nullptr,
                           options.signingKey);
    OldManifest old = ReadOldManifest(tree.Live() / "files.xml");

    Plan plan = MakePlan(self, files, old, options, tree.Root());
    Progress progress(stderr);
    std::optional<ChunkStore> store;
    std::exception_ptr storeFailure;
    std::jthread storing;
    if (options.chunkStore)
        storing = StartStore(store, storeFailure, plan, old, options, tree.Root());
    std::vector<CompressResult> results;
    {
        WriteBack writeBack(tree.Root());  // the disk works while the cores compress
        results = CompressAll(plan.jobs, options.threads, progress, &writeBack);
    }
    progress.Finish();
    if (storing.joinable()) storing.join();
    if (storeFailure) std::rethrow_exception(storeFailure);
    if (!results.empty())
        FillCompressed(plan, results, old, DoubleToBits(NewTimestamp(options.now, old.newest)));
    if (store) store->Finish();

    PublishedManifest manifest;
    manifest.serial = NextSerial(old, options.now);
    manifest.published = TimeText(options.now);
    if (store) manifest.dictionary = store->Dictionary();
    auto entry = plan.entries.begin();
    if (self) manifest.self = *entry++;
    manifest.files.assign(entry, plan.entries.end());
    PublishSummary summary;
    summary.files = plan.entries.size();
    summary.compressed = plan.jobs.size();
    summary.removed = RemoveLeftovers(old, plan.entries, tree.Root());
    WriteWhole(tree.Root() / "download.php", options.downloadScript);
    const std::string xml = ManifestXml(manifest);
    WriteManifest(tree.Root(), xml, key.signer.get());
    if (store) {
        store->Retain(plan.entries, xml, *manifest.serial);
        summary.store = store->Summary();
    }
    DateAfterLive(WrittenFiles(plan, tree.Root()), tree.Root(), tree.Live());
    SyncServiceTree(tree.Root());  // the whole tree on disk before it is served
    tree.SwitchIn();
    return summary;
}

}  // namespace valdmoor::publish
