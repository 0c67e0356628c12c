#pragma once
// The question a tool asks before it changes the host's data: Cancel is the default answer.

#include <QString>

class TComponent;

struct TZKChangeQuestion {
    QString Title;        // the tool's name
    QString Instruction;  // what will change, in one line
    QString Content;      // the details: statement kinds and tables, the component, the connection
    QString OkCaption;    // the verb of the action ("Run", "Delete", "Open")
    // When given, the dialog offers "Don't ask again for this tab" and stores the answer here.
    bool* DontAskAgain = nullptr;
};

// Asks modally (answered by the task dialog's answer hook in headless runs); true when the user
// agreed. The dialog's controls are owned by AOwner.
bool ZKAskBeforeChange(TComponent* AOwner, const TZKChangeQuestion& AQuestion);
