#include "launcher/TMainForm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>

#include "controls/TALProgressBar.h"
#include "controls/TImage.h"
#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "desktop/DesktopIcon.h"
#include "desktop/DisplaySession.h"
#include "desktop/TaskbarProgress.h"
#include "engine/run/DownloaderThread.h"
#include "launcher/BackdropPicture.h"
#include "launcher/ComponentTag.h"
#include "launcher/ExceptionDisplay.h"
#include "launcher/Settings.h"
#include "launcher/ShellState.h"
#include "launcher/StartPictures.h"
#include "launcher/StatusFigures.h"
#include "launcher/TransparentColour.h"
#include "launcher/WindowRegion.h"
#include "launcher/WindowSink.h"
#include "launcher/fonts/LanguageFonts.h"
#include "launcher/news/NewsPanel.h"
#include "skin/SkinIds.h"

namespace valdmoor {

namespace {

constexpr int kPackResource = 1;
const QString kOwnPicturesResource = QStringLiteral("TMAINFORM");
const QColor kBtnFace(240, 240, 240);
constexpr QRgb kFormColour = qRgb(255, 255, 255);

QFont LabelQFont(const LabelFont& font) {
    QFont f(font.family);
    f.setPixelSize(font.height);
    return f;
}

// An owned window is a tool window: it stays above its owner, goes with it, has no taskbar
// button of its own, and (unlike a plain window with a parent) is marked transient for it. Shown
// alone, the control window is the launcher's one plain window instead.
Qt::WindowFlags WindowFlags(const QWidget* owner) {
    const bool tool = owner != nullptr && !Forms().singleWindow;
    return (tool ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint;
}

void SetFormColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

}  // namespace

TMainForm::TMainForm(QWidget* owner, const TPngPack& formPictures, TStartPictures* startPictures)
    : QWidget(owner, WindowFlags(owner)), FStartPictures(startPictures) {
    const FormDescription& form = MainFormDescription();
    setObjectName(form.name);
    setWindowTitle(form.caption);
    resize(form.clientSize);
    move(form.position);
    setFont(LabelQFont(form.font));
    SetFormColour(*this, kBtnFace);
    // Both windows show per-pixel alpha (the backdrop's soft edges, the form's see-through
    // colour): set before the native window exists, which takes its visual from it.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    BuildComponents(form, formPictures);
}

// The web panel first and the worker before the controls it reports to: the worker's destructor
// waits for its thread, which may still be in a synchronised call on these controls.
TMainForm::~TMainForm() {
    FBrowser.reset();
    FWorker.reset();
    FSink.reset();
    FDragMask = QImage();
    FImages = TPngPack();
    FTexts.clear();
    FormInstances& forms = Forms();
    if (forms.control == this) forms.control = nullptr;
    if (forms.backdrop == this) forms.backdrop = nullptr;
}

std::vector<std::int32_t> TMainForm::StartPictureIds() {
    std::vector<std::int32_t> ids{skin::kBackground};
    for (const std::int32_t id : ButtonFaceIds(StartLanguage())) ids.push_back(id);
    for (const ComponentDescription& c : MainFormDescription().components) {
        const ButtonPictures& b = c.pictures;
        const ProgressPictures& p = c.progress;
        for (const int id : {b.picture, b.over, b.down, b.up, b.dis, p.background, p.bar, p.peak})
            if (id != kNoPicture) ids.push_back(id);
    }
    return ids;
}

QImage TMainForm::PackPicture(const TPngPack& pack, int id) const {
    QImage image;
    if (!pack.Contains(id)) {
        if (!FOwnPictures) FOwnPictures.emplace(kOwnPicturesResource);
        if (FOwnPictures->Contains(id)) {
            FOwnPictures->GetImage(id, image);
            return image;
        }
    }
    if (FStartPictures != nullptr) return FStartPictures->Get(pack, id);
    pack.GetImage(id, image);
    return image;
}

bool TMainForm::IsBackdrop() const {
    return Forms().backdrop == this;
}

void TMainForm::FormCreate() {
    if (IsBackdrop())
        BackdropCreate();
    else
        ControlCreate();
}

// --- the components ---

void TMainForm::BuildComponents(const FormDescription& form, const TPngPack& pictures) {
    for (const ComponentDescription& c : form.components) {
        QWidget* component = BuildComponent(c, pictures);
        component->setObjectName(c.name);
        SetTag(component, c.tag);
        if (!c.visible) component->hide();
        FComponents.push_back(component);
        FByName[c.name] = component;
    }
}

QWidget* TMainForm::BuildComponent(const ComponentDescription& c, const TPngPack& pictures) {
    switch (c.cls) {
        case ComponentClass::Image: {
            auto* image = new TImage(this);
            image->setGeometry(c.bounds);
            image->SetAutoSize(c.autoSize);
            return image;
        }
        case ComponentClass::ProgressBar: {
            auto* bar = new TALProgressBar(this);
            bar->setGeometry(c.bounds);
            bar->SetMax(c.max);
            bar->SetPeakX(c.peakOffsetX);
            if (c.progress.background != kNoPicture)
                bar->SetBackground(PackPicture(pictures, c.progress.background));
            if (c.progress.bar != kNoPicture) bar->SetBar(PackPicture(pictures, c.progress.bar));
            if (c.progress.peak != kNoPicture) bar->SetPeak(PackPicture(pictures, c.progress.peak));
            return bar;
        }
        case ComponentClass::ImageButton: {
            auto* button = new TImgBtn(this);
            button->setObjectName(c.name);
            button->setGeometry(c.bounds);
            button->SetFramesCount(c.framesCount);
            button->SetInterval(c.interval);
            const ButtonPictures& p = c.pictures;
            if (p.up != kNoPicture) button->SetUpPict(PackPicture(pictures, p.up));
            if (p.over != kNoPicture) button->SetOverPict(PackPicture(pictures, p.over));
            if (p.down != kNoPicture) button->SetDownPict(PackPicture(pictures, p.down));
            if (p.dis != kNoPicture) button->SetDisPict(PackPicture(pictures, p.dis));
            if (p.picture != kNoPicture)
                button->Picture()->Assign(PackPicture(pictures, p.picture));
            if (!c.enabled) button->SetEnabled(false);
            button->SetAutoSize(c.autoSize);
            Connect(button, c.onClick);
            return button;
        }
        case ComponentClass::Label: {
            auto* label = new TLabel(this);
            label->setGeometry(c.bounds);
            label->setFont(LabelQFont(c.font));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, c.font.colour);
            label->setPalette(palette);
            // Centred in its height: an Arabic line, whose fallback face is taller than Inter,
            // then keeps its baseline where the English one has it instead of losing its
            // lower part to the label's 14 pixels.
            label->setAlignment(Qt::AlignVCenter |
                                (c.rightAligned ? Qt::AlignRight : Qt::AlignLeft));
            label->setEnabled(c.enabled);
            label->SetCaption(c.caption);
            return label;
        }
        case ComponentClass::Panel:
            break;
    }
    auto* panel = new QWidget(this);
    panel->setGeometry(c.bounds);
    panel->setAccessibleName(c.caption);
    return panel;
}

void TMainForm::Connect(QWidget* component, ClickHandler handler) {
    auto* button = qobject_cast<TImgBtn*>(component);
    if (button == nullptr) return;
    void (TMainForm::*method)() = nullptr;
    switch (handler) {
        case ClickHandler::CloseBtnClick:
            method = &TMainForm::CloseBtnClick;
            break;
        case ClickHandler::MinBtnClick:
            method = &TMainForm::MinBtnClick;
            break;
        case ClickHandler::StartBtnClick:
            method = &TMainForm::StartBtnClick;
            break;
        case ClickHandler::FullCheckBtnClick:
            method = &TMainForm::FullCheckBtnClick;
            break;
        case ClickHandler::engBtnClick:
            method = &TMainForm::engBtnClick;
            break;
        case ClickHandler::secondlangBtnClick:
            method = &TMainForm::secondlangBtnClick;
            break;
        case ClickHandler::WebsiteBtnClick:
            method = &TMainForm::WebsiteBtnClick;
            break;
        case ClickHandler::AccountBtnClick:
            method = &TMainForm::AccountBtnClick;
            break;
        case ClickHandler::DiscordBtnClick:
            method = &TMainForm::DiscordBtnClick;
            break;
        case ClickHandler::StartBtn2Click:
            method = &TMainForm::StartBtn2Click;
            break;
        case ClickHandler::ShopBtnClick:
            method = &TMainForm::ShopBtnClick;
            break;
        case ClickHandler::ForumBtnClick:  // hidden, disabled, and no address of their own
        case ClickHandler::FbBtnClick:
        case ClickHandler::None:
            return;
    }
    connect(button, &TImgBtn::clicked, this,
            [this, method] { RunHandler([&] { (this->*method)(); }); });
}

// --- the backdrop window ---

void TMainForm::BackdropCreate() {
    LoadSettings();
    const SettingsValues& settings = AppSettings();
    if (!settings.noShortcut)
        CreateDesktopIcon(LauncherFile(), settings.shortcutName, LauncherFolder(),
                          QStringLiteral("Play Valdmoor"));
    FImages.Load(kPackResource);
    const QImage picture = PackPicture(FImages, skin::kBackground);
    resize(picture.size());
    ShowBackdropPicture(picture);
    DropComponents();
}

// A composited desktop shows the premultiplied picture with its soft edges and shadow; without
// a compositing manager per-pixel alpha would show as black, so only the picture's opaque body
// shows. Either way the window's shape leaves out what is not shown, so presses there fall
// through.
void TMainForm::ShowBackdropPicture(const QImage& picture) {
    ScreenPicture shown = BackdropOnScreen(picture, CompositingManagerRunning());
    FBackdropPicture = std::move(shown.picture);
    setMask(shown.shape);
    update();
}

void TMainForm::DropComponents() {
    FByName.clear();
    while (!FComponents.empty()) {
        delete FComponents.back();
        FComponents.pop_back();
    }
}

void TMainForm::paintEvent(QPaintEvent*) {
    if (FNewsPanel == NewsPanelStep::AfterThisPaint) {
        FNewsPanel = NewsPanelStep::Made;
        QTimer::singleShot(0, this, [this] { RunHandler([this] { CreateWebPanel(); }); });
    }
    if (FBackdropPicture.isNull()) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, FBackdropPicture);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The main form closing ends the application, and so does the one window shown.
    if (IsBackdrop() || Forms().singleWindow) QCoreApplication::quit();
}

// --- the control window ---

void TMainForm::ControlCreate() {
    FImages.Load(kPackResource);
    RegisterLanguageFonts();
    FLanguage = StartLanguage();
    ApplyLanguage(QString());
    ShowLanguageButtons();
    BuildRegion();
    ApplyTransparentColour();
    CreateTaskbar();
    for (const char* name : {"StartBtn", "StartBtn2", "FullCheckBtn"})
        Component<TImgBtn>(QString::fromLatin1(name))->SetEnabled(false);
    FDragMask = DragMask(size(), FComponents);
    StartUpdateWorker(false);
}

// The control window paints the backdrop's picture beneath its controls, as the screen shows
// it. With the backdrop window under it that is what the backdrop shows there anyway; alone,
// the window takes the backdrop's whole shape, edges included.
void TMainForm::BuildRegion() {
    auto* background = Component<TImage>(QStringLiteral("background"));
    const QImage picture = PackPicture(FImages, skin::kBackground);
    ScreenPicture shown = BackdropOnScreen(picture, CompositingManagerRunning());
    background->SetPicture(shown.picture);
    FControlRegion =
        ControlWindowRegion(*Component<QWidget>(QStringLiteral("Panel1")), FComponents, background);
    // Outside its shape the window is transparent too, which is what a compositor that draws X
    // windows without their shape (XWayland's) then shows.
    setMask(Forms().singleWindow ? shown.shape : FControlRegion);
}

// White is the form's colour and its transparent colour: wherever the control window shows
// pure white, in the form or inside a control's picture, what lies beneath (the backdrop)
// shows through. The backdrop's own picture is beneath, not part of it; the news panel is no
// control of the form.
void TMainForm::ApplyTransparentColour() {
    const QWidget* background = Component<QWidget>(QStringLiteral("background"));
    for (QWidget* component : FComponents)
        if (component != background)
            component->setGraphicsEffect(new TTransparentColourEffect(kFormColour, component));
}

void TMainForm::CreateTaskbar() {
    FTaskbar = TaskbarProgress::Create();
    if (FTaskbar) FTaskbar->SetProgressState(false);
}

// An empty news address is no news page: the background shows where the panel would lie.
void TMainForm::CreateWebPanel() {
    FBrowser.reset();
    if (AppSettings().newsUrl.isEmpty()) return;
    const QWidget* panel = Component<QWidget>(QStringLiteral("Panel1"));
    FBrowser =
        std::make_unique<TNewsPanel>(this, panel->geometry(), QColor::fromRgb(skin::kNewsPanelRgb));
    connect(FBrowser.get(), &TNewsPanel::DocumentComplete, this, [this] { ShowNewsPanel(); });
    FBrowser->Navigate(AppSettings().newsUrl);
}

// The web engine's start holds the UI thread for tens of milliseconds, and the news panel stays
// hidden until its page is complete anyway: it is made once the window has painted the update
// run's first status, so that neither the first frame nor that status waits for the engine.
void TMainForm::StatusShown() {
    if (FNewsPanel != NewsPanelStep::Waiting || !Forms().newsPanel) return;
    FNewsPanel = NewsPanelStep::AfterThisPaint;
    update(Component<QWidget>(QStringLiteral("lblStatus"))->geometry());
}

void TMainForm::ShowNewsPanel() {
    Component<QWidget>(QStringLiteral("Panel1"))->lower();
    FBrowser->raise();
    update();
}

void TMainForm::StartUpdateWorker(bool fullCheck) {
    if (!FSink) {
        SinkControls controls;
        controls.lblStatus = Component<TLabel>(QStringLiteral("lblStatus"));
        controls.downloadStatus = Component<TLabel>(QStringLiteral("downloadStatus"));
        controls.speedStatus = Component<TLabel>(QStringLiteral("speedStatus"));
        controls.file_progress = Component<TALProgressBar>(QStringLiteral("file_progress"));
        controls.total_progress = Component<TALProgressBar>(QStringLiteral("total_progress"));
        controls.StartBtn = Component<TImgBtn>(QStringLiteral("StartBtn"));
        controls.StartBtn2 = Component<TImgBtn>(QStringLiteral("StartBtn2"));
        controls.FullCheckBtn = Component<TImgBtn>(QStringLiteral("FullCheckBtn"));
        controls.taskbar = FTaskbar.get();
        controls.statusShown = [this] { StatusShown(); };
        controls.figures = [this](const QString& text) { return FiguresIn(FLanguage, text); };
        FSink = std::make_unique<WindowSink>(controls);
    }
    const SettingsValues& app = AppSettings();
    DownloadSettings settings;
    settings.baseUrl = app.baseUrl;
    settings.mirrorUrls = app.mirrorUrls;
    settings.runCustom = app.runCustom;
    settings.fullCheck = fullCheck;
    settings.appDir = LauncherFolder();
    settings.launcherPath = LauncherFile();
    settings.replaceInPlace = false;
    settings.manifestKeys = app.manifestKeys;
    // The previous run has ended (it enables the buttons last), but its thread may still be
    // letting its transfers go: it is gone before the next one starts.
    FWorker.reset();
    FWorker = std::make_unique<TDownloaderThread>(true, AppSettings().storedTimestamp, settings,
                                                  *FSink, FTexts);
    FWorker->Start();
}

}  // namespace valdmoor
