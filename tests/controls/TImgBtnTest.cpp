#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include "PackFixtures.h"
#include "controls/TImgBtn.h"
#include "core/Exception.h"

namespace valdmoor {
namespace {

// One call of the message hook. The caption carries the sizes, the actual one first and the
// expected one after the semicolon.
struct Message {
    QString text, caption;
};

class TImgBtnTest : public ::testing::Test {
  protected:
    TImgBtn button;
    std::vector<Message> messages;

    // The name and size matter to the expectations: the name is quoted in the message text, and
    // 200x47 is the size of one frame in every strip built below. The hook must be in place before
    // the first face is set.
    TImgBtnTest() {
        button.setObjectName("StartBtn");
        button.resize(200, 47);
        button.SetMessageHook([this](const QString& t, const QString& c) {
            messages.push_back({t, c});
        });
    }

    // The default size equals the button's, so a plain Solid() face is a still picture of exactly
    // one frame. ARGB32 keeps the colour's alpha, so a pixel can be compared with the constant
    // directly.
    static QImage Solid(QRgb colour, int w = 200, int h = 47) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }
    void StillFaces() {
        button.SetUpPict(Solid(kUp));
        button.SetOverPict(Solid(kOver));
        button.SetDownPict(Solid(kDown));
        button.SetDisPict(Solid(kDis));
    }
    // One pixel is enough because the faces given by StillFaces() are uniform. The const_cast only
    // lets this const helper call Picture(); nothing is changed through it.
    QRgb Shown() const { return const_cast<TImgBtn&>(button).Picture()->Graphic().pixel(0, 0); }

    // sendEvent delivers at once, so the new state can be checked on the next line. A press lists
    // its own button as held and a release lists none, as Qt does for a single button. The default
    // point lies inside the 200x47 area.
    void Mouse(QEvent::Type type, Qt::MouseButton which, QPoint at = {5, 5}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? which : Qt::NoButton;
        QMouseEvent event(type, at, button.mapToGlobal(at), which, held, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    }
    void Enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &event);
    }
    void Leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button, &event);
    }

    // Four opaque colours, all different, so a pixel tells which face is showing.
    static constexpr QRgb kUp = 0xffff0000, kOver = 0xff00ff00, kDown = 0xff0000ff,
                          kDis = 0xff808080;
};

// The strip format written out independently: frame k's colour bytes are those of frame k - 1
// XORed with slice k's; every frame has slice 0's alpha.
QImage ExpectedFrame(const QImage& strip, int k, int h) {
    // Converting first lets the same arithmetic serve palette, grey and 16-bit strips.
    const QImage s = strip.convertToFormat(QImage::Format_ARGB32);
    QImage frame(s.width(), h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < s.width(); ++x) {
            int r = 0, g = 0, b = 0;
            // XORing slices 0 to k in one go equals building each frame from the one before. With
            // red bytes 0x10, 0x01 and 0x11 in three slices, the frames get 0x10, then 0x11, then
            // 0x00.
            for (int slice = 0; slice <= k; ++slice) {
                const QRgb p = s.pixel(x, slice * h + y);
                r ^= qRed(p), g ^= qGreen(p), b ^= qBlue(p);
            }
            frame.setPixel(x, y, qRgba(r, g, b, qAlpha(s.pixel(x, y))));
        }
    }
    return frame;
}

// The strip is 3 * 47 = 141 rows tall, so each format must give three frames of 200x47.
TEST_F(TImgBtnTest, ThreeFrameStripComposesByXorWithTheAlphaOfSliceZero) {
    struct Case {
        const char* what;
        QImage::Format format;
    } cases[] = {
        {"8-bit RGBA", QImage::Format_ARGB32},  {"8-bit RGB", QImage::Format_RGB32},
        {"palette", QImage::Format_Indexed8},   {"grey", QImage::Format_Grayscale8},
        {"16-bit RGBA", QImage::Format_RGBA64},
    };
    button.SetFramesCount(3);
    for (const Case& c : cases) {
        // Through a PNG file's bytes, as the pack delivers faces.
        QImage strip;
        // The expected frames are computed from this reloaded strip and not from the pattern, so
        // whatever pixel format the PNG decoder picks, both sides start from the same pixels.
        strip.loadFromData(PngBytes(Pattern(200, 141, 7, c.format)), "PNG");
        button.SetUpPict(strip);
        const auto& frames = button.Frames(TImgBtn::bsUp);
        // Fatal on purpose: the loop below indexes three frames.
        ASSERT_EQ(frames.size(), 3u) << c.what;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(frames[k].size(), QSize(200, 47)) << c.what;
            EXPECT_EQ(frames[k].convertToFormat(QImage::Format_ARGB32), ExpectedFrame(strip, k, 47))
                << c.what << " frame " << k;
            // A strip without an alpha channel must not gain one in its frames, and one that has
            // it must not lose it.
            EXPECT_EQ(frames[k].hasAlphaChannel(), strip.hasAlphaChannel()) << c.what;
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(TImgBtnTest, StripWithZeroLaterSlicesRepeatsFrameZero) {
    QImage strip = Pattern(200, 141, 3);
    // Black slices leave the colours alone, since XOR with 0 changes nothing. Their alpha of 77
    // differs from the usual opaque value so that it would show up if a frame took alpha from its
    // own slice.
    for (int y = 47; y < 141; ++y)
        for (int x = 0; x < 200; ++x) strip.setPixel(x, y, qRgba(0, 0, 0, 77));
    button.SetFramesCount(3);
    button.SetOverPict(strip);
    const auto& frames = button.Frames(TImgBtn::bsOver);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[2], frames[0]);
    // Compared with a plain copy of the top 47 rows: frame 0 is slice 0 unchanged, in the same
    // format.
    EXPECT_EQ(frames[0], strip.copy(0, 0, 200, 47));
}

// Three frames of 47 rows need 141, but the strip has 94. The caption lists both sizes, and a
// refused strip leaves the face without frames rather than with the two that would fit.
TEST_F(TImgBtnTest, StripOfTheWrongHeightShowsTheSizeMessageOnce) {
    button.SetFramesCount(3);
    button.SetUpPict(Pattern(200, 94, 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("Wymiarowości się nie zgadzają w \"StartBtn\"."));
    EXPECT_EQ(messages[0].caption, "200x94; 200x141");
    EXPECT_TRUE(button.Frames(TImgBtn::bsUp).empty());
}

// The rule the table spells out: a PNG of the button's own size is a still face, one of width 200
// and height count * 47 is a strip, and other non-empty PNGs bring a message. Images flagged as
// not PNG are neither split nor reported, even at strip size.
TEST_F(TImgBtnTest, WhichFacesGetFramesOrAMessage) {
    struct Case {
        const char* what;
        std::uint32_t framesCount;
        QImage image;
        // Passed on as the setter's second argument; the image itself is built in memory either
        // way.
        bool isPng;
        size_t frames;
        const char* caption;  // nullptr: no message
    } cases[] = {
        {"still face, one frame", 1, Solid(kUp), true, 0, nullptr},
        {"still face, three frames", 3, Solid(kUp), true, 0, nullptr},
        {"one frame, other size", 1, Solid(kUp, 200, 94), true, 0, "200x94; 200x47"},
        {"wrong width", 3, Solid(kUp, 199, 141), true, 0, "199x141; 200x141"},
        {"not a PNG, other size", 3, Solid(kUp, 10, 10), false, 0, nullptr},
        {"not a PNG, strip size", 3, Solid(kUp, 200, 141), false, 0, nullptr},
        {"empty face", 3, QImage(), true, 0, nullptr},
        {"two-frame strip", 2, Solid(kUp, 200, 94), true, 2, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared before the count is set, so a message caused by either of the two calls below is
        // charged to this case.
        messages.clear();
        button.SetFramesCount(c.framesCount);
        button.SetDownPict(c.image, c.isPng);
        EXPECT_EQ(button.Frames(TImgBtn::bsDown).size(), c.frames) << c.what;
        // Fatal because the caption check reads messages[0].
        ASSERT_EQ(messages.size(), c.caption ? 1u : 0u) << c.what;
        if (c.caption) {
            EXPECT_EQ(messages[0].caption, c.caption) << c.what;
        }
    }
}

TEST_F(TImgBtnTest, HugeFramesCountDoesNotWrapToASmallStrip) {
    // In 32 bits, 2741468487 * 47 wraps around to 9.
    button.SetFramesCount(2741468487u);
    // Nine rows is just the height a wrapped product would ask for, so 32-bit arithmetic would
    // take this picture for a valid strip. The caption below must hold the full product,
    // 128849018889.
    button.SetUpPict(Solid(kUp, 200, 9));
    EXPECT_TRUE(button.Frames(TImgBtn::bsUp).empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "200x9; 200x128849018889");
}

// OnChange() is told which picture changed and accepts only the button's own; the first half
// passes one that belongs to nobody.
TEST_F(TImgBtnTest, ChangeFromAnotherObjectIsAnInvalidPicture) {
    TPicture stranger;
    try {
        button.OnChange(&stranger);
        // Without this the test would pass silently if nothing were thrown.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid picture!");
    }
    // A face changed directly (not through its setter) rebuilds its own list.
    button.SetFramesCount(2);
    // Goes through the picture object itself, so only its change notification can tell the button.
    // The list is there without a tick: 94 rows are two frames of 47.
    button.DisPict()->Assign(Solid(kDis, 200, 94));
    EXPECT_EQ(button.Frames(TImgBtn::bsDisabled).size(), 2u);
}

TEST_F(TImgBtnTest, StateTableForMouseAndEnableEvents) {
    StillFaces();
    // A tick brings the up face into Picture(), which gives the later checks a known start.
    button.OnTimer();
    EXPECT_EQ(button.State(), TImgBtn::bsUp);
    EXPECT_EQ(Shown(), kUp);

    // From here on the new face is expected straight after each event, without waiting for a tick.
    Enter();
    EXPECT_EQ(button.State(), TImgBtn::bsOver);
    EXPECT_EQ(Shown(), kOver);
    Leave();
    EXPECT_EQ(button.State(), TImgBtn::bsUp);
    EXPECT_EQ(Shown(), kUp);

    Enter();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(button.State(), TImgBtn::bsDown);
    EXPECT_EQ(Shown(), kDown);
    EXPECT_TRUE(button.Pressed());
    // Dragged out and back in with the button held: nothing changes.
    Leave();
    Enter();
    EXPECT_EQ(button.State(), TImgBtn::bsDown);
    EXPECT_EQ(Shown(), kDown);
    // Release over the button still goes to the normal face.
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(button.State(), TImgBtn::bsUp);
    EXPECT_EQ(Shown(), kUp);
    EXPECT_FALSE(button.Pressed());

    // Right button: down changes nothing, up only clears the pressed flag.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    // The left button is still down at this point, so this checks that a second button does not
    // disturb the press under way.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(Shown(), kDown);
    EXPECT_TRUE(button.Pressed());
    // State and pressed flag part ways here: the down face stays, yet the flag is cleared. That is
    // why the Enter() below can move the button to the over face, which it could not do while
    // pressed.
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(Shown(), kDown);
    EXPECT_EQ(button.State(), TImgBtn::bsDown);
    EXPECT_FALSE(button.Pressed());
    Enter();  // no longer pressed: hover shows again
    EXPECT_EQ(Shown(), kOver);

    // Disabling wins over the hover state at once, and the events and the tick that follow must
    // not bring another face back.
    button.SetEnabled(false);
    EXPECT_EQ(button.State(), TImgBtn::bsDisabled);
    EXPECT_EQ(Shown(), kDis);
    EXPECT_FALSE(button.Enabled());
    Enter();
    Leave();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(button.State(), TImgBtn::bsDisabled);
    EXPECT_EQ(Shown(), kDis);
    button.OnTimer();
    EXPECT_EQ(Shown(), kDis);

    // Enabling leads to the up face, whatever state the button was in before it was disabled.
    button.SetEnabled(true);
    EXPECT_EQ(button.State(), TImgBtn::bsUp);
    EXPECT_EQ(Shown(), kUp);
    EXPECT_TRUE(button.Enabled());
}

// Counts clicked signals. Each sequence that must not click is followed by a check that the count
// is still 1.
TEST_F(TImgBtnTest, ClickIsALeftPressAndReleaseOverTheEnabledButton) {
    StillFaces();
    int clicks = 0;
    QObject::connect(&button, &TImgBtn::clicked, [&clicks] { ++clicks; });
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    // x = 300 lies beyond the 200-pixel width, so the release ends the press without a click.
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {300, 5});  // released elsewhere
    EXPECT_EQ(clicks, 1);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);  // no press before it
    EXPECT_EQ(clicks, 1);
    // The same press and release that clicked at the start must now do nothing.
    button.SetEnabled(false);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(TImgBtnTest, TicksStepOneSharedFrameIndexThroughReadyFrames) {
    // Different seeds make the up and over frames differ, so the checks can tell which list a
    // shown frame came from.
    QImage upStrip = Pattern(200, 141, 1), overStrip = Pattern(200, 141, 2);
    button.SetUpPict(upStrip);  // FramesCount still 1: a message, no frames
    button.SetOverPict(overStrip);
    // Drops the complaints about 200x141 against a single frame; the final check then covers
    // everything after this point.
    messages.clear();
    // Changing the count only marks the lists as out of date. They stay empty until a tick builds
    // them.
    button.SetFramesCount(3);
    EXPECT_FALSE(button.FramesReady());
    EXPECT_TRUE(button.Frames(TImgBtn::bsUp).empty());

    button.OnTimer();  // the first tick after the change builds every list
    EXPECT_TRUE(button.FramesReady());
    ASSERT_EQ(button.Frames(TImgBtn::bsUp).size(), 3u);
    EXPECT_EQ(button.Picture()->Graphic(), button.Frames(TImgBtn::bsUp)[0]);
    // A tick shows the frame at the index and then advances it, so after frame 0 is shown the
    // index already reads 1.
    EXPECT_EQ(button.FrameIndex(), 1u);
    button.OnTimer();
    EXPECT_EQ(button.Picture()->Graphic(), button.Frames(TImgBtn::bsUp)[1]);
    // A state entered mid-cycle starts at the frame the shared index names.
    Enter();
    // The index is 2 after two ticks. Entering shows that frame without advancing, so the next
    // tick shows frame 2 again and only then wraps the index to 0.
    EXPECT_EQ(button.Picture()->Graphic(), button.Frames(TImgBtn::bsOver)[2]);
    button.OnTimer();
    EXPECT_EQ(button.FrameIndex(), 0u);
    button.OnTimer();
    EXPECT_EQ(button.Picture()->Graphic(), button.Frames(TImgBtn::bsOver)[0]);

    // SetEnabled shows the face itself, not a frame.
    button.SetEnabled(true);
    EXPECT_EQ(button.Picture()->Graphic().size(), QSize(200, 141));

    // 0 means 1: the index restarts and the lists stay as they are.
    button.SetFramesCount(0);
    // With a count of 1 each tick wraps the index straight back to 0, so the picture stays on
    // frame 0 although the old three-frame lists are kept.
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.FrameIndex(), 0u);
    EXPECT_TRUE(button.FramesReady());
    EXPECT_EQ(button.Frames(TImgBtn::bsUp).size(), 3u);
    button.OnTimer();
    button.OnTimer();
    EXPECT_EQ(button.FrameIndex(), 0u);
    EXPECT_EQ(button.Picture()->Graphic(), button.Frames(TImgBtn::bsUp)[0]);
    EXPECT_TRUE(messages.empty());
}

// A still face has no frame list, so a tick falls back to the face itself and must not move the
// index.
TEST_F(TImgBtnTest, StillFacesKeepTheIndexAtZeroAndReShowTheFace) {
    StillFaces();
    for (int i = 0; i < 3; ++i) {
        button.OnTimer();
        EXPECT_EQ(button.FrameIndex(), 0u);
        EXPECT_EQ(Shown(), kUp);
    }
    for (auto state : {TImgBtn::bsDisabled, TImgBtn::bsDown, TImgBtn::bsOver, TImgBtn::bsUp})
        EXPECT_TRUE(button.Frames(state).empty());
}

TEST_F(TImgBtnTest, EmptyFaceShowsAnEmptyPicture) {
    button.SetUpPict(Solid(kUp));
    button.OnTimer();
    // Makes sure something was showing, so that the empty picture below can only come from
    // entering the over state.
    ASSERT_FALSE(button.Picture()->Empty());
    Enter();  // OverPict was never given
    EXPECT_EQ(button.State(), TImgBtn::bsOver);
    EXPECT_TRUE(button.Picture()->Empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(TImgBtnTest, DisabledButtonAnimatesItsDisabledFrames) {
    button.SetFramesCount(2);
    const QImage strip = Pattern(200, 94, 5);
    button.SetDisPict(strip);
    button.SetEnabled(false);
    // The first tick shows frame 0 and the second frame 1, so two are needed to prove that the
    // animation advances while disabled.
    button.OnTimer();
    button.OnTimer();
    EXPECT_EQ(button.Picture()->Graphic(), button.Frames(TImgBtn::bsDisabled)[1]);
}

TEST_F(TImgBtnTest, TimerRunsAtTheIntervalAndAutoSizeFollowsThePicture) {
    EXPECT_TRUE(button.Timer()->isActive());
    EXPECT_EQ(button.Timer()->interval(), 1000);
    button.SetInterval(30);
    EXPECT_EQ(button.Interval(), 30u);
    EXPECT_EQ(button.Timer()->interval(), 30);
    // Zero has to stop the timer: a QTimer left running with interval 0 would fire on every pass
    // of the event loop.
    button.SetInterval(0);
    EXPECT_FALSE(button.Timer()->isActive());

    button.SetAutoSize(true);
    button.Picture()->Assign(Solid(kUp, 150, 47));
    EXPECT_EQ(button.size(), QSize(150, 47));
    // The picture reaches the screen as it is.
    button.Picture()->Assign(Solid(kOver, 28, 28));
    // Renders the widget and reads its centre pixel. The picture is smaller than the earlier one,
    // so this also shows that AutoSize shrinks the button.
    const QImage shot = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shot.size(), QSize(28, 28));
    EXPECT_EQ(shot.pixel(14, 14), kOver);
}

// The window's start buttons: AutoSize on, 64-frame strips as their enabled faces and a still
// disabled face. They must stay one frame tall through every state change and face assignment.
TEST_F(TImgBtnTest, AutoSizeKeepsOneFrameWhenAWholeStripIsShown) {
    // A button of its own, so it needs its own hook; it reports into the fixture's list.
    TImgBtn start;
    start.SetMessageHook([this](const QString& t, const QString& c) {
        messages.push_back({t, c});
    });
    // The size must be set before AutoSize and the faces, because it defines the 200x47 frame
    // against which strips are measured.
    start.resize(200, 47);
    start.SetFramesCount(64);
    start.SetAutoSize(true);
    EXPECT_EQ(start.size(), QSize(200, 47));  // no picture yet: the form's size stays
    // 47 * 64 = 3008 rows. A button that followed this picture would become 3008 pixels tall.
    const QImage strip = Solid(kUp, 200, 47 * 64);
    for (int round = 0; round < 2; ++round) {  // the second round is a language switch
        start.SetDisPict(Solid(kDis));
        start.Picture()->Assign(*start.DisPict());
        start.SetUpPict(strip);
        start.SetDownPict(strip);
        start.SetOverPict(strip);
        EXPECT_EQ(start.size(), QSize(200, 47));
        start.SetEnabled(true);  // shows the whole strip until the next tick
        EXPECT_EQ(start.size(), QSize(200, 47));
        start.OnTimer();
        EXPECT_EQ(start.size(), QSize(200, 47));
        EXPECT_EQ(start.Frames(TImgBtn::bsUp).size(), 64u);
        start.SetEnabled(false);
        EXPECT_EQ(start.size(), QSize(200, 47));
    }
    EXPECT_TRUE(messages.empty());
    // Any other picture is followed as before.
    start.Picture()->Assign(Solid(kUp, 120, 30));
    EXPECT_EQ(start.size(), QSize(120, 30));
}

}  // namespace
}  // namespace valdmoor
