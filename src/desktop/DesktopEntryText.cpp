#include <QStringList>

#include "desktop/DesktopEntry.h"

namespace valdmoor {
namespace {

// The key-file format's string escapes. Line breaks and tabs become escapes, so a value always
// stays on its own line; spaces at either end become \s, which readers that trim values keep.
QString KeyFileString(const QString& value) {
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const bool atEnd = i == 0 || i == value.size() - 1;
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && atEnd)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

// The program as the one quoted argument of an Exec value, before the key-file escapes: inside
// double quotes ", `, $ and \ take a backslash, and % is doubled so it is no field code.
QString QuotedProgram(const QString& program) {
    QString quoted(u'"');
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

}  // namespace

QString DesktopEntryText(const DesktopEntry& entry) {
    QStringList lines{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                      QStringLiteral("Version=1.0")};
    lines << QStringLiteral("Name=") + KeyFileString(entry.name);
    if (!entry.comment.isEmpty())
        lines << QStringLiteral("Comment=") + KeyFileString(entry.comment);
    lines << QStringLiteral("Exec=") + KeyFileString(QuotedProgram(entry.exec));
    if (!entry.workingFolder.isEmpty())
        lines << QStringLiteral("Path=") + KeyFileString(entry.workingFolder);
    if (!entry.icon.isEmpty()) lines << QStringLiteral("Icon=") + KeyFileString(entry.icon);
    lines << QStringLiteral("Terminal=false");
    return lines.join(u'\n') + u'\n';
}

}  // namespace valdmoor
