// valdmoor-launcher: the launcher window. Two forms from one description: the backdrop window,
// the application's main form, and the control window it owns; the control window starts the
// first update run, and is the one window shown wherever two could come apart. Reads no command
// line, environment or configuration file of its own: what ties the build to a server travels
// inside the executable.

#include <QApplication>
#include <memory>

#include "controls/TPngPack.h"
#include "desktop/DisplaySession.h"
#include "launcher/ExceptionDisplay.h"
#include "launcher/ShellState.h"
#include "launcher/StartPictures.h"
#include "launcher/TMainForm.h"
#include "launcher/WindowComposition.h"
#include "launcher/news/WebEngineSetup.h"

using namespace valdmoor;

int main(int argc, char** argv) {
    const bool platformGiven = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const bool singleWindow = ChooseDisplayPlatform() == Composition::SingleWindow;
    const bool newsPanel = PrepareWebEngine();
    // Decoded side by side while the application object starts, instead of one after the other
    // on the UI thread before the first paint.
    TStartPictures startPictures(1, TMainForm::StartPictureIds());
    // The launcher reads no command line; neither do Qt and the web engine, which would take
    // switches (--no-sandbox among them) from it.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // The platform chosen for this process is not the game client's, nor the browser's.
    if (!platformGiven) qunsetenv("QT_QPA_PLATFORM");
    // Ties the windows to the desktop entry that taskbar progress names.
    QGuiApplication::setDesktopFileName(QStringLiteral("valdmoor-launcher"));
    RunHandler([singleWindow, newsPanel, &startPictures] {
        // One window wherever two could come apart (a window manager moves only the one dragged)
        // or be shaded apart (a compositing manager's shadows).
        Forms().singleWindow = singleWindow || !TwoWindowsStayTogether();
        Forms().newsPanel = newsPanel;
        // The pack the decoding threads loaded ahead, rather than a second load here.
        const TPngPack& formPictures = startPictures.Pack();
        // Each instance is stored before its set-up runs, so that FormCreate knows which one it
        // is. A set-up that fails is shown and the application goes on with what was built.
        auto backdrop = std::make_unique<TMainForm>(nullptr, formPictures, &startPictures);
        Forms().backdrop = backdrop.get();
        RunHandler([&] { backdrop->FormCreate(); });
        // Owned by the backdrop.
        auto* control = new TMainForm(backdrop.get(), formPictures, &startPictures);
        Forms().control = control;
        RunHandler([&] { control->FormCreate(); });
        ShowForms(*backdrop, *control);
        startPictures.Release();
        QApplication::exec();
    });
    return 0;
}
