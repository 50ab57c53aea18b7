#pragma once
// The worker's pending window changes. Setting a value sets its changed flag; ProgressSink::
// ApplyFields applies the changed values in declaration order and clears their flags. Values
// keep their last setting after being applied.

#include <QString>
#include <cstdint>

namespace valdmoor {

template <typename T>
class Field {
  public:
    Field& operator=(T v) {
        value_ = std::move(v);
        changed_ = true;
        return *this;
    }
    const T& Value() const { return value_; }
    bool Changed() const { return changed_; }
    void Clear() { changed_ = false; }

  private:
    T value_{};
    bool changed_ = false;
};

// A maximum for a transfer of unknown length (a reply without Content-Length): the window shows
// a bar that moves without filling, the console no share.
inline constexpr std::int64_t kUnknownMax = -1;

struct Fields {
    Field<std::int64_t> filePosition;   // file_progress Position
    Field<std::int64_t> fileMax;        // file_progress Max
    Field<std::int64_t> totalPosition;  // total_progress Position (and the taskbar value)
    Field<std::int64_t> totalMax;       // total_progress Max
    Field<QString> statusText;          // lblStatus caption
    Field<QString> downloadText;        // downloadStatus caption
    Field<QString> speedText;           // speedStatus caption

    // Marks every field as applied: a sink calls it once it has taken what changed.
    void ClearChanges() {
        filePosition.Clear();
        fileMax.Clear();
        totalPosition.Clear();
        totalMax.Clear();
        statusText.Clear();
        downloadText.Clear();
        speedText.Clear();
    }
};

}  // namespace valdmoor
