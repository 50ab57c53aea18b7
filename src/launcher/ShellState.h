#pragma once
// The launcher's process-wide state, all of it in this one place:
//  - AppSettings: the settings of this build (filled once by LoadSettings at start-up, read-only
//    afterwards, except storedTimestamp, which each update run writes through its address);
//  - the two TMainForm instances (the backdrop window, the application's main form, and the
//    control window; each empty until the entry stores it, before its FormCreate runs);
//  - the drag flag, shared by both windows: the last press on the control window landed on its
//    drag area;
//  - whether the display lets the launcher place its windows at all: where it cannot (a Wayland
//    session without an X display), the control window paints the backdrop beneath its controls
//    and is the one window shown.
// Main (UI) thread only, except storedTimestamp as above.

#include <QString>
#include <QStringList>
#include <vector>

#include "common/Ed25519.h"

namespace valdmoor {

class TMainForm;

struct SettingsValues {
    QString newsUrl;
    QString baseUrl;
    QStringList mirrorUrls;  // quillmark --mirror: tried after baseUrl
    QString shortcutName;
    QString runCustom;
    bool noShortcut = false;
    bool spareFlag = false;
    double storedTimestamp = 0.0;
    // The keys manifests must be signed with (quillmark --key); empty: taken unsigned.
    std::vector<Ed25519PublicKey> manifestKeys;
    // The window shows its two language buttons (quillmark --languages).
    bool languageButtons = false;
};

struct FormInstances {
    TMainForm* backdrop = nullptr;
    TMainForm* control = nullptr;
    bool dragFlag = false;
    bool singleWindow = false;
    // False where the web engine's sandbox cannot start and the build does not allow the news
    // page without it: no news panel is made.
    bool newsPanel = true;
};

SettingsValues& AppSettings();
FormInstances& Forms();

}  // namespace valdmoor
