// TMainForm: what the buttons do. Every handler runs on the main thread.

#include <QUrl>
#include <cstdlib>

#include "controls/TImgBtn.h"
#include "desktop/ClientProcess.h"
#include "desktop/ExternalAddress.h"
#include "engine/manifest/File.h"
#include "launcher/Settings.h"
#include "launcher/ShellState.h"
#include "launcher/TMainForm.h"

namespace valdmoor {

namespace {

// The root of the service's web site: a build setting (an https address ending in "/").
const QString kSiteRoot = QStringLiteral(VALDMOOR_SITE_ROOT);
// The English client, which StartBtn2 starts whatever the settings say.
const QString kEnglishClient = QStringLiteral("system_en\\game.exe");

}  // namespace

// The process ends at once, a running download included; a file being written stays as far as
// it was written, beside its target, never in its place.
void TMainForm::CloseBtnClick() {
    std::_Exit(0);
}

// The backdrop is the main form: the control window, which it owns, goes with it.
void TMainForm::MinBtnClick() {
    const FormInstances& forms = Forms();
    (forms.singleWindow ? forms.control : forms.backdrop)->showMinimized();
}

void TMainForm::OpenLink(const QString& suffix) {
    OpenExternalAddress(QUrl(kSiteRoot + suffix));
}

void TMainForm::WebsiteBtnClick() {
    OpenLink(QString());
}

void TMainForm::AccountBtnClick() {
    OpenLink(QStringLiteral("account/"));
}

void TMainForm::DiscordBtnClick() {
    OpenLink(QStringLiteral("discord/"));
}

void TMainForm::ShopBtnClick() {
    OpenLink(QStringLiteral("donate/"));
}

// The buttons stay disabled until this run ends, so two full checks cannot overlap.
void TMainForm::FullCheckBtnClick() {
    for (const char* name : {"StartBtn", "StartBtn2", "FullCheckBtn"})
        Component<TImgBtn>(QString::fromLatin1(name))->SetEnabled(false);
    StartUpdateWorker(true);
}

void TMainForm::StartBtnClick() {
    StartGame(AppSettings().runCustom);
}

void TMainForm::StartBtn2Click() {
    StartGame(kEnglishClient);
}

// The client is started on its own; whether it started or not, the launcher closes.
void TMainForm::StartGame(const QString& target) {
    StartClient(LauncherFolder() + NativePath(target));
    Forms().backdrop->close();
}

}  // namespace valdmoor
