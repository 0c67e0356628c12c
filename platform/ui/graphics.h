#pragma once
// Bitmaps: an image with a size, PNG encoding and decoding, and painting.

#include "platform/rtl/classes.h"

#include <QImage>

class QIODevice;
class QPainter;

class TBitmap : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(float BitmapScale READ BitmapScale WRITE SetBitmapScale)
public:
    TBitmap() = default;
    TBitmap(int AWidth, int AHeight);
    explicit TBitmap(const QImage& AImage) : FImage(AImage) {}

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    void SetWidth(int A) { SetSize(A, Height()); }
    void SetHeight(int A) { SetSize(Width(), A); }
    // Resizes to a cleared (transparent) image.
    void SetSize(int AWidth, int AHeight);
    bool IsEmpty() const { return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0; }
    float BitmapScale() const { return FScale; }
    void SetBitmapScale(float A) { FScale = A > 0 ? A : 1; }
    void Clear(QColor AColor);

    const QImage& Image() const { return FImage; }
    QImage& Image() { return FImage; }
    void SetImage(const QImage& AImage) { FImage = AImage; }

    // PNG encoding and decoding. Loading raises EInvalidGraphic for data that is no image.
    QByteArray SaveToPNG() const;
    void LoadFromPNG(const QByteArray& AData);
    void SaveToStream(QIODevice* AStream) const;
    void LoadFromStream(QIODevice* AStream);
    void SaveToFile(const QString& AFileName) const;
    void LoadFromFile(const QString& AFileName);

    void Assign(TPersistent* ASource) override;

private:
    QImage FImage;
    float FScale = 1;
};

DECLARE_EXCEPTION(EInvalidGraphic, Exception)
