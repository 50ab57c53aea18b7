// What the window pays for its artwork: loading the image pack (descramble + SHA-1 + table),
// decoding the background, one animation tick of a start button and one progress update.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_controls

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "controls/TPngPack.h"
#include "platform/PngPackLayout.h"

namespace {

using namespace valdmoor;

// Red and green follow from the position, blue varies randomly from 100 to 107 and alpha falls
// from 255 to 192 over every 64 rows. The picture is thus partly transparent and neither flat nor
// pure noise. The same seed gives the same picture.
QImage Noise(int w, int h, quint32 seed) {
    QImage image(w, h, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgba(x ^ y, (x * y) >> 4, random.bounded(8) + 100, 255 - (y & 63)));
    return image;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A pack shaped like the launcher's: the 1092 x 704 background and 18 button faces.
const QByteArray& LauncherSizedPack() {
    // Built on the first call and kept, so both pack benchmarks share one copy and its cost stays
    // outside their timed loops.
    static const QByteArray pack = [] {
        std::vector<std::pair<std::int32_t, QByteArray>> images{{-1, Png(Noise(1092, 704, 1))}};
        // Nine ids, 50 to 58, each with a partner 100 higher, make the 18 faces. A face is 47 * 24
        // = 1128 pixels high, matching the 24 frames StartButtonTick sets.
        for (int id = 50; id <= 58; ++id) {
            images.emplace_back(id, Png(Noise(200, 47 * 24, quint32(id))));
            images.emplace_back(id + 100, Png(Noise(200, 47 * 24, quint32(id + 100))));
        }
        return SealPngPack(PngPackPayload(images));
    }();
    return pack;
}

void PackLoad(benchmark::State& state) {
    const QByteArray& stored = LauncherSizedPack();
    TPngPack pack;
    for (auto _ : state) pack.LoadFromBytes(stored);
    state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(PackLoad)->Unit(benchmark::kMillisecond);

void BackgroundDecode(benchmark::State& state) {
    TPngPack pack;
    // Loading happens once, outside the loop; the id -1 requested below is the background's entry
    // in the pack.
    pack.LoadFromBytes(LauncherSizedPack());
    QImage image;
    for (auto _ : state) pack.GetImage(-1, image);
}
BENCHMARK(BackgroundDecode)->Unit(benchmark::kMillisecond);

void StartButtonTick(benchmark::State& state) {
    TImgBtn button;
    button.resize(200, 47);
    button.SetFramesCount(24);
    button.SetUpPict(Noise(200, 47 * 24, 7));
    // One tick before the loop keeps any work done just on the first tick out of the figures.
    button.OnTimer();
    for (auto _ : state) button.OnTimer();
}
BENCHMARK(StartButtonTick)->Unit(benchmark::kMicrosecond);

void ProgressUpdate(benchmark::State& state) {
    TALProgressBar bar;
    bar.SetBackground(Noise(661, 18, 2));
    bar.SetBar(Noise(661, 18, 3));
    bar.SetPeak(Noise(15, 18, 4));
    std::int64_t position = 0;
    // Runs through 1 to 99, then 0, and so on, so no update repeats the position before it.
    for (auto _ : state) bar.SetPosition(++position % 100);
}
BENCHMARK(ProgressUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin while it is constructed, so this has to come first.
    // It also replaces any value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication before they are created, which is why the benchmarks are started
    // by hand here instead of through BENCHMARK_MAIN.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
