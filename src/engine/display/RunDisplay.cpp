#include "engine/display/RunDisplay.h"

#include "core/Thread.h"

namespace valdmoor {

RunDisplay::RunDisplay(ProgressSink& sink, const QStringList& strings)
    : sink_(sink), strings_(strings) {}

void RunDisplay::ApplyFields() {
    TThread::Synchronize([this] { sink_.ApplyFields(fields); });
}

void RunDisplay::ApplyButtons(bool enabled) {
    TThread::Synchronize([this, enabled] { sink_.ApplyButtons(enabled); });
}

void RunDisplay::ApplyEndButtons(bool clientCurrent) {
    TThread::Synchronize([this, clientCurrent] {
        sink_.ApplyButtons(true);
        if (!clientCurrent) sink_.DisablePlay();
    });
}

void RunDisplay::SetLabelsVisible(Label which, bool visible) {
    TThread::Synchronize([this, which, visible] { sink_.SetLabelsVisible(which, visible); });
}

void RunDisplay::SetStatus(StringId id) {
    fields.statusText = SendStatus(id, id);
}

void RunDisplay::SetStatus(StringId id, const QString& value) {
    fields.statusText = WithValue(SendStatus(-id, id), value);
}

void RunDisplay::ShowStatus(StringId id) {
    SetStatus(id);
    ApplyFields();
}

void RunDisplay::ShowStatus(StringId id, const QString& value) {
    SetStatus(id, value);
    ApplyFields();
}

// The Tag and the text in one visit to the UI thread.
QString RunDisplay::SendStatus(int tag, StringId id) {
    const bool send = tag_ != tag;
    tag_ = tag;
    QString text;
    TThread::Synchronize([&] {
        if (send) sink_.SetStatusId(tag);
        text = strings_.value(id);
    });
    return text;
}

void RunDisplay::SetTaskbarState(TaskbarState state) {
    TThread::Synchronize([this, state] { sink_.SetTaskbarState(state); });
}

std::int64_t RunDisplay::TotalMax() {
    std::int64_t max = 0;
    TThread::Synchronize([this, &max] { max = sink_.TotalMax(); });
    return max;
}

void RunDisplay::CloseLauncher(int exitCode) {
    TThread::Synchronize([this, exitCode] { sink_.CloseLauncher(exitCode); });
}

void RunDisplay::ShowError(const QString& message) {
    TThread::Synchronize([this, &message] { sink_.ShowError(message); });
}

void RunDisplay::ReportVerifiedFiles(const std::vector<VerifiedFile>& files) {
    TThread::Synchronize([this, &files] { sink_.ApplyVerifiedFiles(files); });
}

void RunDisplay::ReportFetchPlan(const std::vector<File>& files) {
    TThread::Synchronize([this, &files] { sink_.ApplyFetchPlan(files); });
}

void RunDisplay::ReportChunkReuse(const std::vector<ChunkReuse>& files) {
    TThread::Synchronize([this, &files] { sink_.ApplyChunkReuse(files); });
}

// Queued, not waited for: a game of many small files would otherwise wait for the UI thread
// once per file. The UI thread runs requests in the order they came, so the report still comes
// before every later sink call of the run, its end steps among them.
void RunDisplay::ReportFileFetched(const File& entry, std::int64_t outputBytes) {
    ProgressSink* sink = &sink_;  // outlives the run, as for QueueCheckPosition
    TThread::Queue([sink, entry, outputBytes] { sink->ApplyFileFetched(entry, outputBytes); });
}

QString RunDisplay::Text(StringId id) const {
    QString text;
    TThread::Synchronize([this, id, &text] { text = strings_.value(id); });
    return text;
}

void RunDisplay::Message(const QString& text, const QString& caption, MessageIcon icon) {
    sink_.Message(text, caption, icon);
}

}  // namespace valdmoor
