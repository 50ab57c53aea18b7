#include "tools/update/ProgressLine.h"

#include <algorithm>

namespace valdmoor {

namespace {

constexpr int kMinBar = 4;
constexpr int kMaxBar = 30;

// Fraction of position in max, clamped to [0, 1]; an unset or zero maximum reads as empty.
double Fraction(std::int64_t position, std::int64_t max) {
    if (max <= 0 || position <= 0) return 0.0;
    if (position >= max) return 1.0;
    return static_cast<double>(position) / static_cast<double>(max);
}

QString Bar(double fraction, int width) {
    const int filled = static_cast<int>(fraction * width);
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
           QString(width - filled, QLatin1Char('.')) + QLatin1Char(']');
}

QString Percent(double fraction) {
    return QStringLiteral("%1%").arg(static_cast<int>(fraction * 100), 3);
}

}  // namespace

QString ProgressLine(const ProgressState& state, int columns) {
    QString texts;
    if (state.downloadVisible && !state.downloadText.isEmpty()) texts += "  " + state.downloadText;
    if (state.speedVisible && !state.speedText.isEmpty()) texts += "  " + state.speedText;

    const double file = Fraction(state.filePosition, state.fileMax);
    const double total = Fraction(state.totalPosition, state.totalMax);
    // "file [..] 100%  total [..] 100%": 27 characters besides the insides of the two bars.
    const int room = columns - 1 - 27 - static_cast<int>(texts.size());
    const int barWidth = std::clamp(room / 2, kMinBar, kMaxBar);

    QString line = QStringLiteral("file ") + Bar(file, barWidth) + QLatin1Char(' ') +
                   Percent(file) + QStringLiteral("  total ") + Bar(total, barWidth) +
                   QLatin1Char(' ') + Percent(total) + texts;
    // Texts that leave no room even for the narrowest bars are cut.
    line.truncate(std::max(columns - 1, 0));
    return line;
}

}  // namespace valdmoor
