#pragma once

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QString>

// Drawing helpers shared by every picture of the skin. All canvases are premultiplied ARGB;
// Finish turns one into what goes into the pack. Everything is deterministic: noise comes from
// a hash of the pixel position and a seed, never from a random source.

namespace valdmoor::skin {

// The families of the fonts the tool loaded from files, so every build draws with the same
// outlines whatever else the machine has installed.
struct SkinFonts {
    QString ui;       // Latin interface labels (sans)
    QString display;  // headings and main buttons (serif)
    QString arabic;   // Arabic labels
    QString naskh;    // Arabic single letters at tiny sizes, where Kufi's square forms blur

    QFont Ui(qreal pixels, int weight = QFont::DemiBold) const;
    QFont Display(qreal pixels, qreal letterSpacing = 0) const;
    QFont Arabic(qreal pixels) const;
    QFont Naskh(qreal pixels) const;
};

QImage NewCanvas(int width, int height);

// Adds luminance noise of +-amplitude to the colour of every pixel inside the image.
void AddGrain(QImage& image, int amplitude, quint32 seed);

// Blurs a premultiplied image in place (three box passes approximate a Gaussian).
void Blur(QImage& image, int radius);

// Converts to the pack's format: 8-bit RGBA when `alpha`, else opaque RGB. Pure white is moved
// one step down: the launcher's control window uses white as its transparent colour key, and a
// white pixel would punch a hole through it.
QImage Finish(const QImage& canvas, bool alpha);

// The outline of shaped text (ligatures, Arabic joining, right-to-left order), with its
// baseline at y = 0 and its pen start at x = 0.
QPainterPath TextPath(const QString& text, const QFont& font,
                      Qt::LayoutDirection direction = Qt::LeftToRight);

// The path moved so that it is centred in `box`: horizontally by its ink, vertically by the
// font's capital height for Latin text and by its ink for other scripts.
QPainterPath CentredText(const QString& text, const QFont& font, const QRectF& box,
                         Qt::LayoutDirection direction = Qt::LeftToRight);

// A deterministic value in [0, 1) for a pixel and a seed.
double Hash01(int x, int y, quint32 seed);

}  // namespace valdmoor::skin
