/*
 * Registers the sub-object classes under their unit names and implements their setters. Each
 * setter stores a new value and calls Changed only when the value differs, so a holder reacts once
 * per real change. TFont converts its description to a QFont. TTextSettings owns a TFont and
 * forwards its changes as its own, checks colour names, and maps its two alignments to Qt flags.
 */
#include "platform/ui/types.h"

REGISTER_CLASS(TBounds, "platform.ui.types");
REGISTER_CLASS(TPosition, "platform.ui.types");
REGISTER_CLASS(TControlSize, "platform.ui.controls");
REGISTER_CLASS(TFont, "platform.ui.graphics");
REGISTER_CLASS(TTextSettings, "platform.ui.graphics");

void TBounds::SetAll(float ALeft, float ATop, float ARight, float ABottom)
{
    if (FLeft == ALeft && FTop == ATop && FRight == ARight && FBottom == ABottom)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FRight = ARight;
    FBottom = ABottom;
    Changed();
}

void TPosition::SetX(float A)
{
    if (FX == A)
        return;
    FX = A;
    Changed();
}

void TPosition::SetY(float A)
{
    if (FY == A)
        return;
    FY = A;
    Changed();
}

void TControlSize::SetWidth(float A)
{
    if (FWidth == A)
        return;
    FWidth = A;
    Changed();
}

void TControlSize::SetHeight(float A)
{
    if (FHeight == A)
        return;
    FHeight = A;
    Changed();
}

void TFont::SetFamily(const QString& A)
{
    if (FFamily == A)
        return;
    FFamily = A;
    Changed();
}

// Sizes of zero or below are ignored and the old value stays, so FSize is always positive.
void TFont::SetSize(float A)
{
    if (FSize == A || A <= 0)
        return;
    FSize = A;
    Changed();
}

void TFont::SetStyle(TFontStyles A)
{
    if (FStyle == A)
        return;
    FStyle = A;
    Changed();
}

QFont TFont::ToQFont(const QFont& ABase) const
{
    QFont f(ABase);
    // An empty family keeps the base font's family.
    if (!FFamily.isEmpty())
        f.setFamily(FFamily);
    // Rounded to whole pixels with a floor of 1: 12.4 gives 12, and 0.3 rounds to 0 and becomes 1.
    f.setPixelSize(qMax(1, qRound(FSize)));
    f.setBold(FStyle.testFlag(Fmx::fsBold));
    f.setItalic(FStyle.testFlag(Fmx::fsItalic));
    f.setUnderline(FStyle.testFlag(Fmx::fsUnderline));
    f.setStrikeOut(FStyle.testFlag(Fmx::fsStrikeOut));
    return f;
}

TTextSettings::TTextSettings(TPersistent* AOwner) : TChangeNotifier(AOwner), FFont(new TFont(this))
{
    // Font edits reach the text settings' holder through this forward.
    FFont->OnChange = [this] { Changed(); };
}

TTextSettings::~TTextSettings()
{
    FFont->Free();
}

void TTextSettings::SetFontColor(const QString& A)
{
    if (FFontColor == A)
        return;
    // Empty means the platform default. Any other name must parse as a Qt colour, or the call
    // throws and the old colour stays.
    if (!A.isEmpty() && !QColor::isValidColorName(A))
        throw EConvertError(QStringLiteral("'%1' is not a valid colour").arg(A));
    FFontColor = A;
    Changed();
}

void TTextSettings::SetHorzAlign(TTextAlign A)
{
    if (FHorzAlign == A)
        return;
    FHorzAlign = A;
    Changed();
}

void TTextSettings::SetVertAlign(TTextAlign A)
{
    if (FVertAlign == A)
        return;
    FVertAlign = A;
    Changed();
}

void TTextSettings::SetWordWrap(bool A)
{
    if (FWordWrap == A)
        return;
    FWordWrap = A;
    Changed();
}

Qt::Alignment TTextSettings::QtAlignment() const
{
    // With the defaults, Leading and Center, the result is AlignLeft | AlignVCenter.
    Qt::Alignment a;
    switch (FHorzAlign) {
    case TTextAlign::Center: a |= Qt::AlignHCenter; break;
    case TTextAlign::Leading: a |= Qt::AlignLeft; break;
    case TTextAlign::Trailing: a |= Qt::AlignRight; break;
    }
    switch (FVertAlign) {
    case TTextAlign::Center: a |= Qt::AlignVCenter; break;
    case TTextAlign::Leading: a |= Qt::AlignTop; break;
    case TTextAlign::Trailing: a |= Qt::AlignBottom; break;
    }
    return a;
}

void TTextSettings::Assign(TPersistent* ASource)
{
    // Copies through the setters, so each field that differs fires its own change notice. A source
    // of another type falls to the base Assign.
    if (auto* src = qobject_cast<TTextSettings*>(ASource)) {
        FFont->SetFamily(src->FFont->Family());
        FFont->SetSize(src->FFont->Size());
        FFont->SetStyle(src->FFont->Style());
        SetFontColor(src->FFontColor);
        SetHorzAlign(src->FHorzAlign);
        SetVertAlign(src->FVertAlign);
        SetWordWrap(src->FWordWrap);
        return;
    }
    TPersistent::Assign(ASource);
}
