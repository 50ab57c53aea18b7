/*
 * Puts an update run's progress onto the launcher's controls and its messages into modal boxes.
 * ApplyFields hands each changed value to its bar or label, and a new total position goes on from
 * the bar to the taskbar. The other progress operations act straight on the controls held in c_.
 * Message moves itself to the UI thread and first passes its strings through BoxText and
 * BoxCaption, which bound their size.
 */
#include "launcher/WindowSink.h"

#include <QMessageBox>
#include <cstdlib>

#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "core/Thread.h"
#include "desktop/TaskbarProgress.h"
#include "launcher/ComponentTag.h"
#include "launcher/ExceptionDisplay.h"

namespace valdmoor {

namespace {

template <typename T, typename Apply>
void ApplyChanged(Field<T>& field, Apply apply) {
    // The change mark is cleared only after apply returns, so an exception thrown there leaves the
    // value pending.
    if (!field.Changed()) return;
    apply(field.Value());
    field.Clear();
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// A maximum of kUnknownMax makes the bar a busy one, any other ends that.
void SetMaxOrBusy(TALProgressBar& bar, std::int64_t max) {
    bar.SetBusy(max == kUnknownMax);
    // The marker for an unknown size must not reach the bar as a real maximum.
    if (max != kUnknownMax) bar.SetMax(max);
}

// A box holds at most this many lines of this many characters: every box fits on a small
// screen, whatever a server or a file name put into its text.
constexpr int kBoxLines = 16;
constexpr int kBoxLineLength = 240;
constexpr int kBoxCaptionLength = 120;

// Control characters (received bytes, a path) would show as boxes or move the text about.
QString Printable(const QString& text, bool keepLineFeeds) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tab and line feed count as control here too, so the branches below must test for them
        // first. With line feeds kept, "a\tb\r\n" becomes "a b\n": the carriage return is dropped.
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
        if (u == u'\n' && keepLineFeeds)
            clean += c;
        else if (u == u'\t' || (u == u'\n' && !keepLineFeeds))
            clean += QLatin1Char(' ');
        else if (!control)
            clean += c;
    }
    return clean;
}

QString Shortened(const QString& line, int length) {
    // The ellipsis counts towards the length: with a limit of 240, a line of 241 becomes 239
    // characters plus the ellipsis.
    return line.size() <= length ? line : line.left(length - 1) + QChar(0x2026);
}

}  // namespace

QString BoxText(const QString& text) {
    QStringList lines = Printable(text, true).split(QLatin1Char('\n'));
    const bool cut = lines.size() > kBoxLines;
    // One line is given up for the closing ellipsis: 20 lines become the first 15 plus the
    // ellipsis, 16 in all, while exactly 16 stay whole.
    if (cut) lines = lines.mid(0, kBoxLines - 1);
    for (QString& line : lines) line = Shortened(line, kBoxLineLength);
    if (cut) lines.append(QString(QChar(0x2026)));
    return lines.join(QLatin1Char('\n'));
}

QString BoxCaption(const QString& caption) {
    return Shortened(Printable(caption, false), kBoxCaptionLength);
}

void WindowSink::ApplyFields(Fields& f) {
    ApplyChanged(f.filePosition, [this](std::int64_t v) { c_.file_progress->SetPosition(v); });
    ApplyChanged(f.fileMax, [this](std::int64_t v) { SetMaxOrBusy(*c_.file_progress, v); });
    ApplyChanged(f.totalPosition, [this](std::int64_t v) {
        c_.total_progress->SetPosition(v);
        ShowTaskbarValue();
    });
    ApplyChanged(f.totalMax, [this](std::int64_t v) { SetMaxOrBusy(*c_.total_progress, v); });
    ApplyChanged(f.statusText, [this](const QString& v) {
        c_.lblStatus->SetCaption(v);
        if (c_.statusShown) c_.statusShown();
    });
    ApplyChanged(f.downloadText,
                 [this](const QString& v) { c_.downloadStatus->SetCaption(Figures(v)); });
    ApplyChanged(f.speedText, [this](const QString& v) { c_.speedStatus->SetCaption(Figures(v)); });
}

QString WindowSink::Figures(const QString& text) const {
    return c_.figures ? c_.figures(text) : text;
}

// The bar's own values, read back after it has clamped them.
void WindowSink::ShowTaskbarValue() {
    if (c_.taskbar == nullptr) return;
    const TALProgressBar& bar = *c_.total_progress;
    // A busy bar has no known maximum, so there is no fraction to report and the taskbar value is
    // left alone.
    if (bar.Busy()) return;
    // The taskbar gets a range that starts at zero: a bar from 10 to 110 standing at 35 is
    // reported as 25 of 100.
    c_.taskbar->SetProgressValue(bar.Position() - bar.Min(), bar.Max() - bar.Min());
}

void WindowSink::ApplyButtons(bool enabled) {
    for (TImgBtn* button : {c_.StartBtn, c_.StartBtn2, c_.FullCheckBtn})
        button->SetEnabled(enabled);
}

// Unlike ApplyButtons(false), this leaves FullCheckBtn as it is.
void WindowSink::DisablePlay() {
    c_.StartBtn->SetEnabled(false);
    c_.StartBtn2->SetEnabled(false);
}

// Sets the bar directly, without the taskbar update that a total position gets in ApplyFields.
void WindowSink::ApplyCheckPosition(std::int64_t index) {
    c_.total_progress->SetPosition(index);
}

void WindowSink::SetLabelsVisible(Label which, bool visible) {
    if (which == Label::Download || which == Label::Both) c_.downloadStatus->setVisible(visible);
    if (which == Label::Speed || which == Label::Both) c_.speedStatus->setVisible(visible);
}

void WindowSink::SetStatusId(int id) {
    SetTag(c_.lblStatus, id);
}

void WindowSink::SetTaskbarState(TaskbarState state) {
    // The taskbar is told only whether there is progress, so every state but NoProgress looks the
    // same to it.
    if (c_.taskbar != nullptr) c_.taskbar->SetProgressState(state != TaskbarState::NoProgress);
}

std::int64_t WindowSink::TotalMax() {
    return c_.total_progress->Max();
}

void WindowSink::CloseLauncher(int exitCode) {
    // Handlers registered with atexit are skipped as well, so whatever must happen before the end
    // has to be done before this call.
    std::_Exit(exitCode);
}

void WindowSink::ShowError(const QString& message) {
    ShowException(message);
}

void WindowSink::Message(const QString& text, const QString& caption, MessageIcon icon) {
    // Capturing by reference relies on Synchronize returning only after the box is closed, as the
    // arguments must outlive it.
    TThread::Synchronize([&] {
        QMessageBox box(BoxIcon(icon), BoxCaption(caption), BoxText(text), QMessageBox::Ok);
        // By default Qt guesses the format, and text that looks like HTML would be rendered as
        // markup instead of shown literally.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

}  // namespace valdmoor
