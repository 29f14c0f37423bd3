// Whether a screenshot shows an image at its own size: prints "shown at X,Y"
// for the first place where every pixel of IMAGE appears in SCREENSHOT
// (alpha aside), else "not shown", and exits 0 either way (2 for files that
// do not load).
//
//   sdk_image_shown SCREENSHOT IMAGE
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: sdk_image_shown SCREENSHOT IMAGE\n", stderr);
        return 2;
    }
    const QImage shot = QImage(argv[1]).convertToFormat(QImage::Format_RGB32);
    const QImage image = QImage(argv[2]).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull() || image.isNull()) {
        std::fputs("sdk_image_shown: a file does not load\n", stderr);
        return 2;
    }
    const auto same = [&](int x, int y) {
        for (int row = 0; row < image.height(); ++row) {
            const auto* a = reinterpret_cast<const QRgb*>(shot.constScanLine(y + row)) + x;
            const auto* b = reinterpret_cast<const QRgb*>(image.constScanLine(row));
            for (int column = 0; column < image.width(); ++column) {
                if (qRgb(qRed(a[column]), qGreen(a[column]), qBlue(a[column])) !=
                    qRgb(qRed(b[column]), qGreen(b[column]), qBlue(b[column])))
                    return false;
            }
        }
        return true;
    };
    for (int y = 0; y + image.height() <= shot.height(); ++y) {
        for (int x = 0; x + image.width() <= shot.width(); ++x) {
            if (same(x, y)) {
                std::printf("shown at %d,%d\n", x, y);
                return 0;
            }
        }
    }
    std::puts("not shown");
    return 0;
}
