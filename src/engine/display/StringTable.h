#pragma once
// The launcher's texts: ids 0-18 (English) and 100-118 (Arabic). strings[n] of a language with
// offset o is id o + n; StringId names each n.

#include <QString>
#include <QStringList>

namespace valdmoor {

// Index of a text in a language's list (strings[n]). The status line's Tag holds one (see
// ProgressSink::SetStatusId), which is how a window translates its status again when the
// language changes.
enum StringId : int {
    kTextFontPair = 0,  // "resource|face" of the language's font
    kTextCheckingFiles = 1,
    kTextChecking = 2,  // followed by a path
    kTextCouldNotUpdate = 3,
    kTextDownloading = 4,  // followed by a path
    kTextExtracting = 5,   // followed by a path
    kTextDownloadComplete = 6,
    kTextUpToDate = 7,
    kTextDownloadingList = 8,
    kTextUpdateFailed = 9,
    kTextLoading = 10,
    kTextFileProgress = 11,
    kTextTotalProgress = 12,
    kTextLogin = 13,
    kTextPassword = 14,
    kTextRememberMe = 15,
    kTextFileInUse = 16,
    kTextPathIsCaseSensitive = 17,
    kTextWaitingForFolder = 18,  // holding a path
};
inline constexpr int kTextCount = 19;  // texts per language

// Offsets of the languages' blocks, as LanguageTexts takes them.
inline constexpr int kEnglishTexts = 0;
inline constexpr int kArabicTexts = 100;
// Language blocks follow each other this many ids apart (0, 100, 200, ...).
inline constexpr int kLanguageStride = kArabicTexts - kEnglishTexts;

// The text of id; empty when there is none.
QString LoadStr(int id);
// Texts of the language at offset (0 or 100), read up to the first missing or empty id.
QStringList LanguageTexts(int offset);

// A status text that carries a value (a path): the entry with its "%s" replaced by value, or the
// entry followed by value when it holds none (the English templates end in a space instead).
QString WithValue(const QString& entry, const QString& value);
// The value that WithValue(entry, value) put into caption, cut at the position of "%s" in entry
// (or at the entry's end when it holds none). A caption that does not start with what precedes
// the value gives the whole caption.
QString ValueOf(const QString& entry, const QString& caption);

}  // namespace valdmoor
