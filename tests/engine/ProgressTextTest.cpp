#include "TransferFixture.h"

namespace valdmoor::test {
namespace {

TEST(ProgressText, ByteCountsSwitchToGigabytesAboveOneBillion) {
    struct Case {
        std::int64_t received, total;
        const char* text;
    };
    const Case cases[] = {
        {0, 5000000, "0 MB of 5 MB (0%)"},
        {2500000, 5000000, "2 MB of 5 MB (50%)"},  // %.0lf rounds half to even
        {1000000000, 1000000000, "1000 MB of 1000 MB (100%)"},
        {1000000001, 2000000000, "1.0 GB of 2.0 GB (50%)"},
        {1999, 3000, "0 MB of 0 MB (66%)"},  // the percentage truncates
        {0, 0, "0 MB of 0 MB (100%)"},       // nothing expected: no division by zero
        {10, 0, "0 MB of 0 MB (100%)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ByteCountText(c.received, c.total), QString::fromLatin1(c.text)) << c.received;
}

// The unit is picked first and the number rounded afterwards: 999.6 is below 1000, so it stays in
// B/s yet prints as 1000.
TEST(ProgressText, SpeedUnitIsChosenFromTheUnroundedValue) {
    struct Case {
        double speed;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B/s"},          {999.6, "1000 B/s"},   {1000, "1 KB/s"},
        {999999, "1000 KB/s"}, {1000000, "1.0 MB/s"}, {12345678, "12.3 MB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedText(c.speed), QString::fromLatin1(c.text)) << c.speed;
}

TEST(ProgressText, TimeLeftIsRoundedUpInSecondsMinutesOrHours) {
    struct Case {
        std::int64_t left;
        double speed;
        const char* text;
    };
    const Case cases[] = {
        {0, 1000, ""},  // nothing left
        {1000, 0, ""},  // no speed yet
        {1000, 1000, ", 1 s left"},
        {1001, 1000, ", 2 s left"},
        {59000, 1000, ", 59 s left"},
        {60000, 1000, ", 1 min left"},  // 60 s: a minute
        {61000, 1000, ", 2 min left"},
        {3600000, 1000, ", 1 h 0 min left"},
        {5430000, 1000, ", 1 h 31 min left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLeftText(c.left, c.speed), QString::fromLatin1(c.text)) << c.left;
}

using SpeedSample = TransferFixture;

// The speed comes with the time the rest of the stage takes at that speed.
TEST_F(SpeedSample, CarriesTheTimeLeftOfTheStage) {
    TransferProgress progress(display, 1000);
    progress.StartClock(0);
    progress.SetReceived(2000000);
    progress.SetTotal(12000000);
    progress.SampleSpeed(2000);  // 1 MB/s, 10 MB to go
    EXPECT_EQ(display.fields.speedText.Value(), QStringLiteral("1.0 MB/s, 10 s left"));
}

TEST_F(SpeedSample, IsTakenOnlyAfterMoreThanOneSecond) {
    TransferProgress progress(display, 1000);
    progress.StartClock(5000);
    progress.SetReceived(4000);
    display.fields.speedText = QStringLiteral("old");

    progress.SampleSpeed(6000);  // exactly one second: not yet
    EXPECT_EQ(display.fields.speedText.Value(), QStringLiteral("old"));
    EXPECT_EQ(progress.SampledAt(), 5000);

    progress.SampleSpeed(7000);  // two seconds, 4000 bytes
    EXPECT_EQ(display.fields.speedText.Value(), QStringLiteral("2 KB/s"));
    EXPECT_EQ(progress.SampledAt(), 7000);

    progress.SetReceived(5000);
    progress.SampleSpeed(8001);  // one second and a tick, 1000 bytes since the last sample
    EXPECT_EQ(display.fields.speedText.Value(), QStringLiteral("999 B/s"));
}

}  // namespace
}  // namespace valdmoor::test
