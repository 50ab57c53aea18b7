#include "tools/update/ConsoleSink.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "engine/display/StringTable.h"

namespace valdmoor {

namespace {

// Redrawing on every received chunk would cost more than the transfer and flicker; a few
// redraws a second read as a steady count.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kDefaultColumns = 80;

// Texts can carry what the server or the manifest sent (paths, a reply that was not bzip2 data);
// control characters in them must not drive the operator's terminal. keepLineFeeds: messages
// may span lines, status texts may not.
QString Printable(const QString& text, bool keepLineFeeds) {
    QString clean = text;
    for (QChar& c : clean) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
        if (control && !(u == u'\t' || (keepLineFeeds && u == u'\n'))) c = u'?';
    }
    return clean;
}

void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// The terminal's width: the terminal itself, else COLUMNS, else 80.
int TerminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : kDefaultColumns;
}

ProgressPhase PhaseFor(int statusId) {
    if (statusId == kTextCheckingFiles) return ProgressPhase::Check;
    if (statusId == kTextDownloadingList) return ProgressPhase::List;
    return ProgressPhase::Fetch;
}

}  // namespace

ConsoleSink::ConsoleSink(std::FILE* out, std::FILE* err, bool drawBar, bool dryRun,
                         const QStringList& strings)
    : out_(out), err_(err), drawBar_(drawBar), dryRun_(dryRun), strings_(strings) {}

void ConsoleSink::ApplyFields(Fields& fields) {
    std::lock_guard lock(mutex_);
    if (fields.totalPosition.Changed()) bar_.position = fields.totalPosition.Value();
    if (fields.totalMax.Changed()) bar_.max = fields.totalMax.Value();
    if (fields.statusText.Changed() && fields.statusText.Value() != statusText_) {
        statusText_ = fields.statusText.Value();
        if (!statusText_.isEmpty()) PrintStatus(statusText_);
    }
    if (fields.totalPosition.Changed() && bar_.phase != ProgressPhase::Check) {
        rate_.Add(std::chrono::steady_clock::now(), bar_.position);
        bar_.bytesPerSecond = rate_.BytesPerSecond();
        bar_.secondsLeft = rate_.SecondsLeft(bar_.max);
    }
    fields.ClearChanges();
    DrawBar();
}

void ConsoleSink::ApplyButtons(bool) {}

void ConsoleSink::ApplyCheckPosition(std::int64_t index) {
    std::lock_guard lock(mutex_);
    bar_.position = index;
    DrawBar();
}

// The console's figures are its own; the window's labels do not decide them.
void ConsoleSink::SetLabelsVisible(Label, bool) {}

// The status line's Tag tells which part of the run is under way, and so what the bar counts.
void ConsoleSink::SetStatusId(int id) {
    std::lock_guard lock(mutex_);
    EnterPhase(PhaseFor(id < 0 ? -id : id));
}

void ConsoleSink::SetTaskbarState(TaskbarState) {}

std::int64_t ConsoleSink::TotalMax() {
    std::lock_guard lock(mutex_);
    return bar_.max;
}

// The run ends there, failed; Finish follows, with the exit status for it.
void ConsoleSink::CloseLauncher(int) {}

void ConsoleSink::ShowError(const QString& message) {
    std::lock_guard lock(mutex_);
    PrintMessage(QStringLiteral("Error: ") + message);
}

void ConsoleSink::Message(const QString& text, const QString& caption, MessageIcon) {
    std::lock_guard lock(mutex_);
    // A message box shows whichever of the two it has; so does the line.
    if (caption.isEmpty()) {
        PrintMessage(text);
    } else if (text.isEmpty()) {
        PrintMessage(caption);
    } else {
        PrintMessage(caption + QStringLiteral(": ") + text);
    }
}

// A dry run says what each file from the chunk store reuses; its "Would fetch" line then gives the
// bytes it fetches after that.
void ConsoleSink::ApplyChunkReuse(const std::vector<ChunkReuse>& files) {
    std::lock_guard lock(mutex_);
    if (!dryRun_) return;
    for (const ChunkReuse& file : files) {
        PrintOut(QStringLiteral("Would reuse %1 bytes of %2 already here, and fetch %3 bytes %4")
                     .arg(file.reusedBytes)
                     .arg(Printable(file.path, false))
                     .arg(file.fetchBytes)
                     .arg(file.patch ? QStringLiteral("as a delta") : QStringLiteral("of chunks")));
    }
}

void ConsoleSink::ApplyFetchPlan(const std::vector<File>& files) {
    std::lock_guard lock(mutex_);
    EnterPhase(ProgressPhase::Fetch);
    tally_.Plan(files);
    bar_.filesTotal = tally_.filesPlanned;
    // The stage's bytes, also for the launcher's build, whose stage sets no maximum of its own.
    FetchTally stage;
    stage.Plan(files);
    bar_.position = 0;
    bar_.max = stage.bytesPlanned;
    if (!dryRun_) return;
    for (const File& entry : files) {
        PrintOut(QStringLiteral("Would fetch %1 (%2 bytes)")
                     .arg(Printable(ShownPath(entry.path), false))
                     .arg(entry.size));
    }
}

// Several files can end inside one received chunk, and the status line then shows only the
// last of them: the line of each file that arrived is printed here when it was not yet.
void ConsoleSink::ApplyFileFetched(const File& entry, std::int64_t outputBytes) {
    std::lock_guard lock(mutex_);
    tally_.Fetched(entry, outputBytes);
    bar_.filesDone = tally_.filesFetched;
    bar_.outputBytes = tally_.outputBytes;
    const QString line = WithValue(strings_.value(kTextDownloading), ShownPath(entry.path));
    if (line != statusText_) {
        statusText_ = line;
        PrintStatus(line);
    }
    DrawBar();
}

void ConsoleSink::Finish(RunOutcome outcome, int) {
    std::lock_guard lock(mutex_);
    EraseBar();
    if (dryRun_ && (outcome == RunOutcome::Planned || outcome == RunOutcome::Current)) {
        PrintOut(QStringLiteral("%1 files to fetch, %2 bytes")
                     .arg(tally_.filesPlanned)
                     .arg(tally_.bytesPlanned));
    }
    std::fflush(out_);
    std::fflush(err_);
}

void ConsoleSink::PrintStatus(const QString& text) {
    PrintOut(Printable(text, false));
}

void ConsoleSink::PrintOut(const QString& line) {
    EraseBar();
    Write(out_, line + QLatin1Char('\n'));
    std::fflush(out_);
}

void ConsoleSink::PrintMessage(const QString& line) {
    EraseBar();
    Write(err_, Printable(line, true) + QLatin1Char('\n'));
    std::fflush(err_);
    DrawBar();
}

// Called with mutex_ held. Speed and time left start again with each part of the run.
void ConsoleSink::EnterPhase(ProgressPhase phase) {
    if (phase == bar_.phase) return;
    bar_.phase = phase;
    rate_.Reset();
    bar_.bytesPerSecond.reset();
    bar_.secondsLeft.reset();
}

// Called with mutex_ held. The line is erased for every text printed and comes back with the
// next change once the redraw interval has passed.
void ConsoleSink::DrawBar() {
    if (!drawBar_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    Write(err_, QStringLiteral("\r\033[K") + ProgressLine(bar_, Columns()));
    std::fflush(err_);
    barShown_ = true;
}

// Called with mutex_ held.
void ConsoleSink::EraseBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    barShown_ = false;
}

int ConsoleSink::Columns() const {
    return TerminalColumns(fileno(err_));
}

}  // namespace valdmoor
