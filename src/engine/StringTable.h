#pragma once
// The launcher's texts: ids 0-17 (English) and 100-117 (Arabic). strings[n] of a language with
// offset o is id o + n.

#include <QString>
#include <QStringList>

namespace valdmoor {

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
