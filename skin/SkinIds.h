#pragma once

// Image identifiers of the default skin's image pack. The launcher takes every picture of its
// form from this one pack: -1 and 50-58 / 150-158 are the ids the window asks for by number,
// everything else sits in blocks of ten from 1000 on, one block per control.
//
// Header only, no dependencies, so the launcher and the tests can include it without the
// rendering tool.

namespace valdmoor::skin {

inline constexpr int kBackground = -1;

// The colour of the night sky at the top of the news panel's place in the background (0xRRGGBB):
// what the panel shows until its page has painted.
inline constexpr unsigned kNewsPanelRgb = 0x121222;

// The three main buttons; add the language offset (0 English, 100 Arabic).
inline constexpr int kFullCheckDisabled = 50;
inline constexpr int kFullCheckUp = 51;  // also the pressed face
inline constexpr int kFullCheckOver = 52;
inline constexpr int kStart2Disabled = 53;
inline constexpr int kStartDisabled = 54;
inline constexpr int kStart2Up = 55;  // also the pressed face
inline constexpr int kStartUp = 56;   // also the pressed face
inline constexpr int kStart2Over = 57;
inline constexpr int kStartOver = 58;
inline constexpr int kSecondLanguageOffset = 100;

// The enabled faces of StartBtn and StartBtn2 are frame strips of this many frames
// (200 x 47 * kStartFrames); their disabled faces are still. Both start buttons must have
// FramesCount = kStartFrames. FullCheckBtn and all other buttons are still: FramesCount 1.
inline constexpr int kStartFrames = 64;

// Per-button blocks: block + one of the face offsets below.
inline constexpr int kFacePicture = 0;  // the picture stored in the form (the normal face)
inline constexpr int kFaceUp = 1;
inline constexpr int kFaceOver = 2;
inline constexpr int kFaceDown = 3;
inline constexpr int kFaceDisabled = 4;

inline constexpr int kCloseBtn = 1000;
inline constexpr int kMinBtn = 1010;
inline constexpr int kWebsiteBtn = 1020;
inline constexpr int kAccountBtn = 1030;
inline constexpr int kDiscordBtn = 1040;
inline constexpr int kShopBtn = 1050;
inline constexpr int kForumBtn = 1060;
inline constexpr int kFbBtn = 1070;
inline constexpr int kEngBtn = 1080;
inline constexpr int kSecondLangBtn = 1090;

// Progress bar pictures.
inline constexpr int kFileProgressBackground = 1100;   // 661 x 18, no alpha
inline constexpr int kFileProgressBar = 1101;          // 661 x 18, no alpha
inline constexpr int kFileProgressPeak = 1102;         // 15 x 18, alpha
inline constexpr int kTotalProgressBackground = 1110;  // 428 x 8, no alpha
inline constexpr int kTotalProgressBar = 1111;         // 428 x 8, no alpha

}  // namespace valdmoor::skin
