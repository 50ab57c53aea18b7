/*
 * Renders the complete skin into a flat list of 74 pictures, each with its pack id, caption and
 * frame count. RenderSkin adds the background, then nine main button pictures for each language,
 * five faces for each of ten smaller buttons, and five progress bar pictures. The order follows
 * rising ids, so a new picture belongs where its id falls.
 */
#include "Catalog.h"

#include "Background.h"
#include "FrameStrip.h"
#include "MainButtons.h"
#include "ProgressArt.h"
#include "SmallButtons.h"
#include "skin/SkinIds.h"

namespace valdmoor::skin {

namespace {

// Ties a face to its place in a button's block of ids and to the word added to its caption.
struct FaceSlot {
    Face face;
    int offset;
    const char* name;
};

// Picture (the form's stored picture) is the normal face.
constexpr FaceSlot kFaces[] = {
    {Face::Up, kFacePicture, "Picture"},
    {Face::Up, kFaceUp, "up"},
    {Face::Over, kFaceOver, "over"},
    {Face::Down, kFaceDown, "down"},
    {Face::Disabled, kFaceDisabled, "disabled"},
};

template <typename Render>
void AddButton(std::vector<SkinPicture>& out, int block, const QString& name, Render render) {
    // The normal face is rendered twice, once as the stored picture and once as "up". For block
    // 1010 the ids are 1010 to 1014.
    for (const FaceSlot& slot : kFaces)
        out.push_back({block + slot.offset, name + " " + slot.name, 1, render(slot.face)});
}

void AddMainButtons(std::vector<SkinPicture>& out, const SkinFonts& fonts, Language language) {
    // The same ids serve both languages: 56 stays 56 in English and becomes 156 in Arabic.
    const int base = language == Language::English ? 0 : kSecondLanguageOffset;
    const QString tag = language == Language::English ? "en" : "ar";
    auto still = [&](int id, const QString& caption, QImage image) {
        out.push_back({base + id, caption + " " + tag, 1, std::move(image)});
    };
    auto start = [&](int id, const QString& caption, StartKind kind, Face face) {
        // A disabled button comes back as one frame and is stored as a still. The other faces come
        // back as kStartFrames frames and are packed into one strip, 200 x 3008 for 64 frames of
        // 47 rows, with the frame count recorded for cutting it up.
        const QList<QImage> frames = RenderStartButton(fonts, language, kind, face, kStartFrames);
        if (frames.size() == 1)
            still(id, caption, frames.front());
        else
            out.push_back(
                {base + id, caption + " " + tag, int(frames.size()), EncodeFrameStrip(frames)});
    };
    still(kFullCheckDisabled, "FullCheckBtn disabled",
          RenderFullCheckButton(fonts, language, Face::Disabled));
    still(kFullCheckUp, "FullCheckBtn up/down", RenderFullCheckButton(fonts, language, Face::Up));
    still(kFullCheckOver, "FullCheckBtn over", RenderFullCheckButton(fonts, language, Face::Over));
    start(kStart2Disabled, "StartBtn2 disabled", StartKind::EnglishClient, Face::Disabled);
    start(kStartDisabled, "StartBtn disabled", StartKind::Primary, Face::Disabled);
    start(kStart2Up, "StartBtn2 up/down", StartKind::EnglishClient, Face::Up);
    start(kStartUp, "StartBtn up/down", StartKind::Primary, Face::Up);
    start(kStart2Over, "StartBtn2 over", StartKind::EnglishClient, Face::Over);
    start(kStartOver, "StartBtn over", StartKind::Primary, Face::Over);
}

}  // namespace

// The sign is kept, so the background with id -1 becomes "img-1.png".
QString PictureFileName(int id) {
    return QString("img%1.png").arg(id);
}

std::vector<SkinPicture> RenderSkin(const SkinFonts& fonts, const QString& crestSvg) {
    std::vector<SkinPicture> out;
    // RenderBackground returns its working canvas, so Finish is applied here; the main button
    // renderers call it themselves.
    out.push_back({kBackground, "background", 1, Finish(RenderBackground(fonts, crestSvg), true)});
    AddMainButtons(out, fonts, Language::English);
    AddMainButtons(out, fonts, Language::Arabic);

    AddButton(out, kCloseBtn, "CloseBtn", [](Face f) { return RenderWindowButton(true, f); });
    AddButton(out, kMinBtn, "MinBtn", [](Face f) { return RenderWindowButton(false, f); });
    struct Link {
        int block;
        const char* name;
        const char* label;
        LinkIcon icon;
        QSize size;
        Segment segment;
    };
    // The four widths add up to 480, which fills the link slot's span from x 95 to 575 without
    // gaps. A changed width therefore has to be balanced by another.
    const Link links[] = {
        {kWebsiteBtn, "WebsiteBtn", "Website", LinkIcon::Globe, {121, 28}, Segment::First},
        {kAccountBtn, "AccountBtn", "Account", LinkIcon::Person, {126, 28}, Segment::Middle},
        {kDiscordBtn, "DiscordBtn", "Discord", LinkIcon::Chat, {129, 28}, Segment::Middle},
        {kShopBtn, "ShopBtn", "Shop", LinkIcon::Coin, {104, 28}, Segment::Last},
    };
    // The lambda refers to `l` and `fonts` without copying them, which works because AddButton
    // calls it before returning and does not keep it.
    for (const Link& l : links)
        AddButton(out, l.block, l.name, [&](Face f) {
            return RenderLinkButton(fonts, l.label, l.icon, l.size, l.segment, f);
        });
    AddButton(out, kForumBtn, "ForumBtn",
              [&](Face f) { return RenderBadgeButton(fonts, Badge::Forum, f); });
    AddButton(out, kFbBtn, "FbBtn",
              [&](Face f) { return RenderBadgeButton(fonts, Badge::Facebook, f); });
    AddButton(out, kEngBtn, "engBtn",
              [&](Face f) { return RenderFlagButton(fonts, Flag::English, f); });
    AddButton(out, kSecondLangBtn, "secondlangBtn",
              [&](Face f) { return RenderFlagButton(fonts, Flag::Arabic, f); });

    // The bars have no faces, so their pictures are added one by one instead of through AddButton.
    out.push_back(
        {kFileProgressBackground, "file_progress Background", 1, RenderFileBarBackground()});
    out.push_back({kFileProgressBar, "file_progress Bar", 1, RenderFileBar()});
    out.push_back({kFileProgressPeak, "file_progress Peak", 1, RenderFileBarPeak()});
    out.push_back(
        {kTotalProgressBackground, "total_progress Background", 1, RenderTotalBarBackground()});
    out.push_back({kTotalProgressBar, "total_progress Bar", 1, RenderTotalBar()});
    return out;
}

}  // namespace valdmoor::skin
