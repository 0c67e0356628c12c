/*
 * Registers both classes, maps each simplified alignment onto the platform's, with caNone and
 * unlisted values giving None, and builds the panel without frame or background fill.
 */
#include "inspector/core/zklayout.h"

#include <QFrame>

REGISTER_CLASS(TZKAlign, "FMX.ZK.Layout");
REGISTER_CLASS(TZKLayout, "FMX.ZK.Layout");

TAlignLayout TZKAlign::GetAlign(TZKControlAlignment AAlign)
{
    switch (AAlign) {
    case caTop: return TAlignLayout::Top;
    case caBottom: return TAlignLayout::Bottom;
    case caLeft: return TAlignLayout::Left;
    case caRight: return TAlignLayout::Right;
    case caClient: return TAlignLayout::Client;
    case caNone: break;
    }
    return TAlignLayout::None;
}

TZKLayout::TZKLayout(TComponent* AOwner) : TPanel(AOwner)
{
    // Left as it is when the panel's widget is no QFrame.
    if (auto* frame = qobject_cast<QFrame*>(Widget())) {
        frame->setFrameShape(QFrame::NoFrame);
        frame->setAutoFillBackground(false);
    }
}

void TZKLayout::SetAlignment(TZKControlAlignment AAlign)
{
    SetAlign(TZKAlign::GetAlign(AAlign));
}
