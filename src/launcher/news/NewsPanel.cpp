#include "launcher/news/NewsPanel.h"

#include <QMessageBox>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "launcher/news/NewsPopup.h"
#include "launcher/news/WebAddress.h"

namespace valdmoor {

namespace {

// Off the record (no storage name): cookies and local storage live in memory only. With no HTTP
// cache every page comes from the server.
std::unique_ptr<QWebEngineProfile> MakeProfile() {
    auto profile = std::make_unique<QWebEngineProfile>();
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Otherwise the engine itself hands a clicked address of an unknown scheme to the desktop
    // whenever the page lets the navigation through, as TNewsPage does for frames before load.
    profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    return profile;
}

void ShowInformation(const QString& text, const QString& caption) {
    QMessageBox::information(nullptr, caption, text);
}

}  // namespace

TNewsPanel::TNewsPanel(QWidget* window, const QRect& bounds, OpenExternal openExternal,
                       MessageBox messageBox)
    : QWebEngineView(window), FProfile(MakeProfile()) {
    if (!openExternal) openExternal = OpenInDefaultBrowser;
    if (!messageBox) messageBox = ShowInformation;
    FPage =
        std::make_unique<TNewsPage>(FProfile.get(), std::move(openExternal), std::move(messageBox));
    setPage(FPage.get());
    connect(FPage.get(), &TNewsPage::DocumentComplete, this, &TNewsPanel::PageComplete);
    setGeometry(bounds);
    hide();
}

TNewsPanel::~TNewsPanel() {
    DeletePopups();
    FPage.reset();
}

void TNewsPanel::Navigate(const QString& address) {
    hide();
    FPage->Restart();
    FPage->load(QUrl(address));
}

bool TNewsPanel::PageLoaded() const {
    return FPage->PageLoaded();
}

void TNewsPanel::PageComplete() {
    show();
    emit DocumentComplete();
}

QWebEngineView* TNewsPanel::createWindow(QWebEnginePage::WebWindowType) {
    auto* popup = new TNewsPopup(FProfile.get(), this);
    popup->resize(size());
    popup->show();
    return popup;
}

void TNewsPanel::DeletePopups() {
    const auto popups = findChildren<TNewsPopup*>(Qt::FindDirectChildrenOnly);
    for (TNewsPopup* popup : popups) delete popup;
}

}  // namespace valdmoor
