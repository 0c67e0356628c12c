/*
 * Builds the outer frame in code, between BeginCreate and FinishCreate. A client-aligned
 * two-by-two grid holds the edit and the button in its first cells, and an inner
 * TFrameSubFramedFXM spans two cells. The timer and action list get no parent: the frame owns
 * them, but they are not placed in the grid.
 */
#include "app/frmFramedFMXU.h"

REGISTER_CLASS_NO_DEFAULTS(TFramedFMX, "frmFramedFMXU");

TFramedFMX::TFramedFMX(TComponent* AOwner) : TFrame(AOwner)
{
    BeginCreate();
    SetSize(320, 240);
    SetAlign(TAlignLayout::Client);

    GridPanelLayout1 = new TGridPanelLayout(this);
    GridPanelLayout1->SetName(QStringLiteral("GridPanelLayout1"));
    GridPanelLayout1->SetParent(this);
    GridPanelLayout1->SetAlign(TAlignLayout::Client);
    GridPanelLayout1->SetGrid(2, 2);

    Edit1 = new TEdit(this);
    Edit1->SetName(QStringLiteral("Edit1"));
    GridPanelLayout1->AddControl(Edit1, 0, 0);

    Button1 = new TButton(this);
    Button1->SetName(QStringLiteral("Button1"));
    Button1->SetText(QStringLiteral("Button1"));
    GridPanelLayout1->AddControl(Button1, 1, 0);

    FrameSubFramedFXM1 = new TFrameSubFramedFXM(this);
    FrameSubFramedFXM1->SetName(QStringLiteral("FrameSubFramedFXM1"));
    FrameSubFramedFXM1->SetSize(159, 180);
    FrameSubFramedFXM1->SetAlign(TAlignLayout::Client);
    GridPanelLayout1->AddControl(FrameSubFramedFXM1, 0, 1, 2, 1);

    Timer1 = new TTimer(this);
    Timer1->SetName(QStringLiteral("Timer1"));
    ActionList1 = new TActionList(this);
    ActionList1->SetName(QStringLiteral("ActionList1"));

    FinishCreate();
}
