/*
 * Declares the enumerations used by control properties and the change-notifying sub-objects a
 * control holds. Each sub-object derives from TChangeNotifier, whose setters report through
 * OnChange so the holding control can react. TTextSettings nests a TFont and relays its notices as
 * its own. The enums are registered with Qt's meta-object system so properties can be stored and
 * read by name.
 */
#pragma once
// Enumerations and the small sub-objects shared by every control: bounds, position, size,
// font and text settings.

#include "platform/rtl/classes.h"

#include <QColor>
#include <QFont>
#include <QObject>

#include <functional>

namespace Fmx {
// Q_NAMESPACE gives the namespace a meta-object, which Q_ENUM_NS and Q_FLAG_NS need to expose
// these enums by name to the property system.
Q_NAMESPACE

// How a control is placed inside its parent.
enum class TAlignLayout {
    None, Top, Left, Right, Bottom, MostTop, MostBottom, MostLeft, MostRight, Client, Contents,
    Center, VertCenter, HorzCenter, Horizontal, Vertical, Scale, Fit, FitLeft, FitRight
};
Q_ENUM_NS(TAlignLayout)

enum class TTextAlign { Center, Leading, Trailing };
Q_ENUM_NS(TTextAlign)

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
Q_ENUM_NS(TWindowState)

enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
// TFontStyles combines the bit values: fsBold | fsItalic is 0x3, and testFlag reads one bit.
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)

enum TSide { Top = 0x1, Left = 0x2, Bottom = 0x4, Right = 0x8 };
Q_DECLARE_FLAGS(TSides, TSide)
Q_FLAG_NS(TSides)

enum TCorner { TopLeft = 0x1, TopRight = 0x2, BottomLeft = 0x4, BottomRight = 0x8 };
Q_DECLARE_FLAGS(TCorners, TCorner)
Q_FLAG_NS(TCorners)

enum class TSizeStyle { Absolute, Percent, Auto };
Q_ENUM_NS(TSizeStyle)

enum class TCalloutPosition { Top, Left, Bottom, Right };
Q_ENUM_NS(TCalloutPosition)
}  // namespace Fmx

// Lets | on the enum values give the flags type rather than an int.
Q_DECLARE_OPERATORS_FOR_FLAGS(Fmx::TFontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(Fmx::TSides)
Q_DECLARE_OPERATORS_FOR_FLAGS(Fmx::TCorners)

using Fmx::TAlignLayout;
using Fmx::TTextAlign;
using Fmx::TWindowState;
using Fmx::TFontStyles;
using Fmx::TSides;
using Fmx::TCorners;
using Fmx::TSizeStyle;
using Fmx::TCalloutPosition;

// Base of the sub-objects of a control: tells its holder when a value changes.
class TChangeNotifier : public TPersistent {
    Q_OBJECT
public:
    // The owner is only stored and returned by GetOwner; the notifier does not free it.
    explicit TChangeNotifier(TPersistent* AOwner = nullptr) : FOwner(AOwner) {}
    // Set by the holder; while it is empty, changes are silent.
    std::function<void()> OnChange;
    TPersistent* GetOwner() const override { return FOwner; }

protected:
    // Called by the setters after the value is stored, so a handler reading the object sees the
    // new value.
    void Changed()
    {
        if (OnChange)
            OnChange();
    }

private:
    TPersistent* FOwner;
};

// Four distances (margins, padding).
class TBounds : public TChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(float Left READ Left WRITE SetLeft)
    Q_PROPERTY(float Top READ Top WRITE SetTop)
    Q_PROPERTY(float Right READ Right WRITE SetRight)
    Q_PROPERTY(float Bottom READ Bottom WRITE SetBottom)
public:
    using TChangeNotifier::TChangeNotifier;
    float Left() const { return FLeft; }
    float Top() const { return FTop; }
    float Right() const { return FRight; }
    float Bottom() const { return FBottom; }
    void SetLeft(float A) { Set(FLeft, A); }
    void SetTop(float A) { Set(FTop, A); }
    void SetRight(float A) { Set(FRight, A); }
    void SetBottom(float A) { Set(FBottom, A); }
    void SetAll(float ALeft, float ATop, float ARight, float ABottom);
    // Uses exact comparison with zero, so a side of 0.001 makes the bounds non-empty.
    bool IsEmpty() const { return FLeft == 0 && FTop == 0 && FRight == 0 && FBottom == 0; }

private:
    // Shared by the four single-side setters. Equal values are skipped, so assigning the current
    // value sends no notice.
    void Set(float& AField, float AValue)
    {
        if (AField == AValue)
            return;
        AField = AValue;
        Changed();
    }
    float FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
};

// A control's position in its parent.
class TPosition : public TChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(float X READ X WRITE SetX)
    Q_PROPERTY(float Y READ Y WRITE SetY)
public:
    using TChangeNotifier::TChangeNotifier;
    float X() const { return FX; }
    float Y() const { return FY; }
    void SetX(float A);
    void SetY(float A);
    // Sets both without notifying (the holder already knows).
    void SetQuiet(float AX, float AY)
    {
        FX = AX;
        FY = AY;
    }

private:
    float FX = 0, FY = 0;
};

// A control's size as one sub-object.
class TControlSize : public TChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(float Width READ Width WRITE SetWidth)
    Q_PROPERTY(float Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool PlatformDefault READ PlatformDefault WRITE SetPlatformDefault)
public:
    using TChangeNotifier::TChangeNotifier;
    float Width() const { return FWidth; }
    float Height() const { return FHeight; }
    bool PlatformDefault() const { return FPlatformDefault; }
    void SetWidth(float A);
    void SetHeight(float A);
    // Stores the flag without a change notice, unlike the width and height setters.
    void SetPlatformDefault(bool A) { FPlatformDefault = A; }
    // Like TPosition::SetQuiet, sets both values without notifying.
    void SetQuiet(float AWidth, float AHeight)
    {
        FWidth = AWidth;
        FHeight = AHeight;
    }

private:
    float FWidth = 0, FHeight = 0;
    bool FPlatformDefault = false;
};

class TFont : public TChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(QString Family READ Family WRITE SetFamily)
    Q_PROPERTY(float Size READ Size WRITE SetSize)
    Q_PROPERTY(Fmx::TFontStyles Style READ Style WRITE SetStyle)
public:
    using TChangeNotifier::TChangeNotifier;
    QString Family() const { return FFamily; }
    void SetFamily(const QString& A);
    float Size() const { return FSize; }
    void SetSize(float A);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles A);
    // The Qt font for this description (size in device-independent pixels).
    QFont ToQFont(const QFont& ABase) const;

private:
    // Used by ToQFont unless changed. Setting it to an empty string makes ToQFont keep the base
    // font's family.
    QString FFamily = QStringLiteral("DejaVu Sans");
    // The default size of 12, which ToQFont applies as 12 pixels.
    float FSize = 12;
    // Empty by default: no bold, italic, underline or strike-out.
    TFontStyles FStyle;
};

// Font, colour and alignment of a control's text.
class TTextSettings : public TChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(QString FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(Fmx::TTextAlign HorzAlign READ HorzAlign WRITE SetHorzAlign)
    Q_PROPERTY(Fmx::TTextAlign VertAlign READ VertAlign WRITE SetVertAlign)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
public:
    // Constructing creates the TFont and owns it; the destructor frees it.
    explicit TTextSettings(TPersistent* AOwner = nullptr);
    ~TTextSettings() override;
    TFont* Font() const { return FFont; }
    // "#AARRGGBB", or "" for the platform's default colour.
    QString FontColor() const { return FFontColor; }
    void SetFontColor(const QString& A);
    TTextAlign HorzAlign() const { return FHorzAlign; }
    void SetHorzAlign(TTextAlign A);
    TTextAlign VertAlign() const { return FVertAlign; }
    void SetVertAlign(TTextAlign A);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool A);
    Qt::Alignment QtAlignment() const;
    void Assign(TPersistent* ASource) override;

private:
    // Created in the constructor, freed in the destructor and never replaced, so Font() stays
    // valid for the settings' lifetime.
    TFont* FFont;
    QString FFontColor;
    // The defaults give left-aligned, vertically centred text.
    TTextAlign FHorzAlign = TTextAlign::Leading;
    TTextAlign FVertAlign = TTextAlign::Center;
    bool FWordWrap = false;
};
