/*
 * Round-trips images of several formats, sizes and alpha kinds through ZKPng::Encode with each row
 * filter and compression level, decodes them with Qt's PNG reader and compares every pixel. A
 * second test checks that dots per metre survive encoding and that a null image gives empty bytes.
 * Noise supplies random pixels and FormLike flat areas, lines and text, so the filters meet both
 * kinds of rows.
 */
#include "inspector/session/zkpng.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <random>

namespace {

// Every pixel of A against B, both in the same format.
void ExpectSamePixels(const QImage& A, const QImage& B, const std::string& ACase)
{
    // An ASSERT here returns only from this helper; the calling loop goes on with the next case.
    ASSERT_EQ(A.size(), B.size()) << ACase;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y)) {
                ADD_FAILURE() << ACase << ": pixel (" << x << "," << y << ") " << std::hex << A.pixel(x, y) << " came back as "
                              << B.pixel(x, y);
                // Stops at the first differing pixel, so a bad case reports one failure instead of
                // one per pixel.
                return;
            }
}

QImage Noise(int AWidth, int AHeight, QImage::Format AFormat, unsigned ASeed)
{
    // Noise is drawn in ARGB32 so the random 32-bit values also fill alpha; converting to an
    // opaque or grey format then discards what that format cannot hold.
    QImage img(AWidth, AHeight, QImage::Format_ARGB32);
    // A fixed seed per case makes every run encode the same pixels.
    std::mt19937 random(ASeed);
    for (int y = 0; y < AHeight; ++y)
        for (int x = 0; x < AWidth; ++x)
            img.setPixel(x, y, random());
    return img.convertToFormat(AFormat);
}

// Something like a form: flat areas, lines and text, where the row filters and runs matter.
QImage FormLike()
{
    QImage img(301, 177, QImage::Format_RGB32);
    img.fill(qRgb(240, 240, 240));
    QPainter p(&img);
    p.fillRect(10, 10, 120, 24, Qt::white);
    p.drawRect(10, 10, 120, 24);
    for (int line = 0; line < 6; ++line)
        p.drawText(14, 60 + line * 18, QStringLiteral("Order %1 - the quick brown fox").arg(1000 + line));
    QLinearGradient g(0, 0, 300, 0);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::cyan);
    p.fillRect(150, 10, 140, 40, g);
    return img;
}

TEST(SessionPng, EncodedPicturesDecodeToTheSamePixels)
{
    // Formats a screenshot or a caller's bitmap may come in, odd sizes, alpha of every kind.
    const struct {
        const char* Name;
        QImage Image;
    } cases[] = {
        {"opaque form", FormLike()},
        {"opaque noise", Noise(67, 31, QImage::Format_RGB32, 1)},
        {"straight alpha", Noise(33, 17, QImage::Format_ARGB32, 2)},
        {"premultiplied alpha", Noise(33, 17, QImage::Format_ARGB32_Premultiplied, 3)},
        {"24-bit", Noise(19, 7, QImage::Format_RGB888, 4)},
        {"grey", Noise(19, 7, QImage::Format_Grayscale8, 5)},
        {"one pixel", Noise(1, 1, QImage::Format_ARGB32, 6)},
        {"one column", Noise(1, 40, QImage::Format_RGB32, 7)},
    };
    // Eight cases by four filters by three levels gives 96 encodes.
    const ZKPng::TFilter filters[] = {ZKPng::TFilter::None, ZKPng::TFilter::Sub, ZKPng::TFilter::Up, ZKPng::TFilter::Paeth};
    for (const auto& c : cases)
        for (ZKPng::TFilter filter : filters)
            for (int level : {0, 1, 9}) {
                const std::string what = std::string(c.Name) + ", filter " + std::to_string(int(filter)) + ", level " + std::to_string(level);
                const QByteArray png = ZKPng::Encode(c.Image, level, filter);
                QImage back;
                ASSERT_TRUE(back.loadFromData(png, "PNG")) << what;
                // An opaque picture must not come back with alpha, nor a transparent one lose it.
                EXPECT_EQ(back.hasAlphaChannel(), c.Image.hasAlphaChannel()) << what;
                // Converted back to the picture's own format (premultiplied alpha is stored straight).
                ExpectSamePixels(c.Image, back.convertToFormat(c.Image.format()), what);
            }
}

TEST(SessionPng, KeepsThePixelDensityAndGivesNothingForANullImage)
{
    QImage img = FormLike();
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(5670);
    QImage back;
    ASSERT_TRUE(back.loadFromData(ZKPng::Encode(img), "PNG"));
    EXPECT_EQ(back.dotsPerMeterX(), 3780);
    EXPECT_EQ(back.dotsPerMeterY(), 5670);
    // A null image yields an empty byte array instead of a PNG.
    EXPECT_TRUE(ZKPng::Encode(QImage()).isEmpty());
}

}  // namespace
