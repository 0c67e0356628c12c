#pragma once
// Start-up of the sample: the data module's factory (registered by the data layer when it is
// linked in), and the report of objects never freed.

#include "platform/rtl/classes.h"

#include <functional>

namespace SampleHooks {
// Makes the data module dmVAMO owned by AOwner. Empty until the data layer registers it.
std::function<TComponent*(TComponent* AOwner)>& DataModuleFactory();
}

// Switches on the report of objects still alive when the process ends: every TObject never
// freed is listed on standard error by class with its count.
void ReportMemoryLeaksOnShutdown(bool AEnabled);
// The report text for the objects alive now, apart from the process-wide singletons; empty
// when nothing leaked.
QString LeakReportText();
