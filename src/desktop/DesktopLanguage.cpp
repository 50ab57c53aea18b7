/*
 * Takes the leading letters of the first non-empty locale variable, so "pt_BR.UTF-8" gives "pt".
 */
#include "desktop/DesktopLanguage.h"

namespace valdmoor {

QString DesktopLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty()) continue;
        // language[_territory][.codeset][@modifier]
        qsizetype end = 0;
        while (end < value.size() && value[end].isLetter()) ++end;
        const QString language = value.left(end).toLower();
        // "C.UTF-8" ends here too, since the scan stops at the dot; later variables are not
        // consulted.
        if (language == QLatin1String("c") || language == QLatin1String("posix")) return QString();
        return language;
    }
    return QString();
}

}  // namespace valdmoor
