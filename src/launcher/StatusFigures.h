#pragma once
// The run's figures (byte counts, speeds, time left), which the engine writes in English with
// Latin digits ("42 MB of 70 MB (60%)", "1.5 MB/s, 2 min left"), in the words and digits of the
// window's language: in Arabic its digits, decimal separator and percent sign and its names of
// the units; in English as they are. UI thread (any thread: it keeps no state).

#include <QString>

namespace valdmoor {

QString FiguresIn(int language, const QString& text);

}  // namespace valdmoor
