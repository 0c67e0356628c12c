#pragma once
// The outer frame of the sample: an edit, a button and the inner frame in a grid.

#include "app/frmSubFramedFMXU.h"

class TFramedFMX : public TFrame {
    Q_OBJECT
public:
    explicit TFramedFMX(TComponent* AOwner);

    TGridPanelLayout* GridPanelLayout1;
    TEdit* Edit1;
    TButton* Button1;
    TFrameSubFramedFXM* FrameSubFramedFXM1;
    TTimer* Timer1;
    TActionList* ActionList1;
};
