#pragma once
// The launcher's form. The program creates it twice from the one form description:
//  - the backdrop window (the first instance, the application's main form) loads the settings,
//    shows the image pack's background picture with its soft edges as a per-pixel-alpha window
//    and then drops all its controls;
//  - the control window (the second instance, owned by the backdrop and kept above it) is the
//    real interface: its controls, the news panel, the texts of the current language, and the
//    update run it starts; its shape is cut down to its visible controls.
// A press on the backdrop, or on a drag area of the control window (status labels, the total
// bar), drags that window; every move of one moves the other to the same top-left corner.
// Where two windows could come apart or be shaded apart (a window manager or a compositing
// manager runs, or the display does not let windows be placed: Forms().singleWindow) the
// control window is shown alone, painting the backdrop beneath its controls.
//
// Main (UI) thread only. The current update worker reaches the controls only through the
// window's progress sink (WindowSink.h).

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "controls/TPngPack.h"
#include "launcher/FormDescription.h"

namespace valdmoor {

class TALProgressBar;
class TDownloaderThread;
class TImage;
class TImgBtn;
class TLabel;
class TNewsPanel;
class TStartPictures;
class TaskbarProgress;
class WindowSink;

class TMainForm : public QWidget {
    Q_OBJECT

  public:
    // owner: null for the backdrop window; the backdrop for the control window. formPictures:
    // the build's image pack. The pictures stored in the form (ids from 1000 on) are the build's
    // own (the embedded pack "RCDATA/TMAINFORM"), each replaced by formPictures' picture of the
    // same id where it has one, so a pack needs only the ids the window asks for by number (-1,
    // 50-58, 150-158). startPictures, when
    // given, holds the pictures of StartPictureIds decoded ahead; it outlives the form.
    TMainForm(QWidget* owner, const TPngPack& formPictures,
              TStartPictures* startPictures = nullptr);
    ~TMainForm() override;

    // Runs the backdrop branch in the backdrop instance (Forms().backdrop) and the control branch
    // in the other. An exception ends the set-up where it was raised; the caller shows it.
    void FormCreate();

    // Starts a new update run with these controls as its sink; the previous worker, which has
    // ended, is deleted.
    void StartUpdateWorker(bool fullCheck);
    // Rebuilds FTexts for FLanguage and applies texts, fonts and the main buttons' pictures;
    // carried is the value shown after a template text ("%s") in the status line.
    void ApplyLanguage(const QString& carried);

    // The pack pictures that the construction and FormCreate of both forms decode, the largest
    // first.
    static std::vector<std::int32_t> StartPictureIds();
    // The main buttons' pictures of a language (string-table offset 0 or 100).
    static std::vector<std::int32_t> ButtonFaceIds(int language);
    static constexpr int kStartLanguage = 0;
    // The language a window starts in: Arabic (100) on a desktop whose language is Arabic,
    // English (kStartLanguage) on any other.
    static int StartLanguage();

    bool IsBackdrop() const;
    // The components, by their form names (null in the backdrop once its set-up has run).
    template <typename T>
    T* Component(const QString& name) const;
    const std::vector<QWidget*>& Components() const { return FComponents; }
    const QStringList& Texts() const { return FTexts; }
    int Language() const { return FLanguage; }

    // Click handlers of the form.
    void CloseBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    void AccountBtnClick();
    void DiscordBtnClick();
    void ShopBtnClick();
    void FullCheckBtnClick();
    void StartBtnClick();
    void StartBtn2Click();
    void engBtnClick();
    void secondlangBtnClick();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::unique_ptr<TaskbarProgress> FTaskbar;
    QStringList FTexts;
    int FLanguage = kStartLanguage;
    TPngPack FImages;
    QImage FDragMask;
    std::unique_ptr<WindowSink> FSink;
    std::unique_ptr<TDownloaderThread> FWorker;
    std::unique_ptr<TNewsPanel> FBrowser;
    TStartPictures* FStartPictures;  // not owned; null: every picture is decoded from the pack
    // The build's own pictures of the form, loaded when a pack lacks one of them.
    mutable std::optional<TPngPack> FOwnPictures;

    std::vector<QWidget*> FComponents;  // in form order; children of this window
    std::map<QString, QWidget*> FByName;
    QImage FBackdropPicture;  // what the backdrop paints; null in the control window
    QRegion FControlRegion;   // the control window's controls and news panel
    // The corner (device pixels) this window was last asked to take to follow the other one;
    // the move that brings it there is not passed back.
    std::optional<QPoint> FAskedTopLeft;
    // A drag that no window manager carries: the window follows the pointer itself.
    bool FManualDrag = false;
    QPoint FDragOffset;
    // The control window makes its news panel after it has painted the first status text.
    enum class NewsPanelStep { Waiting, AfterThisPaint, Made };
    NewsPanelStep FNewsPanel = NewsPanelStep::Waiting;

    // The picture of id from pack, or the one decoded ahead; the form's own where pack lacks it.
    QImage PackPicture(const TPngPack& pack, int id) const;
    void BuildComponents(const FormDescription& form, const TPngPack& pictures);
    QWidget* BuildComponent(const ComponentDescription& c, const TPngPack& pictures);
    void Connect(QWidget* component, ClickHandler handler);

    // FormCreate's two branches and their steps.
    void BackdropCreate();
    void ShowBackdropPicture(const QImage& picture);
    void DropComponents();
    void ControlCreate();
    void BuildRegion();
    void ApplyTransparentColour();
    void CreateTaskbar();
    void CreateWebPanel();
    void StatusShown();
    void ShowNewsPanel();

    // Languages.
    void SwitchLanguage(int offset);
    void ShowLanguageButtons();
    void ApplyButtonFaces();

    // Hit test and move coupling.
    bool HitTestDrags(QPoint local);
    void StartDrag(QMouseEvent* event);
    void OpenLink(const QString& suffix);
    void StartGame(const QString& target);
};

template <typename T>
T* TMainForm::Component(const QString& name) const {
    const auto found = FByName.find(name);
    return found == FByName.end() ? nullptr : qobject_cast<T*>(found->second);
}

}  // namespace valdmoor
