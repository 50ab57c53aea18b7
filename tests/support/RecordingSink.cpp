/*
 * Stands in for the launcher's window by storing the values it is given and adding a text line for
 * each change. The setters update state_ and log_ together under mutex_, so a line and its effect
 * can't be seen apart. The getters return copies taken under the same lock, but two getter calls
 * may see different moments while a run goes on. mutex_ isn't recursive, so no method here may
 * call another locking one.
 */
#include "RecordingSink.h"

namespace valdmoor::test {

// Takes over only the fields marked as changed and clears each mark, so a second call with the
// same fields applies nothing new. The log line lists fields in the order of the calls below, not
// the order they were set: filePosition 5 and statusText "Idle" give "Fields filePosition=5
// statusText=Idle".
void RecordingSink::ApplyFields(Fields& fields) {
    std::lock_guard lock(mutex_);
    QStringList changed;
    auto number = [&](Field<std::int64_t>& field, std::int64_t& target, const char* name) {
        if (!field.Changed()) return;
        target = field.Value();
        changed << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(target);
        field.Clear();
    };
    auto text = [&](Field<QString>& field, QString& target, const char* name) {
        if (!field.Changed()) return;
        target = field.Value();
        // Both values go into a single arg() call, so a "%1" inside the text itself is kept and
        // not replaced.
        changed << QStringLiteral("%1=%2").arg(QLatin1String(name), target);
        field.Clear();
    };
    number(fields.filePosition, state_.filePosition, "filePosition");
    number(fields.fileMax, state_.fileMax, "fileMax");
    number(fields.totalPosition, state_.totalPosition, "totalPosition");
    number(fields.totalMax, state_.totalMax, "totalMax");
    // Read before text() runs, because text() clears the mark and the history would then get no
    // entry.
    const bool statusChanged = fields.statusText.Changed();
    text(fields.statusText, state_.statusText, "statusText");
    if (statusChanged) statusTexts_ << state_.statusText;
    text(fields.downloadText, state_.downloadText, "downloadText");
    text(fields.speedText, state_.speedText, "speedText");
    // With nothing changed the line is still added, as "Fields " alone.
    log_ << QStringLiteral("Fields ") + changed.join(QLatin1Char(' '));
}

void RecordingSink::ApplyButtons(bool enabled) {
    std::lock_guard lock(mutex_);
    state_.buttonsEnabled = enabled;
    state_.playDisabled = false;
    log_ << QStringLiteral("Buttons %1").arg(int(enabled));
}

void RecordingSink::DisablePlay() {
    std::lock_guard lock(mutex_);
    state_.playDisabled = true;
    log_ << QStringLiteral("DisablePlay");
}

void RecordingSink::ApplyCheckPosition(std::int64_t index) {
    std::lock_guard lock(mutex_);
    // Shares totalPosition with ApplyFields; whichever call comes last decides the value.
    state_.totalPosition = index;
    log_ << QStringLiteral("CheckPosition %1").arg(index);
}

void RecordingSink::SetLabelsVisible(Label which, bool visible) {
    std::lock_guard lock(mutex_);
    // Two separate tests rather than an else, so that Both reaches the two labels.
    if (which == Label::Download || which == Label::Both) state_.downloadVisible = visible;
    if (which == Label::Speed || which == Label::Both) state_.speedVisible = visible;
    log_ << QStringLiteral("Labels %1 %2").arg(int(which)).arg(int(visible));
}

void RecordingSink::SetStatusId(int id) {
    std::lock_guard lock(mutex_);
    state_.statusId = id;
    log_ << QStringLiteral("StatusId %1").arg(id);
}

void RecordingSink::SetTaskbarState(TaskbarState state) {
    std::lock_guard lock(mutex_);
    state_.taskbar = state;
    log_ << QStringLiteral("Taskbar %1").arg(int(state));
}

// Reads without adding a log line; it gives 100 until ApplyFields brings another totalMax.
std::int64_t RecordingSink::TotalMax() {
    std::lock_guard lock(mutex_);
    return state_.totalMax;
}

void RecordingSink::CloseLauncher(int exitCode) {
    std::lock_guard lock(mutex_);
    state_.closedWith = exitCode;
    log_ << QStringLiteral("Close %1").arg(exitCode);
}

void RecordingSink::ShowError(const QString& message) {
    std::lock_guard lock(mutex_);
    errors_ << message;
    // Joined with + and not arg(), so percent signs in the message stay as they are.
    log_ << QStringLiteral("ShowError ") + message;
}

void RecordingSink::Message(const QString& text, const QString& caption, MessageIcon icon) {
    std::lock_guard lock(mutex_);
    messages_.push_back({text, caption, icon});
    log_ << QStringLiteral("Message ") + text + QLatin1Char('|') + caption;
}

SinkState RecordingSink::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<RecordedMessage> RecordingSink::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

QStringList RecordingSink::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

QStringList RecordingSink::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

QStringList RecordingSink::StatusTexts() const {
    std::lock_guard lock(mutex_);
    return statusTexts_;
}

void RecordingSink::Clear() {
    std::lock_guard lock(mutex_);
    // Back to the defaults, not to zeros: both maxima are 100, statusId is 1 and the optional
    // values are empty again.
    state_ = SinkState();
    messages_.clear();
    errors_.clear();
    log_.clear();
    statusTexts_.clear();
}

}  // namespace valdmoor::test
