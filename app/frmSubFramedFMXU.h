#pragma once
// The inner frame of the sample: a two-by-two grid with a label, a button, an edit and a
// check box.

#include "platform/ui/extctrls.h"
#include "platform/ui/gridpanel.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

class TFrameSubFramedFXM : public TFrame {
    Q_OBJECT
public:
    explicit TFrameSubFramedFXM(TComponent* AOwner);

    TGridPanelLayout* GridPanelLayout1;
    TLabel* Label1;
    TButton* Button1;
    TEdit* Edit1;
    TCheckBox* CheckBox1;
    TTimer* Timer1;
    TActionList* ActionList1;
};
