/*
 * Builds the main form's description on first use and then hands out the same constant object.
 * Button, StartButton, Label and Progress each fill a fresh description, and fields they leave
 * alone keep the struct's defaults. Hidden, Disabled and Tagged take a description by value and
 * return it with one field changed, so they can be nested around a builder call. MakeMainForm puts
 * the results in form order, and Find looks them up by name.
 */
#include "launcher/FormDescription.h"

#include "skin/SkinIds.h"

namespace valdmoor {

namespace {

using C = ComponentClass;
using H = ClickHandler;

const LabelFont kStatusFont{QStringLiteral("Inter Medium"), 11, QColor(74, 70, 82)};
const LabelFont kCaptionFont{QStringLiteral("Cambria"), 15, QColor(204, 195, 168)};

// The four faces a link-style button stores in the form (block + face offset, SkinIds.h).
ButtonPictures FourFaces(int block) {
    // dis keeps kNoPicture here; FiveFaces adds it for the blocks that have a disabled face.
    ButtonPictures p;
    p.picture = block + skin::kFacePicture;
    p.up = block + skin::kFaceUp;
    p.over = block + skin::kFaceOver;
    p.down = block + skin::kFaceDown;
    return p;
}

ButtonPictures FiveFaces(int block) {
    ButtonPictures p = FourFaces(block);
    p.dis = block + skin::kFaceDisabled;
    return p;
}

// Without pictures the faces stay kNoPicture. That is the case for StartBtn, StartBtn2 and
// FullCheckBtn, whose faces ApplyButtonFaces sets for the current language.
ComponentDescription Button(QString name, QRect bounds, H onClick, ButtonPictures pictures = {}) {
    ComponentDescription c;
    c.name = std::move(name);
    c.cls = C::ImageButton;
    c.bounds = bounds;
    c.onClick = onClick;
    c.autoSize = true;
    c.pictures = pictures;
    return c;
}

ComponentDescription Hidden(ComponentDescription c) {
    c.visible = false;
    return c;
}

ComponentDescription Disabled(ComponentDescription c) {
    c.enabled = false;
    return c;
}

// For the two language buttons the tag is the offset that their click handlers pass to
// SwitchLanguage.
ComponentDescription Tagged(int tag, ComponentDescription c) {
    c.tag = tag;
    return c;
}

// The start buttons animate 64-frame strips every 30 ms; their faces come with the language.
ComponentDescription StartButton(QString name, QRect bounds, H onClick) {
    ComponentDescription c = Disabled(Button(std::move(name), bounds, onClick));
    c.interval = 30;
    c.framesCount = skin::kStartFrames;
    return c;
}

ComponentDescription Label(QString name, QRect bounds, const LabelFont& font,
                           QString caption = {}) {
    ComponentDescription c;
    c.name = std::move(name);
    c.cls = C::Label;
    c.bounds = bounds;
    // ApplyLanguage reads the tag of lblStatus as a text index: a positive one selects that entry,
    // a negative one a template with a value, and 0 leaves caption and fonts alone. With 1, the
    // form's "Loading..." gives way to entry 1 of the language.
    c.tag = 1;
    c.font = font;
    c.caption = std::move(caption);
    return c;
}

ComponentDescription Progress(QString name, QRect bounds, ProgressPictures pictures) {
    ComponentDescription c;
    c.name = std::move(name);
    c.cls = C::ProgressBar;
    c.bounds = bounds;
    c.tag = 1;
    c.max = 100;
    c.progress = pictures;
    return c;
}

FormDescription MakeMainForm() {
    FormDescription form;
    form.name = QStringLiteral("MainForm");
    form.caption = QStringLiteral("Valdmoor");
    form.clientSize = QSize(1092, 704);
    form.position = QPoint(0, 0);
    form.font = LabelFont{QStringLiteral("Tahoma"), 11, QColor(0, 0, 0)};

    ComponentDescription background;
    background.name = QStringLiteral("background");
    background.cls = C::Image;
    background.bounds = QRect(0, 0, 1092, 704);
    background.autoSize = true;

    // With x at 1186 this lies right of the 1092 pixel client area, so making it visible would not
    // be enough to show it; it would have to be moved too, as ShowLanguageButtons does with the
    // language buttons.
    ComponentDescription fileProgressBar = Hidden(
        Progress(QStringLiteral("file_progress"), QRect(1186, 46, 661, 18),
                 {skin::kFileProgressBackground, skin::kFileProgressBar, skin::kFileProgressPeak}));
    fileProgressBar.peakOffsetX = -1;

    // Shares one line with downloadStatus, which ends at 207 + 200 = 407, five pixels before this
    // label. Its right edge, 412 + 223 = 635, is also that of lblStatus and total_progress.
    ComponentDescription speed =
        Label(QStringLiteral("speedStatus"), QRect(412, 608, 223, 14), kStatusFont);
    speed.rightAligned = true;

    ComponentDescription status = Label(QStringLiteral("lblStatus"), QRect(207, 639, 428, 14),
                                        kStatusFont, QStringLiteral("Loading..."));

    ComponentDescription panel;
    panel.name = QStringLiteral("Panel1");
    panel.cls = C::Panel;
    panel.bounds = QRect(34, 86, 1024, 504);
    panel.caption = QStringLiteral("Panel1");
    panel.visible = false;

    // The names are lookup keys: the handlers and language code fetch components by these exact
    // strings, so a rename must be made there too. The link buttons abut, as 95 + 121 = 216 and
    // 216 + 126 = 342 show, and StartBtn ends at 842 where StartBtn2 begins; a new width means
    // moving the neighbours.
    form.components = {
        background,
        fileProgressBar,
        Button(QStringLiteral("CloseBtn"), QRect(1014, 46, 28, 28), H::CloseBtnClick,
               FourFaces(skin::kCloseBtn)),
        Progress(QStringLiteral("total_progress"), QRect(207, 627, 428, 8),
                 {skin::kTotalProgressBackground, skin::kTotalProgressBar, kNoPicture}),
        Button(QStringLiteral("MinBtn"), QRect(980, 46, 28, 28), H::MinBtnClick,
               FourFaces(skin::kMinBtn)),
        Hidden(Disabled(Button(QStringLiteral("ForumBtn"), QRect(1186, 70, 47, 33),
                               H::ForumBtnClick, FourFaces(skin::kForumBtn)))),
        Hidden(Disabled(Button(QStringLiteral("FbBtn"), QRect(1186, 109, 47, 33), H::FbBtnClick,
                               FourFaces(skin::kFbBtn)))),
        Label(QStringLiteral("downloadStatus"), QRect(207, 608, 200, 14), kStatusFont),
        StartButton(QStringLiteral("StartBtn"), QRect(642, 607, 200, 47), H::StartBtnClick),
        Disabled(
            Button(QStringLiteral("FullCheckBtn"), QRect(50, 607, 150, 47), H::FullCheckBtnClick)),
        status,
        Tagged(0, Hidden(Disabled(Button(QStringLiteral("engBtn"), QRect(1187, 172, 19, 12),
                                         H::engBtnClick, FiveFaces(skin::kEngBtn))))),
        Tagged(skin::kSecondLanguageOffset,
               Hidden(Disabled(Button(QStringLiteral("secondlangBtn"), QRect(1187, 190, 19, 12),
                                      H::secondlangBtnClick, FiveFaces(skin::kSecondLangBtn))))),
        speed,
        Hidden(Disabled(Label(QStringLiteral("fileProgress"), QRect(1186, 0, 120, 17), kCaptionFont,
                              QStringLiteral("File Progress")))),
        Hidden(Disabled(Label(QStringLiteral("totalProgress"), QRect(1186, 23, 120, 17),
                              kCaptionFont, QStringLiteral("Total Progress")))),
        Button(QStringLiteral("WebsiteBtn"), QRect(95, 46, 121, 28), H::WebsiteBtnClick,
               FourFaces(skin::kWebsiteBtn)),
        Button(QStringLiteral("AccountBtn"), QRect(216, 46, 126, 28), H::AccountBtnClick,
               FourFaces(skin::kAccountBtn)),
        Button(QStringLiteral("DiscordBtn"), QRect(342, 46, 129, 28), H::DiscordBtnClick,
               FourFaces(skin::kDiscordBtn)),
        StartButton(QStringLiteral("StartBtn2"), QRect(842, 607, 200, 47), H::StartBtn2Click),
        Button(QStringLiteral("ShopBtn"), QRect(471, 46, 104, 28), H::ShopBtnClick,
               FourFaces(skin::kShopBtn)),
        panel,
    };
    return form;
}

}  // namespace

// Gives the first exact match, or nullptr when there is none. Case and underscores count:
// fileProgress is a label, file_progress a bar. The pointer refers into components, so it lasts
// only as long as that vector is neither changed nor destroyed.
const ComponentDescription* FormDescription::Find(const QString& componentName) const {
    for (const ComponentDescription& c : components)
        if (c.name == componentName) return &c;
    return nullptr;
}

// The function-local static is built once even when several threads make the first call together.
// Do not call this from the static initialiser of another source file, because the label fonts
// above may not have been constructed by then.
const FormDescription& MainFormDescription() {
    static const FormDescription form = MakeMainForm();
    return form;
}

}  // namespace valdmoor
