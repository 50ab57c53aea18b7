// Feeds one bzip2 file to FileWriteCallback in 16 KiB chunks, as libcurl would hand over a
// response, and writes the decoded file into OUT_DIR (decoded, hashed, verified, moved in place).
//
//   bench_file_write decode IN.bz2 MD5HEX OUT_DIR   exit 0 when the file arrived intact
//   bench_file_write generate MEGABYTES OUT_FILE    mixed-compressibility test data
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/ProgressSink.h"
#include "engine/display/RunDisplay.h"
#include "engine/fetch/TransferCallbacks.h"
#include "engine/fetch/TransferState.h"

namespace {

using namespace valdmoor;

// Applies nothing, as fast as a sink can.
class NullSink : public ProgressSink {
  public:
    // Empties the seven fields without reading their values, so no display work enters the
    // measurement.
    void ApplyFields(Fields& f) override {
        f.filePosition.Clear();
        f.fileMax.Clear();
        f.totalPosition.Clear();
        f.totalMax.Clear();
        f.statusText.Clear();
        f.downloadText.Clear();
        f.speedText.Clear();
    }
    void ApplyButtons(bool) override {}
    void ApplyCheckPosition(std::int64_t) override {}
    void SetLabelsVisible(Label, bool) override {}
    void SetStatusId(int) override {}
    void SetTaskbarState(TaskbarState) override {}
    std::int64_t TotalMax() override { return 0; }
    void CloseLauncher(int) override {}
    void ShowError(const QString& m) override { std::fprintf(stderr, "%s\n", qPrintable(m)); }
    // A message marks the run as failed, and Decode then answers 1 even if the other checks pass.
    // ShowError only prints. The text is cut to 200 characters.
    void Message(const QString& t, const QString& c, MessageIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(c), qPrintable(t.left(200)));
        failed = true;
    }
    bool failed = false;
};

// Answers 0 for an intact file, 1 when the callback refuses data or the final check fails, and 2
// when the input cannot be opened or read.
int Decode(const char* input, const char* md5hex, const char* outDir) {
    const int fd = ::open(input, O_RDONLY);
    if (fd < 0) {
        std::perror(input);
        return 2;
    }
    NullSink sink;
    QStringList strings;
    DownloadSettings settings;
    settings.baseUrl = QStringLiteral("http://127.0.0.1/");
    settings.appDir = QString::fromLocal8Bit(outDir);
    RunDisplay display(sink, strings);
    TransferState run(settings, display);

    File entry;
    entry.path = QStringLiteral("decoded.bin");
    HexToDigest(entry, QByteArray(md5hex), HashForm::Strict);
    // The size of the compressed input, not of the decoded file. It is also the progress total set
    // below.
    entry.size = QFile(QString::fromLocal8Bit(input)).size();
    // An empty File follows the real entry, so a cursor of 1 after that entry is still an index
    // within the list.
    std::vector<File> list{entry, File()};
    // The list is begun before Choose, which is handed run.entries along with the reply.
    run.entries.Begin(list);
    run.progress.BeginStage();
    run.progress.SetTotal(entry.size);
    run.decoding.Choose(RequestKind::File, run.entries, run.reply);

    std::vector<char> chunk(16384);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) return 2;
        if (n == 0) break;
        // Follows libcurl's rule for write callbacks: any answer other than the number of bytes
        // offered means stop. A 40,000-byte input normally arrives as 16,384, 16,384 and 7,232
        // bytes.
        if (FileWriteCallback(chunk.data(), 1, std::size_t(n), &run) != std::size_t(n)) return 1;
    }
    ::close(fd);
    // All three must hold: the cursor moved past the one entry, the entry was not marked failed,
    // and no message reached the sink.
    return run.entries.Cursor() == 1 && !run.entries.FileFailed() && !sink.failed ? 0 : 1;
}

// Blocks of random bytes, of English-like text and of long runs, so the decoder meets every kind.
int Generate(long megabytes, const char* output) {
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) return 2;
    // A xorshift generator, whose state must not be 0, since shifts and xors of 0 give 0 forever.
    // The fixed start makes the same file each time.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    static const char* words[] = {"valdmoor ", "castle ", "the ", "sword ", "of ",
                                  "patch ",    "file ",   "map ", "and ",   "dragon ",
                                  "\n",        "tower ",  "42 ",  "quest "};
    std::vector<char> block(65536);
    // Sixteen blocks of 64 KiB make one MiB, so 3 megabytes are 48 blocks. Of each four blocks one
    // is random, two are text and one is runs.
    for (long i = 0; i < megabytes * 16; ++i) {
        switch (i % 4) {
            case 0:  // random
                // The block length is a multiple of 8, so the last copy ends exactly at its end.
                for (std::size_t j = 0; j < block.size(); j += 8) {
                    const std::uint64_t v = next();
                    std::memcpy(block.data() + j, &v, 8);
                }
                break;
            case 1:
            case 2: {  // text
                std::size_t j = 0;
                while (j < block.size()) {
                    const char* w = words[next() % (sizeof words / sizeof *words)];
                    // Stops at the end of the block as well as of the word, so the last word may
                    // be cut short.
                    for (; *w && j < block.size(); ++w) block[j++] = *w;
                }
                break;
            }
            default:  // runs
                // Fills the block with 128 stretches of 512 equal bytes, each of value 0 to 3.
                // Neighbours that draw the same value form a longer run.
                for (std::size_t j = 0; j < block.size(); j += 512)
                    std::memset(block.data() + j, int(next() % 4), 512);
        }
        std::fwrite(block.data(), 1, block.size(), out);
    }
    // fclose writes out what is still buffered, so a failure at that point also gives 2.
    return std::fclose(out) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The counts include the program's name: decode takes three values, generate two.
    if (argc == 5 && std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "generate") == 0)
        return Generate(std::atol(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: %s decode IN.bz2 MD5HEX OUT_DIR | generate MEGABYTES OUT_FILE\n",
                 argv[0]);
    return 2;
}
