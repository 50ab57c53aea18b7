// TMainForm: the texts, fonts and main button pictures of the current language.

#include <QPainter>
#include <utility>

#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "core/Exception.h"
#include "desktop/DesktopLanguage.h"
#include "engine/display/StringTable.h"
#include "launcher/ComponentTag.h"
#include "launcher/ShellState.h"
#include "launcher/TMainForm.h"
#include "launcher/fonts/LanguageFonts.h"
#include "skin/SkinIds.h"

namespace valdmoor {

namespace {

const QString& Entry(const QStringList& texts, int index) {
    if (index < 0 || index >= texts.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return texts[index];
}

// Which faces of which button each of the nine pictures of a language is (ids offset + 50..58).
struct FaceUse {
    int id;
    const char* button;
    bool dis, up, over;
};
constexpr FaceUse kFaceUses[] = {
    {skin::kFullCheckDisabled, "FullCheckBtn", true, false, false},
    {skin::kFullCheckUp, "FullCheckBtn", false, true, false},
    {skin::kFullCheckOver, "FullCheckBtn", false, false, true},
    {skin::kStart2Disabled, "StartBtn2", true, false, false},
    {skin::kStartDisabled, "StartBtn", true, false, false},
    {skin::kStart2Up, "StartBtn2", false, true, false},
    {skin::kStartUp, "StartBtn", false, true, false},
    {skin::kStart2Over, "StartBtn2", false, false, true},
    {skin::kStartOver, "StartBtn", false, false, true},
};

// The face a main button shows while pressed: its up face a shade darker, so that a press shows
// (the pack gives these buttons no face of their own for it). Transparent pixels stay so.
QImage PressedFace(const QImage& up) {
    QImage pressed = up.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pressed);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(pressed.rect(), QColor(0, 0, 0, 56));
    return pressed;
}

}  // namespace

int TMainForm::StartLanguage() {
    return DesktopLanguage() == QLatin1String("ar") ? kArabicTexts : kStartLanguage;
}

std::vector<std::int32_t> TMainForm::ButtonFaceIds(int language) {
    std::vector<std::int32_t> ids;
    for (const FaceUse& use : kFaceUses) ids.push_back(language + use.id);
    return ids;
}

void TMainForm::ApplyLanguage(const QString& carried) {
    FTexts = LanguageTexts(FLanguage);
    const QString face = FontFace(Entry(FTexts, kTextFontPair));

    auto* status = Component<TLabel>(QStringLiteral("lblStatus"));
    const int t = Tag(status);
    if (t < 0) status->SetCaption(WithValue(Entry(FTexts, -t), carried));
    if (t > 0) status->SetCaption(Entry(FTexts, t));
    if (t != 0) {
        for (const char* name :
             {"lblStatus", "downloadStatus", "speedStatus", "totalProgress", "fileProgress"}) {
            auto* label = Component<TLabel>(QString::fromLatin1(name));
            QFont font = label->font();
            font.setFamily(face);
            label->setFont(font);
        }
    }
    // The byte count keeps the plate's left part and the speed its right part in either
    // direction of text: an Arabic line would otherwise take the other side, onto its neighbour.
    for (const char* name : {"downloadStatus", "speedStatus"}) {
        auto* label = Component<TLabel>(QString::fromLatin1(name));
        label->setAlignment(label->alignment() | Qt::AlignAbsolute);
    }
    Component<TLabel>(QStringLiteral("fileProgress"))->SetCaption(Entry(FTexts, kTextFileProgress));
    Component<TLabel>(QStringLiteral("totalProgress"))
        ->SetCaption(Entry(FTexts, kTextTotalProgress));
    ApplyButtonFaces();
}

// The shown picture changes only where the button's state at this moment shows that face.
void TMainForm::ApplyButtonFaces() {
    for (const FaceUse& use : kFaceUses) {
        const QImage picture = PackPicture(FImages, FLanguage + use.id);
        TImgBtn* button = Component<TImgBtn>(QString::fromLatin1(use.button));
        if (use.dis) {
            button->SetDisPict(picture);
            if (!button->Enabled()) button->Picture()->Assign(picture);
        }
        if (use.up) {
            button->SetUpPict(picture);
            button->SetDownPict(PressedFace(picture));
            if (button->Enabled()) button->Picture()->Assign(picture);
        }
        if (use.over) button->SetOverPict(picture);
    }
}

// A switch during a download keeps the path: it is cut from the caption at the place the old
// language's template put it, and goes into the new language's template.
void TMainForm::SwitchLanguage(int offset) {
    if (offset == FLanguage) return;
    QString carried;
    auto* status = Component<TLabel>(QStringLiteral("lblStatus"));
    if (Tag(status) < 0) carried = ValueOf(Entry(FTexts, -Tag(status)), status->Caption());
    FLanguage = offset;
    ApplyLanguage(carried);
}

// The form keeps the two buttons hidden outside the window; a build branded to show them puts
// them beside the minimise button, one above the other.
void TMainForm::ShowLanguageButtons() {
    if (!AppSettings().languageButtons) return;
    const std::pair<const char*, QPoint> places[] = {{"engBtn", QPoint(952, 47)},
                                                     {"secondlangBtn", QPoint(952, 63)}};
    for (const auto& [name, at] : places) {
        auto* button = Component<TImgBtn>(QString::fromLatin1(name));
        button->move(at);
        button->SetEnabled(true);
        button->show();
    }
}

void TMainForm::engBtnClick() {
    SwitchLanguage(Tag(Component<QWidget>(QStringLiteral("engBtn"))));
}

void TMainForm::secondlangBtnClick() {
    SwitchLanguage(Tag(Component<QWidget>(QStringLiteral("secondlangBtn"))));
}

}  // namespace valdmoor
