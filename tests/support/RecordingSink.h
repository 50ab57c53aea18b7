#pragma once
// A progress sink for tests: it plays the window (bars, labels, status line, buttons) and records
// every call with its values, in order. Message answers at once; CloseLauncher only records the
// exit code and returns, so the run ends there (see ProgressSink::CloseLauncher) and the test
// can look at what happened. Safe to call from several threads (the checker threads call
// ApplyCheckPosition and Message on their own); read the results after the run has ended.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/display/ProgressSink.h"

namespace valdmoor::test {

struct RecordedMessage {
    QString text;
    QString caption;
    MessageIcon icon;
};

// What the window would show: the applied values.
struct SinkState {
    std::int64_t filePosition = 0;
    std::int64_t fileMax = 100;
    std::int64_t totalPosition = 0;
    std::int64_t totalMax = 100;
    QString statusText;
    QString downloadText;
    QString speedText;
    int statusId = 1;
    bool downloadVisible = false;
    bool speedVisible = false;
    std::optional<bool> buttonsEnabled;  // none until ApplyButtons ran
    bool playDisabled = false;           // DisablePlay ran after the last ApplyButtons
    std::optional<TaskbarState> taskbar;
    std::optional<int> closedWith;  // exit code of CloseLauncher
};

class RecordingSink : public ProgressSink {
  public:
    void ApplyFields(Fields& fields) override;
    void ApplyButtons(bool enabled) override;
    void DisablePlay() override;
    void ApplyCheckPosition(std::int64_t index) override;
    void SetLabelsVisible(Label which, bool visible) override;
    void SetStatusId(int id) override;
    void SetTaskbarState(TaskbarState state) override;
    std::int64_t TotalMax() override;
    void CloseLauncher(int exitCode) override;
    void ShowError(const QString& message) override;
    void Message(const QString& text, const QString& caption, MessageIcon icon) override;

    SinkState State() const;
    std::vector<RecordedMessage> Messages() const;
    QStringList Errors() const;  // ShowError messages
    // Every call as one line, e.g. "StatusId -4", "Fields statusText=Downloading a.txt
    // filePosition=0", "Message Hashes mismatch!|a.txt", "Buttons 1", "Close 2".
    QStringList Log() const;
    // Every statusText that ApplyFields applied, in order.
    QStringList StatusTexts() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    SinkState state_;
    std::vector<RecordedMessage> messages_;
    QStringList errors_;
    QStringList log_;
    QStringList statusTexts_;
};

}  // namespace valdmoor::test
