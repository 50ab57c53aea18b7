#pragma once
// The launcher's fonts. Entry 0 of every language block of the string table is a font pair,
// "Inter|Inter Medium": the font resource before the first bar, the face the labels ask for after
// it. RegisterLanguageFonts registers the resource of every language for this process, so that
// each label asking for the face gets it, Arabic included, on any machine.
//
// A font resource NAME is carried in the executable (EmbeddedData) as up to two entries:
//   "RCDATA/NAME"            the face's font file (OpenType or TrueType); required
//   "RCDATA/NAME.fallback"   a font file for the scripts the face lacks (for Inter: Noto Sans
//                            Arabic); optional
// Every family the face's file declares (Inter Medium declares "Inter" and "Inter Medium") gets
// the fallback's families as substitutes, so text the face cannot show falls back to the embedded
// fallback before any font of the system. valdmoor_embed_fonts() in this folder's CMakeLists
// embeds the resource "Inter".
//
// A resource that cannot be registered is fatal: the failure box shows the text "Failure" with
// the failing step as caption ("FindResource": no such entry or an empty name; "LoadResource":
// the entry cannot be read; "AddFontMemResourceEx": Qt rejects the data), then the application
// is asked to quit and the process ends with exit code 1 (no destructors run).
//
// UI thread only, once a QApplication exists. Registered fonts stay until the process ends;
// registering the same resource again changes nothing a label shows.

#include <QString>
#include <QStringList>
#include <functional>

#include "engine/display/StringTable.h"

namespace valdmoor {

class EmbeddedData;

// Shows a fatal failure to the user and returns once it is dismissed.
using TFailureBox = std::function<void(const QString& text, const QString& caption)>;
// The default failure box: a modal QMessageBox with no owner and the error icon.
void ShowFailureBox(const QString& text, const QString& caption);

// The part of a font pair before the first bar; empty when it holds no bar.
QString FontResourceName(const QString& fontPair);
// The part of a font pair after the first bar; the whole pair when it holds no bar.
QString FontFace(const QString& fontPair);
// Entry 0 of each language block (ids 0, 100, 200, ...), up to the first missing or empty one.
QStringList LanguageFontPairs(const std::function<QString(int)>& loadStr = LoadStr);

// Registers the font resource of every language block, each distinct resource once.
void RegisterLanguageFonts(const TFailureBox& failureBox = ShowFailureBox);
// Registers the font resource name of the running executable, its fallback included.
void LoadFontResource(const QString& name, const TFailureBox& failureBox = ShowFailureBox);
// The same from the entries of resources (a file opened with EmbeddedData::Open).
void LoadFontResource(const EmbeddedData& resources, const QString& name,
                      const TFailureBox& failureBox);

}  // namespace valdmoor
