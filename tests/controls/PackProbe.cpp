// Loads the image pack embedded in its own executable and checks the picture of id -1:
// exit 0 when it is the probe picture, 3 when it is not. A missing or damaged pack ends the
// process from inside TPngPack (exit 1, no output).

#include <QImage>

#include "ProbePattern.h"
#include "controls/TPngPack.h"

int main() {
    valdmoor::TPngPack pack(1);
    QImage image;
    pack.GetImage(-1, image);
    return image.convertToFormat(QImage::Format_ARGB32) == valdmoor::ProbePattern() ? 0 : 3;
}
