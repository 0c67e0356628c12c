#pragma once
// The property edits made through "Object Plus" in one inspector window, newest last, for undo
// and redo. An undo or a redo writes its value through the component's Object Plus tool as an
// edit does, so it is a property-change step of its own whose message names the step it takes
// back. Components are held weakly: one freed since is reported and never touched.

#include "platform/rtl/classes.h"

#include <QPointer>

class TComponent;
class TZKCVKestrin;
class TZKSSessionStepInspector;

struct TZKEditRecord {
    QPointer<TComponent> Comp;
    QString CompPath;      // as the step names it
    QString PropertyName;  // as the step names it ("TextSettings \ Font \ Size")
    QString Before;        // the property's text before the edit
    QString After;         // and after it
    TGUID StepId;          // the step that recorded the edit
};

class TZKEditHistory : public TObject {
    Q_OBJECT
public:
    explicit TZKEditHistory(TZKCVKestrin* AKestrinCV) : FKestrinCV(AKestrinCV) {}

    bool CanUndo() const { return !FUndo.isEmpty(); }
    bool CanRedo() const { return !FRedo.isEmpty(); }
    const QList<TZKEditRecord>& UndoList() const { return FUndo; }
    const QList<TZKEditRecord>& RedoList() const { return FRedo; }
    // Takes back the newest edit (or redoes the newest undo); true when the value was written.
    // An edit whose component is gone, or that cannot be written, is reported in the window's
    // status line and dropped.
    bool Undo();
    bool Redo();

    // Every step recorded in this window, oldest first.
    const QList<TZKEditRecord>& Recorded() const { return FAll; }
    // Writes back the value before a step of this window when its component is live and its
    // property still holds the step's value; else AReport says why (what was expected and what
    // was found) and nothing is touched. AReport says what was done either way.
    bool Revert(const TGUID& AStepId, QString* AReport);
    // Puts every property changed in this window back to its value before the first change,
    // newest change first, one step a property; a property whose component is gone or whose
    // value was changed since by the host is reported in AReport and skipped. Returns the
    // number of properties written.
    int RevertAll(QStringList* AReport);

    // Object Plus tells of every step it recorded in this window.
    void EditRecorded(TComponent* AComp, const TZKSSessionStepInspector& AStep, const QString& ABefore,
                      const QString& ANow);
    // What the next step's message adds ("undo of {GUID}"); empty for the user's own edit.
    QString PendingNote() const { return FNote; }

    // Writes AValue to the property named as a step names it, through the Object Plus tool of
    // the live component in this window, the step's message carrying ANote. Returns the step
    // recorded, or nullptr with the reason in AError.
    TZKSSessionStepInspector* Apply(TComponent* AComp, const QString& APropertyName, const QString& AValue,
                                    const QString& ANote, QString* AError);
    // The property's text as the component's Object Plus tool reads it now; false with the reason
    // in AError when it cannot be read.
    bool CurrentValue(TComponent* AComp, const QString& APropertyName, QString* AValue, QString* AError);

private:
    enum class TMode { Edit, Undo, Redo };
    bool TakeBack(TMode AMode);
    // Checks that the record's component is live and holds the value after the record; else
    // says why in AReport.
    bool StillAsRecorded(const TZKEditRecord& ARecord, QString* AReport);

    TZKCVKestrin* FKestrinCV;
    QList<TZKEditRecord> FUndo;
    QList<TZKEditRecord> FRedo;
    QList<TZKEditRecord> FAll;
    TMode FMode = TMode::Edit;
    QString FNote;
    TZKSSessionStepInspector* FLastStep = nullptr;
};
