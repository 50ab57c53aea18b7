/*
 * Turns a run's progress callbacks into JSON events, one object per line on the given stream. A
 * callback with something to report builds the fields and hands them to Emit, which has
 * JsonEventLine add the event's name and escape control characters, then writes and flushes the
 * line. Plans and fetched files also go into a tally, which Finish puts into the closing result
 * line. One mutex guards the tally, the remembered status text and the stream: the public
 * callbacks that use them take it, and the private helpers count on it being held.
 */
#include "tools/update/JsonSink.h"

#include <QJsonDocument>

namespace valdmoor {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// outcome. Failed, and any value outside the enumeration, reaches the return at the end.
QString OutcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Current:
            return QStringLiteral("current");
        case RunOutcome::Updated:
            return QStringLiteral("updated");
        case RunOutcome::Planned:
            return QStringLiteral("planned");
        case RunOutcome::HandedOver:
            return QStringLiteral("handed-over");
        case RunOutcome::Failed:
            break;
    }
    return QStringLiteral("failed");
}

QString MethodName(CheckMethod method) {
    switch (method) {
        case CheckMethod::Presence:
            return QStringLiteral("present");
        case CheckMethod::Timestamp:
            return QStringLiteral("timestamp");
        case CheckMethod::Digest:
            break;
    }
    return QStringLiteral("digest");
}

QString IconName(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QStringLiteral("error");
        case MessageIcon::Warning:
            return QStringLiteral("warning");
        case MessageIcon::None:
            break;
    }
    return QStringLiteral("none");
}

// QJsonDocument escapes the C0 controls; DEL and the C1 controls (a terminal may read U+009B
// as CSI) it writes as they are. They occur only inside strings, where an escape means the same.
QByteArray EscapeC1(const QByteArray& json) {
    // Tested as UTF-16 rather than as bytes, because in UTF-8 the bytes 80 to 9F are also parts of
    // ordinary characters: U+00C0 is C3 80, and a byte test would break it.
    const QString text = QString::fromUtf8(json);
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x7f && u <= 0x9f) {
            escaped += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
        } else {
            escaped += c;
        }
    }
    return escaped.toUtf8();
}

}  // namespace

// The name replaces a field already called "event". Compact output has no line breaks and line
// feeds inside strings are escaped, so an event stays on one line; Emit adds the line's end.
QByteArray JsonEventLine(const QString& event, QJsonObject fields) {
    fields.insert(QStringLiteral("event"), event);
    return EscapeC1(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

JsonSink::JsonSink(std::FILE* out, bool dryRun) : out_(out), dryRun_(dryRun) {}

void JsonSink::ApplyFields(Fields& fields) {
    std::lock_guard lock(mutex_);
    if (fields.totalMax.Changed()) totalMax_ = fields.totalMax.Value();
    // An empty text is remembered but not written, so the same status before and after an empty
    // one gives two lines, while a plain repeat gives none.
    if (fields.statusText.Changed() && fields.statusText.Value() != statusText_) {
        statusText_ = fields.statusText.Value();
        if (!statusText_.isEmpty()) Emit(QStringLiteral("status"), {{"text", statusText_}});
    }
    // Marks the values as seen; otherwise the next call would take them for changes again.
    fields.ClearChanges();
}

// These five write no event and touch no shared state, so they need no lock.
void JsonSink::ApplyButtons(bool) {}
void JsonSink::ApplyCheckPosition(std::int64_t) {}
void JsonSink::SetLabelsVisible(Label, bool) {}
void JsonSink::SetStatusId(int) {}
void JsonSink::SetTaskbarState(TaskbarState) {}

std::int64_t JsonSink::TotalMax() {
    std::lock_guard lock(mutex_);
    return totalMax_;
}

// The run ends there, failed; Finish follows, with the result line.
void JsonSink::CloseLauncher(int) {}

// Uses the same event as Message, with a fixed caption and icon, so a reader handles one kind for
// both.
void JsonSink::ShowError(const QString& message) {
    std::lock_guard lock(mutex_);
    Emit(QStringLiteral("message"), {{"caption", QStringLiteral("Error")},
                                     {"text", message},
                                     {"icon", QStringLiteral("error")}});
}

void JsonSink::Message(const QString& text, const QString& caption, MessageIcon icon) {
    std::lock_guard lock(mutex_);
    Emit(QStringLiteral("message"),
         {{"caption", caption}, {"text", text}, {"icon", IconName(icon)}});
}

void JsonSink::ApplyVerifiedFiles(const std::vector<VerifiedFile>& files) {
    std::lock_guard lock(mutex_);
    for (const VerifiedFile& file : files)
        Emit(QStringLiteral("verified"), {{"path", file.path}, {"by", MethodName(file.method)}});
}

// Before "planned": what the chunk store's files take from local files and what they fetch, which
// "planned" then gives as their bytes.
void JsonSink::ApplyChunkReuse(const std::vector<ChunkReuse>& files) {
    std::lock_guard lock(mutex_);
    // The casts are needed where std::int64_t is long, as on 64-bit Linux, while qint64 is long
    // long: QJsonValue's numeric constructors would otherwise be ambiguous.
    for (const ChunkReuse& file : files)
        Emit(QStringLiteral("reuse"),
             {{"path", file.path},
              {"bytes_reused", static_cast<qint64>(file.reusedBytes)},
              {"bytes_to_fetch", static_cast<qint64>(file.fetchBytes)},
              {"from", file.patch ? QStringLiteral("delta") : QStringLiteral("chunks")}});
}

void JsonSink::ApplyFetchPlan(const std::vector<File>& files) {
    std::lock_guard lock(mutex_);
    // Adds to earlier plans: one of 3 files and one of 1 give 4 as files_planned in the result.
    tally_.Plan(files);
    for (const File& entry : files)
        Emit(QStringLiteral("planned"),
             {{"path", ShownPath(entry.path)}, {"bytes", static_cast<qint64>(entry.size)}});
}

void JsonSink::ApplyFileFetched(const File& entry, std::int64_t outputBytes) {
    std::lock_guard lock(mutex_);
    // A file served as 400 bytes and written as 1000 adds 400 to bytes_fetched and 1000 to
    // output_bytes, the same figures its own event carries.
    tally_.Fetched(entry, outputBytes);
    Emit(QStringLiteral("fetched"), {{"path", ShownPath(entry.path)},
                                     {"bytes", static_cast<qint64>(entry.size)},
                                     {"output_bytes", static_cast<qint64>(outputBytes)}});
}

// Writes the result line for every outcome, failures included.
void JsonSink::Finish(RunOutcome outcome, int exitStatus) {
    std::lock_guard lock(mutex_);
    EmitResult(outcome, exitStatus);
}

// Called with mutex_ held.
void JsonSink::EmitResult(RunOutcome outcome, int exitStatus) {
    Emit(QStringLiteral("result"), {{"outcome", OutcomeName(outcome)},
                                    {"exit_status", exitStatus},
                                    {"dry_run", dryRun_},
                                    {"files_planned", static_cast<qint64>(tally_.filesPlanned)},
                                    {"bytes_planned", static_cast<qint64>(tally_.bytesPlanned)},
                                    {"files_fetched", static_cast<qint64>(tally_.filesFetched)},
                                    {"bytes_fetched", static_cast<qint64>(tally_.bytesFetched)},
                                    {"output_bytes", static_cast<qint64>(tally_.outputBytes)}});
}

// Called with mutex_ held. Each line is flushed at once: a script reads events as they happen.
void JsonSink::Emit(const QString& event, QJsonObject fields) {
    const QByteArray line = JsonEventLine(event, std::move(fields)) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out_);
    std::fflush(out_);
}

}  // namespace valdmoor
