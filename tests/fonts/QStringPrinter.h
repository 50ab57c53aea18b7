#pragma once
// Lets GoogleTest print QString values (and the Qt lists of them) as text in failure messages.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
