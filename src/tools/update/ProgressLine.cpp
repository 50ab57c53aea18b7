/*
 * Lays out the state of a run as one line of figures, a bar and a percentage, fitted to the
 * terminal. The phase picks the figures; those of lowest priority are dropped until the rest leave
 * room for the shortest bar, which then grows into the remaining columns. Each figure is padded
 * while it is formatted, so the layout has only text lengths to measure. Nothing is kept between
 * calls.
 */
#include "tools/update/ProgressLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace valdmoor {

namespace {

constexpr int kMinBar = 10;  // "[" + 8 + "]": below that a bar says nothing

struct Unit {
    double size;
    const char* name;
};
// Largest first, since UnitFor takes the first unit that fits. The last entry also serves zero and
// negative counts, which match none.
constexpr std::array<Unit, 4> kUnits{{{1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}, {1, "B"}}};

const Unit& UnitFor(std::int64_t bytes) {
    for (const Unit& unit : kUnits)
        if (static_cast<double>(bytes) >= unit.size) return unit;
    return kUnits.back();
}

QString InUnit(std::int64_t bytes, const Unit& unit) {
    if (unit.size == 1) return QString::number(bytes);
    return QString::number(static_cast<double>(bytes) / unit.size, 'f', 1);
}

// One figure of the line. Lower priorities are left out first when the line is too narrow.
struct Piece {
    QString text;
    int priority;
};

// An unknown max gives 0 instead of a division by zero, and a position past max counts as full, so
// that Bar cannot be asked for more marks than fit.
double Fraction(std::int64_t position, std::int64_t max) {
    if (max <= 0 || position <= 0) return 0.0;
    return std::min(1.0, static_cast<double>(position) / static_cast<double>(max));
}

QString Bar(double fraction, int width) {
    const int inside = width - 2;
    // Rounded down: a width of 12 at 0.55 has 10 places inside, and 5.5 becomes 5 marks.
    const int filled = static_cast<int>(fraction * inside);
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
           QString(inside - filled, QLatin1Char('.')) + QLatin1Char(']');
}

QString Percent(std::int64_t position, std::int64_t max) {
    // Four characters, like "  7%" and "100%", so the bar keeps its length once max is known.
    if (max <= 0) return QStringLiteral(" --%");
    return QStringLiteral("%1%").arg(static_cast<int>(Fraction(position, max) * 100), 3);
}

// "position/max" with both sides as wide as max's, so the figure keeps its width.
QString CountOf(std::int64_t position, std::int64_t max) {
    const QString total = QString::number(max);
    return QStringLiteral("%1/%2").arg(position, static_cast<int>(total.size())).arg(total);
}

QString BytesOf(std::int64_t position, std::int64_t max) {
    if (max <= 0) return ByteFigure(position).rightJustified(8);
    const Unit& unit = UnitFor(max);
    const QString total = InUnit(max, unit);
    // The position is capped at max and shown in max's unit, so it cannot outgrow its padding: 2.5
    // MB of 120 MB reads "  2.5/120.0 MB".
    return InUnit(std::min(position, max), unit).rightJustified(total.size()) + QLatin1Char('/') +
           total + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString Speed(std::optional<double> bytesPerSecond) {
    if (!bytesPerSecond) return QStringLiteral("--").rightJustified(8) + QStringLiteral("/s");
    return ByteFigure(std::llround(std::max(0.0, *bytesPerSecond))).rightJustified(8) +
           QStringLiteral("/s");
}

std::vector<Piece> Pieces(const ProgressState& s) {
    switch (s.phase) {
        case ProgressPhase::List:
            return {{QStringLiteral("list"), 9},
                    {BytesOf(s.position, s.max), 5},
                    {Speed(s.bytesPerSecond), 3}};
        case ProgressPhase::Check:
            return {{QStringLiteral("check"), 9},
                    {CountOf(s.position, s.max) + QStringLiteral(" files"), 5}};
        case ProgressPhase::Fetch:
            break;
    }
    // As the terminal narrows, the output size goes first, then the time left, the speed and the
    // bytes; the file count stays.
    return {{CountOf(s.filesDone, s.filesTotal) + QStringLiteral(" files"), 8},
            {BytesOf(s.position, s.max), 6},
            {QStringLiteral("out ") + ByteFigure(s.outputBytes).rightJustified(8), 2},
            {Speed(s.bytesPerSecond), 4},
            {DurationFigure(s.secondsLeft).rightJustified(8) + QStringLiteral(" left"), 3}};
}

// Two spaces are counted for each piece although the first has none before it: the spare two are
// those before the bar.
int WidthOf(const std::vector<Piece>& pieces) {
    int width = 0;
    for (const Piece& piece : pieces) width += static_cast<int>(piece.text.size()) + 2;
    return width;
}

}  // namespace

QString ByteFigure(std::int64_t bytes) {
    const Unit& unit = UnitFor(bytes);
    return InUnit(bytes, unit) + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString DurationFigure(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return QStringLiteral("--:--");
    // Capped before the cast, so a huge estimate cannot overflow, and rounded to the nearest
    // second: 59.6 becomes "01:00", and the longest figure is "99:59:59".
    const auto total = static_cast<std::int64_t>(std::min(*seconds, 359999.0) + 0.5);
    const auto two = [](std::int64_t n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    const QString minutes = two(total / 60 % 60) + QLatin1Char(':') + two(total % 60);
    return total >= 3600 ? QString::number(total / 3600) + QLatin1Char(':') + minutes : minutes;
}

QString ProgressLine(const ProgressState& state, int columns) {
    const int width = std::max(columns - 1, 0);
    std::vector<Piece> pieces = Pieces(state);
    const QString percent = Percent(state.position, state.max);
    // The bar and the percentage, then each figure with two spaces before it.
    const int fixed = static_cast<int>(percent.size()) + 1;
    // For "check" and " 12/345 files" WidthOf gives 7 + 15 = 22; with 10 for the bar and 5 for the
    // percentage, both figures stay from a width of 37, which is 38 columns.
    while (pieces.size() > 1 && WidthOf(pieces) - 2 + 2 + kMinBar + fixed > width) {
        const auto least = std::min_element(
            pieces.begin(), pieces.end(), [](auto& a, auto& b) { return a.priority < b.priority; });
        pieces.erase(least);
    }
    QString line;
    for (const Piece& piece : pieces) {
        if (!line.isEmpty()) line += QStringLiteral("  ");
        line += piece.text;
    }
    // With only the first figure left this can still be under kMinBar, even negative; bar and
    // percentage are then left out together.
    const int barWidth = width - static_cast<int>(line.size()) - 2 - fixed;
    if (barWidth >= kMinBar) {
        line += QStringLiteral("  ") + Bar(Fraction(state.position, state.max), barWidth) +
                QLatin1Char(' ') + percent;
    }
    // What is left of a terminal too narrow even for the first figure is cut.
    return line.leftJustified(width, QLatin1Char(' '), true);
}

}  // namespace valdmoor
