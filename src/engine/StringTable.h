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

}  // namespace valdmoor
