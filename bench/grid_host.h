#pragma once
// A data grid as the inspector's tools build it, in a layout of a tool page's size.

#include "inspector/core/zklayout.h"
#include "inspector/tools/datagrid.h"

struct TGridHost {
    TComponent* Owner = new TComponent(nullptr);
    TZKLayout* Layout = new TZKLayout(Owner);
    TZKCVDataGrid* Grid = nullptr;
    TGridHost()
    {
        Layout->SetSize(1000, 600);
        Grid = new TZKCVDataGrid(Layout, {});
    }
    ~TGridHost()
    {
        delete Grid;
        Owner->Free();
    }
};
