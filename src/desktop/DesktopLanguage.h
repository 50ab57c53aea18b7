#pragma once
// The language of the player's desktop, as the locale settings name it for messages: LC_ALL,
// then LC_MESSAGES, then LANG, the first that is set and not empty (as POSIX orders them).
// Any thread; reads the process environment.

#include <QString>

namespace valdmoor {

// The language part of that setting, lower case ("ar" for "ar_EG.UTF-8", "en" for "en_GB");
// empty when none is set, and for the "C" and "POSIX" locales.
QString DesktopLanguage();

}  // namespace valdmoor
