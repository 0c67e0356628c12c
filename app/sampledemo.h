#pragma once
// Scripted actions of the sample, started from its command line, so that the whole program can be
// run to its end without a person at the keyboard (continuous integration, demonstrations).

#include <QString>

class TfrmVAMOFMX;

namespace SampleDemo {
// Once the inspector window is open, opens Edit1 in "Object Plus" and sets its Text to ANewText
// through the property grid, as a user's edit does (recorded with its screenshots). Writes one
// line on standard error saying whether the edit was recorded.
void RecordEditWhenInspectorOpens(TfrmVAMOFMX* AForm, const QString& ANewText);
// Ticks "Leak Objects" on the main form, as a user's click does.
void LeakObjects(TfrmVAMOFMX* AForm);
}  // namespace SampleDemo
