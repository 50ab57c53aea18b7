#pragma once
// Small fixtures for the pack tests: PNG bytes of a picture, pictures with distinct pixels, and
// a helper that runs one of our programs and collects what it said.

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStringList>

namespace valdmoor {

inline QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every pixel different from its neighbours, alpha included when the format has it.
inline QImage Pattern(int w, int h, int seed, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7 + seed) & 255, (y * 13 + seed * 3) & 255,
                                       (x * y + seed * 5) & 255, ((x + y * 3 + seed) & 255) | 1));
    return image.convertToFormat(format);
}

struct RunResult {
    int exitCode = -1;
    QByteArray out, err;
};

inline RunResult RunProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

}  // namespace valdmoor
