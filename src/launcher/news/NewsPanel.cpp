#include "launcher/news/NewsPanel.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineScript>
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
    // An address of a scheme the engine does not load itself (mailto:, custom ones) reaches the
    // page's navigation rule only when the player clicked it; the engine hands it to the desktop
    // itself only when the page lets it through, which TNewsPage never does.
    profile->settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    return profile;
}

// True when neither the root element nor the body paints a background of its own.
const QString kSetsNoBackground = QStringLiteral(
    "(() => { const none = e => { if (!e) return true; const s = getComputedStyle(e);"
    " return s.backgroundImage == 'none' && (s.backgroundColor == 'transparent' ||"
    " s.backgroundColor == 'rgba(0, 0, 0, 0)'); };"
    " return none(document.documentElement) && none(document.body); })()");

bool IsPlayerAction(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
            return true;
        case QEvent::KeyPress:
            return !static_cast<const QKeyEvent&>(event).isAutoRepeat();
        default:
            return false;
    }
}

}  // namespace

TNewsPanel::TNewsPanel(QWidget* window, const QRect& bounds, const QColor& unpainted,
                       OpenExternal openExternal)
    : QWebEngineView(window), FProfile(MakeProfile()), FUnpainted(unpainted) {
    if (!openExternal) openExternal = OpenOnDesktop;
    FPage = std::make_unique<TNewsPage>(FProfile.get(), std::move(openExternal));
    setPage(FPage.get());
    connect(FPage.get(), &TNewsPage::DocumentComplete, this, &TNewsPanel::PageComplete);
    setGeometry(bounds);
    hide();
}

TNewsPanel::~TNewsPanel() {
    ++FNavigation;  // an answer the page still owes is for no page now
    DeletePopups();
    FPage.reset();
}

void TNewsPanel::Navigate(const QString& address) {
    hide();
    FPage->Restart();
    FPage->setBackgroundColor(FUnpainted);
    ++FNavigation;
    if (address.isEmpty()) return;
    FPage->load(QUrl(address));
}

bool TNewsPanel::PageLoaded() const {
    return FPage->PageLoaded();
}

// Asked in a world of the panel's own, which the page's scripts neither see nor change. A page
// that gave no answer is shown on the unpainted colour.
void TNewsPanel::PageComplete() {
    const int navigation = FNavigation;
    FPage->runJavaScript(kSetsNoBackground, QWebEngineScript::ApplicationWorld,
                         [this, navigation](const QVariant& answer) {
                             if (navigation == FNavigation) ShowPage(answer.toBool());
                         });
}

void TNewsPanel::ShowPage(bool setsNoBackground) {
    if (setsNoBackground) FPage->setBackgroundColor(Qt::white);
    show();
    emit DocumentComplete();
}

QWebEngineView* TNewsPanel::createWindow(QWebEnginePage::WebWindowType) {
    auto* popup = new TNewsPopup(FProfile.get(), this);
    popup->resize(size());
    popup->show();
    return popup;
}

// Polished, not added: a child is whole by then, so the popups (windows of their own, whose
// input is not the panel's) can be told apart.
bool TNewsPanel::event(QEvent* event) {
    if (event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType() && qobject_cast<TNewsPopup*>(child) == nullptr)
            child->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

bool TNewsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (IsPlayerAction(*event)) FPage->PlayerActed();
    return QWebEngineView::eventFilter(watched, event);
}

void TNewsPanel::DeletePopups() {
    const auto popups = findChildren<TNewsPopup*>(Qt::FindDirectChildrenOnly);
    for (TNewsPopup* popup : popups) delete popup;
}

}  // namespace valdmoor
