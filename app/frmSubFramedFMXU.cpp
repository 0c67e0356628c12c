/*
 * Builds the inner frame in code, between BeginCreate and FinishCreate. A client-aligned
 * two-by-two grid holds a label, a button, an edit with a text prompt and a check box, one per
 * cell. Every component is owned by the frame. The timer and action list have no parent and stay
 * out of the grid.
 */
#include "app/frmSubFramedFMXU.h"

REGISTER_CLASS_NO_DEFAULTS(TFrameSubFramedFXM, "frmSubFramedFMXU");

TFrameSubFramedFXM::TFrameSubFramedFXM(TComponent* AOwner) : TFrame(AOwner)
{
    BeginCreate();
    SetSize(514, 372);
    SetAlign(TAlignLayout::Client);

    GridPanelLayout1 = new TGridPanelLayout(this);
    GridPanelLayout1->SetName(QStringLiteral("GridPanelLayout1"));
    GridPanelLayout1->SetParent(this);
    GridPanelLayout1->SetAlign(TAlignLayout::Client);
    GridPanelLayout1->SetGrid(2, 2);

    Label1 = new TLabel(this);
    Label1->SetName(QStringLiteral("Label1"));
    Label1->SetText(QStringLiteral("Sub framed Label"));
    GridPanelLayout1->AddControl(Label1, 0, 0);

    Button1 = new TButton(this);
    Button1->SetName(QStringLiteral("Button1"));
    Button1->SetText(QStringLiteral("Button1"));
    GridPanelLayout1->AddControl(Button1, 1, 0);

    Edit1 = new TEdit(this);
    Edit1->SetName(QStringLiteral("Edit1"));
    Edit1->SetTextPrompt(QStringLiteral("Sub Framed Edit "));
    GridPanelLayout1->AddControl(Edit1, 0, 1);

    CheckBox1 = new TCheckBox(this);
    CheckBox1->SetName(QStringLiteral("CheckBox1"));
    CheckBox1->SetText(QStringLiteral("CheckBox1"));
    GridPanelLayout1->AddControl(CheckBox1, 1, 1);

    Timer1 = new TTimer(this);
    Timer1->SetName(QStringLiteral("Timer1"));
    ActionList1 = new TActionList(this);
    ActionList1->SetName(QStringLiteral("ActionList1"));

    FinishCreate();
}
