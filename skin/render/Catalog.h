#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "Paint.h"

// Every picture of the default skin with its pack id, rendered in pack order.

namespace valdmoor::skin {

struct SkinPicture {
    int id = 0;
    QString caption;  // what the picture is, for the contact sheet
    int frames = 1;   // slices of a frame strip; 1 for a still picture
    QImage image;
};

std::vector<SkinPicture> RenderSkin(const SkinFonts& fonts, const QString& crestSvg);

// The file a picture is written to inside the output folder.
QString PictureFileName(int id);

}  // namespace valdmoor::skin
