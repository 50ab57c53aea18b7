// valdmoor-portable-pack: the build's tool for the portable launcher file (scripts/portable.sh).
//
//   valdmoor-portable-pack --inner LAUNCHER OUT
//       OUT: a copy of LAUNCHER that carries no data of its own but the mark that makes it read
//       its data from the portable file that starts it (the runtime's launcher).
//   valdmoor-portable-pack [--level N] START RUNTIME_DIR LAUNCHER OUT
//       OUT: the start program START with RUNTIME_DIR packed into its runtime section and the
//       embedded entries of LAUNCHER in its ".valdmoor" section, as the plain build carries them.
//
// Exit status: 0 done, 1 usage error, 2 failure.

#include <sys/stat.h>
#include <zstd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Sha256.h"
#include "platform/ElfSectionTable.h"
#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"
#include "platform/PortableLauncher.h"
#include "portable/RuntimeArchive.h"

namespace fs = std::filesystem;
using namespace valdmoor;
using namespace valdmoor::portable;

namespace {

constexpr const char* kUsage =
    "usage: valdmoor-portable-pack --inner LAUNCHER OUT\n"
    "       valdmoor-portable-pack [--level N] START RUNTIME_DIR LAUNCHER OUT\n";

// Thrown by the helpers below with a message ready for the user; main prints it and exits with
// status 2.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The check is on in, not on bytes: an empty file sets the fail bit of the output stream only,
    // so it is read as an empty string and not refused.
    if (!in) throw Failure(path.string() + ": cannot be read");
    return bytes.str();
}

// Every entry below root, a folder before what it holds, and the data they carry.
std::vector<RuntimeEntry> Collect(const fs::path& root, std::string& data) {
    // The iterator lists a link to a folder but does not walk into it.
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root));
    // Paths compare component by component, so a folder sorts before its contents: "a", "a/b",
    // "a.b". The fixed order also keeps the index, and with it the id, independent of the order in
    // which the file system lists names.
    std::sort(paths.begin(), paths.end());
    std::vector<RuntimeEntry> entries;
    for (const fs::path& relative : paths) {
        const fs::path full = root / relative;
        struct stat info {};
        // lstat describes a link itself; stat would pack the file it points to in its place.
        if (::lstat(full.c_str(), &info) != 0) throw Failure(full.string() + ": cannot be read");
        RuntimeEntry entry;
        entry.path = relative.generic_string();
        // Drops the file type bits: 0100755 becomes 0755. The type goes into kind instead.
        entry.mode = info.st_mode & 07777;
        if (S_ISDIR(info.st_mode)) {
            entry.kind = EntryKind::Folder;
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = EntryKind::Link;
            const std::string target = fs::read_symlink(full).string();
            entry.size = target.size();
            data += target;
        } else if (S_ISREG(info.st_mode)) {
            const std::string bytes = ReadWhole(full);
            entry.size = bytes.size();
            data += bytes;
        } else {
            throw Failure(full.string() + ": neither file, folder nor link");
        }
        // ReadRuntimeHeader refuses the whole header for one such path, so the build fails here
        // instead.
        if (!IsSafeRelativePath(entry.path)) throw Failure(full.string() + ": unusable path");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string Compress(const std::string& data, int level) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    // The checksum lets the unpacking notice damaged data, which comparing file sizes would miss.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    // Without threads in the library this stays one thread; the frame is the same kind.
    ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, 8);
    // The bound is the largest size a frame for this much data can take, so the single compress
    // call has room enough; the string is cut to the real size afterwards.
    std::string frame(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    // size holds either a length or an error code. The context is already freed, so the throw
    // leaks nothing.
    if (ZSTD_isError(size)) throw Failure(std::string("zstd: ") + ZSTD_getErrorName(size));
    frame.resize(size);
    return frame;
}

// Hashes the header and the data as one stream and keeps the first kRuntimeIdSize bytes of the
// digest. The caller passes a header whose id field is still zero, since the id cannot be part of
// its own input.
std::string RuntimeId(const std::string& header, const std::string& data) {
    Sha256 hash;
    Sha256Digest digest{};
    if (!hash.Update(header.data(), header.size()) || !hash.Update(data.data(), data.size()) ||
        !hash.Final(digest))
        throw Failure("cannot hash the runtime");
    return std::string(reinterpret_cast<const char*>(digest.data()), kRuntimeIdSize);
}

void Save(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and renames it at commit, so a failed write leaves a
    // file already at path as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Failure(path.toStdString() + ": " + out.errorString().toStdString());
    // Qt gives owner, user, group and others one hexadecimal digit each, so 0x7755 is mode 0755;
    // the output is a program and needs its execute bits.
    QFile::setPermissions(path, QFileDevice::Permissions(0x7755));
}

void WriteInner(const QString& launcher, const QString& out) {
    EmbeddedDataWriter writer;
    if (!writer.Load(launcher)) throw Failure(writer.Error().toStdString());
    // Clear has to come before Set, so that the mark is put in after the launcher's own entries
    // are dropped.
    writer.Clear();
    writer.Set(kPortableRuntimeEntryName, QByteArrayLiteral("1"));
    if (!writer.Save(out)) throw Failure(writer.Error().toStdString());
}

void WritePortable(const QString& start, const fs::path& runtime, const QString& launcher,
                   const QString& out, int level) {
    std::string data;
    const std::vector<RuntimeEntry> entries = Collect(runtime, data);
    // The header is written twice: first with 16 zero bytes for the id, to be hashed with the
    // data, then with the id that came out. Both have the same length. The hash covers the data
    // before compression, so another --level gives the same id.
    const std::string indexOnly = WriteRuntimeHeader(std::string(kRuntimeIdSize, '\0'), entries);
    const std::string header = WriteRuntimeHeader(RuntimeId(indexOnly, data), entries);
    const std::string frame = Compress(data, level);
    std::printf("runtime: %zu entries, %zu bytes unpacked, %zu bytes packed\n", entries.size(),
                data.size(), frame.size());

    QFile startFile(start);
    if (!startFile.open(QIODevice::ReadOnly))
        throw Failure(start.toStdString() + ": cannot be read");
    const QByteArray program = startFile.readAll();
    QBuffer buffer;
    buffer.setData(program);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<ElfSectionTable> elf = ElfSectionTable::Read(buffer);
    if (!elf) throw Failure(start.toStdString() + ": not an ELF program");
    // The frame follows the header directly, so the dataOffset a reader computes equals
    // header.size().
    const QByteArray section = QByteArray::fromStdString(header + frame);
    const std::optional<QByteArray> withRuntime =
        elf->WithSection(program, QByteArray(kRuntimeSection), section);
    if (!withRuntime) throw Failure(start.toStdString() + ": cannot take another section");
    // OUT is written in two steps: here with the runtime section, and at the end again by the
    // writer, which loads this file and adds the launcher's entries. The save has to come before
    // writer.Load(out).
    Save(out, *withRuntime);

    // The launcher's entries, as they are, in the file quillmark brands.
    const EmbeddedData data2 = EmbeddedData::Open(launcher);
    if (data2.GetStatus() != EmbeddedData::Status::Ok)
        throw Failure(launcher.toStdString() + ": " + data2.Error().toStdString());
    EmbeddedDataWriter writer;
    if (!writer.Load(out)) throw Failure(writer.Error().toStdString());
    for (const EmbeddedEntry& entry : data2.Entries()) {
        std::optional<QByteArray> bytes = data2.Read(entry.name);
        if (!bytes)
            throw Failure(launcher.toStdString() + ": cannot read " + entry.name.toStdString());
        writer.Set(entry.name, *std::move(bytes));
    }
    if (!writer.Save(out)) throw Failure(writer.Error().toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    try {
        // With another number of arguments, --inner falls through to the usage message.
        if (arguments.size() == 3 && arguments[0] == "--inner") {
            WriteInner(arguments[1], arguments[2]);
            return 0;
        }
        int level = 19;
        if (arguments.size() == 6 && arguments[0] == "--level") {
            bool ok = false;
            level = arguments[1].toInt(&ok);
            if (!ok || level < 1 || level > ZSTD_maxCLevel()) {
                std::fprintf(stderr, "valdmoor-portable-pack: --level: not 1 to %d\n%s",
                             ZSTD_maxCLevel(), kUsage);
                return 1;
            }
            // Leaves the four plain arguments, so both forms of the call share the check below.
            arguments = arguments.mid(2);
        }
        if (arguments.size() != 4) {
            std::fputs(kUsage, stderr);
            return 1;
        }
        WritePortable(arguments[0], fs::path(arguments[1].toStdString()), arguments[2],
                      arguments[3], level);
        return 0;
    } catch (const std::exception& failure) {
        // Also catches what the standard library throws, such as a filesystem error when
        // RUNTIME_DIR does not exist.
        std::fprintf(stderr, "valdmoor-portable-pack: %s\n", failure.what());
        return 2;
    }
}
