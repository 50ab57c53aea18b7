#pragma once
// The launcher's form, kept as data in this one place: the window's settings and its components
// in form order, each with its class, bounds, Tag, state, pictures (image pack ids) and click
// handler. Both TMainForm instances are built from it. Plain constant data; any thread.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

namespace valdmoor {

enum class ComponentClass { Image, ProgressBar, ImageButton, Label, Panel };

// The form's click handlers, by name.
enum class ClickHandler {
    None,
    CloseBtnClick,
    MinBtnClick,
    ForumBtnClick,
    FbBtnClick,
    StartBtnClick,
    FullCheckBtnClick,
    engBtnClick,
    secondlangBtnClick,
    WebsiteBtnClick,
    AccountBtnClick,
    DiscordBtnClick,
    StartBtn2Click,
    ShopBtnClick,
};

inline constexpr int kNoPicture = INT32_MIN;

// Image pack ids of an image button's pictures stored in the form; kNoPicture: none.
struct ButtonPictures {
    int picture = kNoPicture;
    int over = kNoPicture;
    int down = kNoPicture;
    int up = kNoPicture;
    int dis = kNoPicture;
};

struct ProgressPictures {
    int background = kNoPicture;
    int bar = kNoPicture;
    int peak = kNoPicture;
};

struct LabelFont {
    QString family;
    int height = 0;  // pixels; the form's negative heights are character heights
    QColor colour;
};

struct ComponentDescription {
    QString name;
    ComponentClass cls = ComponentClass::Image;
    QRect bounds;
    int tag = 0;
    bool visible = true;
    bool enabled = true;
    ClickHandler onClick = ClickHandler::None;
    QString caption;
    bool autoSize = false;
    // Image buttons.
    ButtonPictures pictures;
    std::uint32_t interval = 1000;
    std::uint32_t framesCount = 1;
    // Progress bars.
    ProgressPictures progress;
    std::int64_t max = 100;
    int peakOffsetX = 0;
    // Labels.
    LabelFont font;
    bool rightAligned = false;
};

struct FormDescription {
    QString name;
    QString caption;
    QSize clientSize;
    QPoint position;
    LabelFont font;
    std::vector<ComponentDescription> components;  // in form order

    const ComponentDescription* Find(const QString& componentName) const;
};

// The launcher's main form.
const FormDescription& MainFormDescription();

}  // namespace valdmoor
