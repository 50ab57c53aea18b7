/*
 * Counts files and bytes done against totals set at the start, and shows them by redrawing one
 * line on a terminal or by printing a line per finished file elsewhere.
 */
#include "tools/publish/Progress.h"

#include <unistd.h>

namespace valdmoor::publish {

Progress::Progress(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

void Progress::Start(std::size_t files, std::uint64_t bytes) {
    files_ = files;
    bytes_ = bytes;
}

void Progress::Advance(std::uint64_t bytes) {
    bytesDone_ += bytes;
    // Limits the redraws made from here to about ten a second, however small the steps.
    if (terminal_ && std::chrono::steady_clock::now() - shown_ > std::chrono::milliseconds(100))
        Show();
}

void Progress::FileDone(const std::string& name, std::uint64_t bytes, std::int64_t compressed) {
    ++filesDone_;
    if (terminal_)
        Show();
    else
        std::fprintf(out_, "compressed %s (%llu -> %lld bytes)\n", name.c_str(),
                     static_cast<unsigned long long>(bytes), static_cast<long long>(compressed));
}

void Progress::Finish() {
    if (terminal_ && files_ > 0) {
        Show();
        std::fputc('\n', out_);
    }
    std::fflush(out_);
}

void Progress::Show() {
    shown_ = std::chrono::steady_clock::now();
    std::fprintf(out_, "\rcompressing: %zu of %zu files, %.1f of %.1f MB", filesDone_, files_,
                 bytesDone_ / 1e6, bytes_ / 1e6);
    // The text has no newline, so a line-buffered stream would hold it back without this.
    std::fflush(out_);
}

}  // namespace valdmoor::publish
