/*
 * Keeps the counts of the current step and prints them as a counter or as lines, depending on a
 * terminal check made once at construction. A step is Start, then Advance and FileDone as work
 * proceeds, then Finish.
 */
#include "tools/publish/Progress.h"

#include <unistd.h>

namespace valdmoor::publish {

Progress::Progress(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

void Progress::Start(std::size_t files, std::uint64_t bytes, std::string doing, std::string done) {
    files_ = files;
    bytes_ = bytes;
    filesDone_ = 0;
    bytesDone_ = 0;
    doing_ = std::move(doing);
    done_ = std::move(done);
}

void Progress::Advance(std::uint64_t bytes) {
    bytesDone_ += bytes;
    // Limits redraws from here to about ten a second, however small the pieces.
    if (terminal_ && std::chrono::steady_clock::now() - shown_ > std::chrono::milliseconds(100))
        Show();
}

// Counts the file but not its bytes, which must come through Advance.
void Progress::FileDone(const std::string& name, std::uint64_t bytes, std::int64_t written) {
    ++filesDone_;
    if (terminal_)
        Show();
    else if (written >= 0)
        std::fprintf(out_, "%s %s (%llu -> %lld bytes)\n", done_.c_str(), name.c_str(),
                     static_cast<unsigned long long>(bytes), static_cast<long long>(written));
    else
        std::fprintf(out_, "%s %s (%llu bytes)\n", done_.c_str(), name.c_str(),
                     static_cast<unsigned long long>(bytes));
}

void Progress::Finish() {
    if (terminal_ && files_ > 0) {
        // Draws the final figures, which the limit in Advance may have held back.
        Show();
        std::fputc('\n', out_);
    }
    std::fflush(out_);
}

void Progress::Show() {
    shown_ = std::chrono::steady_clock::now();
    // The carriage return makes the next draw overwrite this one; without a newline the text needs
    // the flush.
    std::fprintf(out_, "\r%s: %zu of %zu files, %.1f of %.1f MB", doing_.c_str(), filesDone_,
                 files_, bytesDone_ / 1e6, bytes_ / 1e6);
    std::fflush(out_);
}

}  // namespace valdmoor::publish
