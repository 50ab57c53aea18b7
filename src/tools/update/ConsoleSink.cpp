#include "tools/update/ConsoleSink.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace valdmoor {

namespace {

// Redrawing on every received chunk would cost more than the transfer; a person sees no
// difference above about ten redraws a second.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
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

}  // namespace

ConsoleSink::ConsoleSink(std::FILE* out, std::FILE* err, bool drawBar)
    : out_(out), err_(err), drawBar_(drawBar) {}

void ConsoleSink::ApplyFields(Fields& fields) {
    std::lock_guard lock(mutex_);
    bool redraw = false;
    if (fields.filePosition.Changed()) bar_.filePosition = fields.filePosition.Value();
    if (fields.fileMax.Changed()) bar_.fileMax = fields.fileMax.Value();
    if (fields.totalPosition.Changed()) bar_.totalPosition = fields.totalPosition.Value();
    if (fields.totalMax.Changed()) bar_.totalMax = fields.totalMax.Value();
    if (fields.statusText.Changed() && fields.statusText.Value() != statusText_) {
        statusText_ = fields.statusText.Value();
        if (!statusText_.isEmpty()) PrintStatus(statusText_);
        redraw = true;
    }
    if (fields.downloadText.Changed()) bar_.downloadText = fields.downloadText.Value();
    if (fields.speedText.Changed()) bar_.speedText = fields.speedText.Value();
    fields.filePosition.Clear();
    fields.fileMax.Clear();
    fields.totalPosition.Clear();
    fields.totalMax.Clear();
    fields.statusText.Clear();
    fields.downloadText.Clear();
    fields.speedText.Clear();
    DrawBar(redraw);
}

void ConsoleSink::ApplyButtons(bool) {}

void ConsoleSink::ApplyCheckPosition(std::int64_t index) {
    std::lock_guard lock(mutex_);
    bar_.totalPosition = index;
    DrawBar(false);
}

void ConsoleSink::SetLabelsVisible(Label which, bool visible) {
    std::lock_guard lock(mutex_);
    if (which == Label::Download || which == Label::Both) bar_.downloadVisible = visible;
    if (which == Label::Speed || which == Label::Both) bar_.speedVisible = visible;
}

// The status line's Tag serves a window's language switch; a console prints texts as they come.
void ConsoleSink::SetStatusId(int) {}

void ConsoleSink::SetTaskbarState(TaskbarState) {}

std::int64_t ConsoleSink::TotalMax() {
    std::lock_guard lock(mutex_);
    return bar_.totalMax;
}

void ConsoleSink::CloseLauncher(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        EraseBar();
    }
    std::fflush(out_);
    std::fflush(err_);
    std::_Exit(exitCode);
}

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

void ConsoleSink::Finish() {
    std::lock_guard lock(mutex_);
    EraseBar();
    std::fflush(out_);
    std::fflush(err_);
}

void ConsoleSink::PrintStatus(const QString& text) {
    EraseBar();
    Write(out_, Printable(text, false) + QLatin1Char('\n'));
    std::fflush(out_);
}

void ConsoleSink::PrintMessage(const QString& line) {
    EraseBar();
    Write(err_, Printable(line, true) + QLatin1Char('\n'));
    std::fflush(err_);
    DrawBar(true);
}

// Called with mutex_ held.
void ConsoleSink::DrawBar(bool force) {
    if (!drawBar_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && barShown_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    Write(err_, QStringLiteral("\r\033[K") + Printable(ProgressLine(bar_, Columns()), false));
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
    winsize size{};
    if (ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

}  // namespace valdmoor
