/*
 * Keeps a bitmap as one QImage plus a scale, and moves it through PNG bytes, streams and files.
 * Every loader ends in LoadFromStream, so each read path fails the same way: it throws
 * EInvalidGraphic and leaves the old image in place. Writing always encodes PNG.
 */
#include "platform/ui/graphics.h"

#include "platform/rtl/outputfile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

REGISTER_CLASS(TBitmap, "platform.ui.graphics");

TBitmap::TBitmap(int AWidth, int AHeight)
{
    SetSize(AWidth, AHeight);
}

void TBitmap::SetSize(int AWidth, int AHeight)
{
    // A width or height of zero or less gives a null image, so IsEmpty is true and Clear does
    // nothing.
    if (AWidth <= 0 || AHeight <= 0) {
        FImage = QImage();
        return;
    }
    FImage = QImage(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
    FImage.fill(Qt::transparent);
}

void TBitmap::Clear(QColor AColor)
{
    if (!FImage.isNull())
        FImage.fill(AColor);
}

QByteArray TBitmap::SaveToPNG() const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // A null image encodes to an empty array, so saving it writes zero bytes.
    if (!FImage.isNull())
        FImage.save(&buffer, "PNG");
    return data;
}

void TBitmap::LoadFromPNG(const QByteArray& AData)
{
    QBuffer buffer;
    buffer.setData(AData);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(&buffer);
}

void TBitmap::SaveToStream(QIODevice* AStream) const
{
    if (!AStream)
        return;
    AStream->write(SaveToPNG());
}

void TBitmap::LoadFromStream(QIODevice* AStream)
{
    if (!AStream)
        throw EInvalidGraphic(QStringLiteral("No stream to read a bitmap from"));
    QImageReader reader(AStream);
    // Orientation metadata is not applied, so the pixels stay as stored in the file.
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image))
        throw EInvalidGraphic(QStringLiteral("Bitmap could not be read: %1").arg(reader.errorString()));
    // The image is replaced only after a full read, and BitmapScale is kept.
    FImage = image;
}

void TBitmap::SaveToFile(const QString& AFileName) const
{
    TOutputFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EInvalidGraphic(QStringLiteral("Cannot write %1: %2").arg(AFileName, f.errorString()));
    SaveToStream(&f);
    // A failed commit throws even though the stream write returned.
    if (!f.commit())
        throw EInvalidGraphic(QStringLiteral("Cannot write %1: %2").arg(AFileName, f.errorString()));
}

void TBitmap::LoadFromFile(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInvalidGraphic(QStringLiteral("Cannot read %1: %2").arg(AFileName, f.errorString()));
    LoadFromStream(&f);
}

void TBitmap::Assign(TPersistent* ASource)
{
    if (auto* src = qobject_cast<TBitmap*>(ASource)) {
        // Copies the scale with the image; other sources go to the base Assign.
        FImage = src->FImage;
        FScale = src->FScale;
        return;
    }
    TPersistent::Assign(ASource);
}
