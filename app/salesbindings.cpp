// Start-up wiring of the data side of the sample: the data module is made before the main form,
// and the form's string grid shows the data module's memory table through a live binding.
#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "app/samplehooks.h"

#include "platform/data/bind.h"
#include "platform/ui/grid.h"

namespace {

void AddSalesBindings(TfrmVAMOFMX* AForm)
{
    auto* source = new TBindSourceDB(AForm);
    source->SetName(QStringLiteral("BindSourceDB1"));
    if (dmVAMO)
        source->SetDataSet(dmVAMO->FDMemTable);

    auto* list = new TBindingsList(AForm);
    list->SetName(QStringLiteral("BindingsList1"));

    auto* link = new TLinkGridToDataSource(AForm);
    link->SetName(QStringLiteral("LinkGridToDataSourceBindSourceDB1"));
    link->SetBindingsList(list);
    link->SetCategory(QStringLiteral("Quick Bindings"));
    link->SetDataSource(source);
    link->SetGridControl(AForm->StringGrid1);
    // The table was filled by appending, so its cursor stands on the last row; the grid follows
    // the cursor and opens at the first row once the cursor is there.
    if (dmVAMO && dmVAMO->FDMemTable->Active())
        dmVAMO->FDMemTable->First();
}

const bool kRegistered = [] {
    SampleHooks::DataModuleFactory() = [](TComponent* AOwner) -> TComponent* { return new TdmVAMO(AOwner); };
    TfrmVAMOFMX::BindingsHook() = AddSalesBindings;
    return true;
}();

}  // namespace
