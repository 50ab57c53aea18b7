/*
 * Carries an update run's progress onto the control window's widgets and the taskbar. Progress
 * values arrive as a set of fields, and just those marked changed are applied; buttons, label
 * visibility and the status id have their own calls. These calls touch widgets directly and so
 * rely on running on the UI thread, while Message brings itself there.
 */
#include "launcher/WindowSink.h"

#include <QMessageBox>
#include <cstdlib>

#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "engine/Thread.h"
#include "launcher/ComponentTag.h"
#include "launcher/ExceptionDisplay.h"
#include "platform/desktop/TaskbarProgress.h"

namespace valdmoor {

namespace {

template <typename T, typename Apply>
void ApplyChanged(Field<T>& field, Apply apply) {
    if (!field.Changed()) return;
    apply(field.Value());
    // Cleared after the apply, so a field whose apply throws stays marked as changed.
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

}  // namespace

void WindowSink::ApplyFields(Fields& f) {
    ApplyChanged(f.filePosition, [this](std::int64_t v) { c_.file_progress->SetPosition(v); });
    ApplyChanged(f.fileMax, [this](std::int64_t v) { c_.file_progress->SetMax(v); });
    ApplyChanged(f.totalPosition, [this](std::int64_t v) {
        c_.total_progress->SetPosition(v);
        ShowTaskbarValue();
    });
    ApplyChanged(f.totalMax, [this](std::int64_t v) { c_.total_progress->SetMax(v); });
    ApplyChanged(f.statusText, [this](const QString& v) {
        c_.lblStatus->SetCaption(v);
        // An empty std::function throws when called, hence the test; the callback runs with the
        // new caption already set.
        if (c_.statusShown) c_.statusShown();
    });
    ApplyChanged(f.downloadText, [this](const QString& v) { c_.downloadStatus->SetCaption(v); });
    ApplyChanged(f.speedText, [this](const QString& v) { c_.speedStatus->SetCaption(v); });
}

// The bar's own values, read back after it has clamped them.
void WindowSink::ShowTaskbarValue() {
    if (c_.taskbar == nullptr) return;
    const TALProgressBar& bar = *c_.total_progress;
    // Both values are taken relative to Min: with Min 10, Max 110 and position 60 the taskbar gets
    // 50 of 100.
    c_.taskbar->SetProgressValue(bar.Position() - bar.Min(), bar.Max() - bar.Min());
}

void WindowSink::ApplyButtons(bool enabled) {
    for (TImgBtn* button : {c_.StartBtn, c_.StartBtn2, c_.FullCheckBtn})
        button->SetEnabled(enabled);
}

void WindowSink::ApplyCheckPosition(std::int64_t index) {
    // Moves the bar alone; the taskbar keeps the value it was last given.
    c_.total_progress->SetPosition(index);
}

void WindowSink::SetLabelsVisible(Label which, bool visible) {
    if (which == Label::Download || which == Label::Both) c_.downloadStatus->setVisible(visible);
    if (which == Label::Speed || which == Label::Both) c_.speedStatus->setVisible(visible);
}

void WindowSink::SetStatusId(int id) {
    // DragMask skips controls whose Tag is 0, so the id present when the mask is built decides
    // whether this label drags the window.
    SetTag(c_.lblStatus, id);
}

void WindowSink::SetTaskbarState(TaskbarState state) {
    if (c_.taskbar != nullptr) c_.taskbar->SetProgressState(state != TaskbarState::NoProgress);
}

std::int64_t WindowSink::TotalMax() {
    return c_.total_progress->Max();
}

void WindowSink::CloseLauncher(int exitCode) {
    std::_Exit(exitCode);
}

void WindowSink::ShowError(const QString& message) {
    ShowException(message);
}

void WindowSink::Message(const QString& text, const QString& caption, MessageIcon icon) {
    // Capturing by reference relies on Synchronize returning only after the box has closed.
    TThread::Synchronize([&] {
        QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok);
        box.exec();
    });
}

}  // namespace valdmoor
