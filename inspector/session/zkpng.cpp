/*
 * Encodes a QImage as a PNG without Qt's image writer. The output is 8-bit RGB or RGBA with an
 * IHDR chunk, a pHYs chunk when the image has a resolution, and one IDAT chunk holding all rows,
 * deflated by zlib into a single buffer, followed by IEND. Every row uses the one filter the
 * caller picks, applied by FilterRow. Chunk frames each part with its length and CRC. Encode
 * answers an empty array for a null image or when zlib fails.
 */
#include "inspector/session/zkpng.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

void Put32(QByteArray& AOut, quint32 AValue)
{
    // Big-endian, as PNG stores all multi-byte integers.
    const char b[4] = {char(AValue >> 24), char(AValue >> 16), char(AValue >> 8), char(AValue)};
    AOut.append(b, 4);
}

void Chunk(QByteArray& AOut, const char* AType, const QByteArray& AData)
{
    Put32(AOut, static_cast<quint32>(AData.size()));
    const qsizetype start = AOut.size();
    AOut.append(AType, 4);
    AOut.append(AData);
    // The CRC covers type and data but not the length, hence start marks where the type begins.
    Put32(AOut, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(AOut.constData() + start),
                                           static_cast<uInt>(AData.size() + 4))));
}

int PaethPredictor(int A, int B, int C)
{
    const int p = A + B - C;
    const int pa = std::abs(p - A);
    const int pb = std::abs(p - B);
    const int pc = std::abs(p - C);
    // Ties favour A, then B. Example: A = 10, B = 20, C = 15 gives p = 15, pa = 5, pb = 5, pc = 0,
    // so C is returned.
    if (pa <= pb && pa <= pc)
        return A;
    return pb <= pc ? B : C;
}

// One filtered row (filter byte first) from the raw row ACur and the raw row above, APrev.
void FilterRow(ZKPng::TFilter AFilter, const uchar* ACur, const uchar* APrev, int ABytes, int ABpp, uchar* AOut)
{
    AOut[0] = static_cast<uchar>(AFilter);
    uchar* out = AOut + 1;
    switch (AFilter) {
    case ZKPng::TFilter::None:
        std::memcpy(out, ACur, static_cast<size_t>(ABytes));
        break;
    case ZKPng::TFilter::Sub:
        // The first pixel has no left neighbour; its bytes pass unchanged, as if that neighbour
        // were zero.
        for (int i = 0; i < ABpp; ++i)
            out[i] = ACur[i];
        for (int i = ABpp; i < ABytes; ++i)
            out[i] = static_cast<uchar>(ACur[i] - ACur[i - ABpp]);
        break;
    case ZKPng::TFilter::Up:
        // Differences wrap modulo 256 through the uchar cast, which the decoder undoes by adding
        // back modulo 256.
        for (int i = 0; i < ABytes; ++i)
            out[i] = static_cast<uchar>(ACur[i] - APrev[i]);
        break;
    case ZKPng::TFilter::Paeth:
        // With left and upper-left taken as zero, the predictor returns the byte above, so the
        // first pixel is filtered as by Up.
        for (int i = 0; i < ABpp; ++i)
            out[i] = static_cast<uchar>(ACur[i] - APrev[i]);
        for (int i = ABpp; i < ABytes; ++i)
            out[i] = static_cast<uchar>(ACur[i] - PaethPredictor(ACur[i - ABpp], APrev[i], APrev[i - ABpp]));
        break;
    }
}

}  // namespace

QByteArray ZKPng::Encode(const QImage& AImage, int ALevel, TFilter AFilter)
{
    if (AImage.isNull())
        return QByteArray();
    const bool alpha = AImage.hasAlphaChannel();
    // Format_ARGB32 is not premultiplied, so qRed and the others yield the straight colour values
    // PNG stores; an image without alpha is written with three bytes a pixel.
    const QImage image = AImage.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const int bpp = alpha ? 4 : 3;
    // Example: a 100-pixel-wide RGB image has 300 bytes a row, 301 once the filter byte is added.
    const int rowBytes = width * bpp;

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    Put32(header, static_cast<quint32>(width));
    Put32(header, static_cast<quint32>(height));
    header.append(char(8));               // bit depth
    header.append(char(alpha ? 6 : 2));  // colour type: RGBA or RGB
    header.append(3, char(0));            // deflate, adaptive filtering, no interlace
    Chunk(png, "IHDR", header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        Put32(phys, static_cast<quint32>(image.dotsPerMeterX()));
        Put32(phys, static_cast<quint32>(image.dotsPerMeterY()));
        phys.append(char(1));  // per metre
        Chunk(png, "pHYs", phys);
    }

    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, ALevel, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // Every row adds its filter byte. deflateBound of that total sizes idat so one output buffer
    // takes the whole stream, and avail_out is never refilled.
    const uLong rawSize = static_cast<uLong>(rowBytes + 1) * static_cast<uLong>(height);
    QByteArray idat(static_cast<qsizetype>(deflateBound(&z, rawSize)), Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef*>(idat.data());
    z.avail_out = static_cast<uInt>(idat.size());
    // The row above the first is all zeros, as PNG defines, so Up on the first row gives the same
    // bytes as None.
    std::vector<uchar> prev(static_cast<size_t>(rowBytes), 0);
    std::vector<uchar> cur(static_cast<size_t>(rowBytes));
    std::vector<uchar> filtered(static_cast<size_t>(rowBytes) + 1);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* c = cur.data();
        if (alpha) {
            for (int x = 0; x < width; ++x, c += 4) {
                c[0] = static_cast<uchar>(qRed(pixels[x]));
                c[1] = static_cast<uchar>(qGreen(pixels[x]));
                c[2] = static_cast<uchar>(qBlue(pixels[x]));
                c[3] = static_cast<uchar>(qAlpha(pixels[x]));
            }
        } else {
            for (int x = 0; x < width; ++x, c += 3) {
                c[0] = static_cast<uchar>(qRed(pixels[x]));
                c[1] = static_cast<uchar>(qGreen(pixels[x]));
                c[2] = static_cast<uchar>(qBlue(pixels[x]));
            }
        }
        FilterRow(AFilter, cur.data(), prev.data(), rowBytes, bpp, filtered.data());
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        // Only the last row finishes the stream, so success there is Z_STREAM_END; every earlier
        // row must give Z_OK.
        const int r = deflate(&z, y == height - 1 ? Z_FINISH : Z_NO_FLUSH);
        ok = y == height - 1 ? r == Z_STREAM_END : r == Z_OK;
        // The row just read becomes the row above for the next one, and the old buffer is
        // overwritten by that next row.
        cur.swap(prev);
    }
    // Read before deflateEnd releases the stream.
    const uLong produced = z.total_out;
    deflateEnd(&z);
    if (!ok)
        return QByteArray();
    idat.resize(static_cast<qsizetype>(produced));
    Chunk(png, "IDAT", idat);
    Chunk(png, "IEND", QByteArray());
    return png;
}
