/*
 * Keeps every property edit made through the component's Object Plus tool on three lists: FUndo,
 * FRedo and FAll, which holds every record oldest first. EditRecorded fills them, and FMode
 * decides which of the first two lists a new record joins. TakeBack sets FMode only while its own
 * write runs, so the step an undo writes lands on the redo list. Apply finds the property's node,
 * edits it, and learns which step came of it through FLastStep, which EditRecorded sets during
 * that edit. Revert and RevertAll first use StillAsRecorded to check that the property still holds
 * the recorded value.
 */
#include "inspector/tools/edithistory.h"

#include "inspector/session/changelist.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"

#include <QScopedValueRollback>

namespace {

// The inspector's node path of a property a step names: "TextSettings \ Font \ Size" is
// "TextSettings.Font.Size".
QString NodePath(const QString& APropertyName)
{
    // Only the separator with a space on each side splits; trimming drops any whitespace still
    // left around a part.
    QStringList parts = APropertyName.split(QStringLiteral(" \\ "));
    for (QString& p : parts)
        p = p.trimmed();
    return parts.join(u'.');
}

// The place every report names: the component's plain path, a space, then the property name as the
// step gives it.
QString Where(const TZKEditRecord& ARecord)
{
    return TZKSPropertyChange::PlainCompPath(ARecord.CompPath) + QStringLiteral(" ") + ARecord.PropertyName;
}

}  // namespace

void TZKEditHistory::EditRecorded(TComponent* AComp, const TZKSSessionStepInspector& AStep, const QString& ABefore,
                                  const QString& ANow)
{
    TZKEditRecord r{AComp, AStep.CompPath(), AStep.PropertyName(), ABefore, ANow, AStep.IDGUID()};
    // Worked example: an edit of Size from 10 to 12 puts {Before 10, After 12} on FUndo. Undo
    // writes 10 in Undo mode, which files {Before 12, After 10} on FRedo. Redo then writes 12 back
    // onto FUndo without emptying FRedo.
    switch (FMode) {
    case TMode::Edit:
        FUndo.append(r);
        // A fresh edit of the user's own makes every pending redo stale.
        FRedo.clear();
        break;
    case TMode::Undo:
        FRedo.append(r);
        break;
    case TMode::Redo:
        FUndo.append(r);
        break;
    }
    // Undo, redo and revert steps land here too, so Revert can find any step of this window by its
    // id.
    FAll.append(r);
    // Apply reads this right after its edit to learn which step its write produced.
    FLastStep = const_cast<TZKSSessionStepInspector*>(&AStep);
}

bool TZKEditHistory::StillAsRecorded(const TZKEditRecord& ARecord, QString* AReport)
{
    // A freed component leaves the QPointer null; one being destroyed is refused as well.
    if (!ARecord.Comp || ARecord.Comp->IsDestroying()) {
        *AReport = Where(ARecord) + QStringLiteral(": the component no longer exists; skipped");
        return false;
    }
    QString now;
    QString error;
    if (!CurrentValue(ARecord.Comp, ARecord.PropertyName, &now, &error)) {
        *AReport = Where(ARecord) + QStringLiteral(": ") + error + QStringLiteral("; skipped");
        return false;
    }
    // Both sides go through TrimControl, so a difference it strips away does not count as a
    // change.
    if (TrimControl(now) != TrimControl(ARecord.After)) {
        *AReport = Where(ARecord) + QStringLiteral(": changed since; expected ") + ARecord.After
                   + QStringLiteral(", found ") + now + QStringLiteral("; skipped");
        return false;
    }
    return true;
}

bool TZKEditHistory::Revert(const TGUID& AStepId, QString* AReport)
{
    const TZKEditRecord* found = nullptr;
    // There is no break, so if an id occurred twice the newest record would be taken.
    for (const TZKEditRecord& r : FAll)
        if (r.StepId == AStepId)
            found = &r;
    if (!found) {
        *AReport = QStringLiteral("The change ") + GUIDToString(AStepId)
                   + QStringLiteral(" was not made in this inspector window; skipped");
        return false;
    }
    // Apply's edit reaches EditRecorded, which appends to FAll and can move its elements, so found
    // could dangle.
    const TZKEditRecord r = *found;  // the list grows below
    if (!StillAsRecorded(r, AReport))
        return false;
    QString error;
    // FMode is left as it is, so outside an undo or redo the revert counts as an ordinary edit: it
    // joins FUndo and empties FRedo.
    if (!Apply(r.Comp, r.PropertyName, r.Before, QStringLiteral("revert of ") + GUIDToString(r.StepId), &error)) {
        *AReport = Where(r) + QStringLiteral(": ") + error + QStringLiteral("; skipped");
        return false;
    }
    *AReport = QStringLiteral("Reverted: ") + Where(r) + QStringLiteral(" = ") + r.Before;
    return true;
}

int TZKEditHistory::RevertAll(QStringList* AReport)
{
    // One entry a property: its newest record and the value before its first one, newest first.
    struct TChange {
        TZKEditRecord Last;
        QString First;
    };
    QList<TChange> changes;
    QHash<QString, qsizetype> index;
    // The walk is newest to oldest. The first record of a property creates its entry, and every
    // older one overwrites First. Example: Size 10→12 then 12→14 gives {Last 12→14, First 10}, and
    // 10 is written back only if Size still reads 14.
    for (qsizetype i = FAll.size() - 1; i >= 0; --i) {
        const TZKEditRecord& r = FAll.at(i);
        // The newline keeps the path and the property name from running together in the key.
        const QString key = r.CompPath + u'\n' + r.PropertyName;
        if (auto it = index.constFind(key); it != index.constEnd()) {
            changes[*it].First = r.Before;
        } else {
            // The position in changes is stored, so the entries stay in newest-first order.
            index.insert(key, changes.size());
            changes.append({r, r.Before});
        }
    }
    int written = 0;
    for (const TChange& c : changes) {
        QString report;
        if (!StillAsRecorded(c.Last, &report)) {
            AReport->append(report);
            continue;
        }
        // For example, 10→12 then 12→10 needs no write; such a property is neither reported nor
        // counted.
        if (TrimControl(c.Last.After) == TrimControl(c.First))
            continue;  // back where it started already
        QString error;
        // The loop walks changes, not FAll, which each Apply lengthens.
        if (!Apply(c.Last.Comp, c.Last.PropertyName, c.First,
                   QStringLiteral("revert of ") + GUIDToString(c.Last.StepId), &error)) {
            AReport->append(Where(c.Last) + QStringLiteral(": ") + error + QStringLiteral("; skipped"));
            continue;
        }
        ++written;
    }
    return written;
}

bool TZKEditHistory::Undo() { return TakeBack(TMode::Undo); }

bool TZKEditHistory::Redo() { return TakeBack(TMode::Redo); }

bool TZKEditHistory::TakeBack(TMode AMode)
{
    QList<TZKEditRecord>& list = AMode == TMode::Undo ? FUndo : FRedo;
    const QString verb = AMode == TMode::Undo ? QStringLiteral("undo") : QStringLiteral("redo");
    if (list.isEmpty()) {
        FKestrinCV->StatusMessageSet(QStringLiteral("Nothing to ") + verb);
        return false;
    }
    // The record is taken off before it is checked, so one that fails is dropped, not retried.
    const TZKEditRecord r = list.takeLast();
    if (!r.Comp || r.Comp->IsDestroying()) {
        FKestrinCV->StatusMessageSet(QStringLiteral("Skipped the ") + verb + QStringLiteral(" of ") + Where(r)
                                     + QStringLiteral(": the component is no longer available"));
        return false;
    }
    QString error;
    // Until this function returns, EditRecorded files the step of this write on the opposite list;
    // FMode is restored on every return path.
    const QScopedValueRollback mode(FMode, AMode);
    // Both modes write the record's Before. For an undo record that is the value before the edit,
    // and for a redo record it is the value the undo replaced.
    if (!Apply(r.Comp, r.PropertyName, r.Before, verb + QStringLiteral(" of ") + GUIDToString(r.StepId), &error)) {
        FKestrinCV->StatusMessageSet(QStringLiteral("Skipped the ") + verb + QStringLiteral(" of ") + Where(r)
                                     + QStringLiteral(": ") + error);
        return false;
    }
    FKestrinCV->StatusMessageSet((AMode == TMode::Undo ? QStringLiteral("Undone: ") : QStringLiteral("Redone: "))
                                 + Where(r) + QStringLiteral(" = ") + r.Before);
    return true;
}

namespace {

TZKVAMOToolInstTObjectInspector* ObjectPlusOf(TZKCVKestrin* ACV, TComponent* AComp, QString* AError)
{
    // The component's tab is keyed by its HashCode as decimal text. The window is switched to that
    // key before the tab is looked up, and the tab's first Object Plus tool is returned.
    const QString key = QString::number(AComp->HashCode());
    ACV->SwitchToKey(key);
    TZKCVDetailTab* tab = ACV->ComponentTabs().value(key, nullptr);
    if (tab)
        for (TZKCVToolInstance* t : tab->ToolInstances())
            if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
                return oi;
    *AError = QStringLiteral("the component is not in the inspector's tree");
    return nullptr;
}

// The node of the property named as a step names it, in the component's Object Plus tool with
// its values read afresh; nullptr with the reason in AError.
TTMSFNCTreeViewNode* PropertyNodeOf(TZKCVKestrin* ACV, TComponent* AComp, const QString& APropertyName,
                                    TTMSFNCObjectInspector** AInspector, QString* AError)
{
    TZKVAMOToolInstTObjectInspector* tool = ObjectPlusOf(ACV, AComp, AError);
    if (!tool)
        return nullptr;
    TTMSFNCObjectInspector* oi = tool->OIProperties();
    // Values are refreshed first, so the node's value column holds the property's current text.
    oi->RefreshValues();
    TTMSFNCTreeViewNode* node = oi->FindPropertyNode(NodePath(APropertyName));
    if (!node)
        *AError = QStringLiteral("no property ") + APropertyName;
    *AInspector = oi;
    return node;
}

}  // namespace

bool TZKEditHistory::CurrentValue(TComponent* AComp, const QString& APropertyName, QString* AValue, QString* AError)
{
    TTMSFNCObjectInspector* oi = nullptr;
    TTMSFNCTreeViewNode* node = PropertyNodeOf(FKestrinCV, AComp, APropertyName, &oi, AError);
    if (!node)
        return false;
    *AValue = node->PlainText(TTMSFNCObjectInspector::ValueColumn);
    return true;
}

TZKSSessionStepInspector* TZKEditHistory::Apply(TComponent* AComp, const QString& APropertyName, const QString& AValue,
                                                const QString& ANote, QString* AError)
{
    TTMSFNCObjectInspector* oi = nullptr;
    TTMSFNCTreeViewNode* node = PropertyNodeOf(FKestrinCV, AComp, APropertyName, &oi, AError);
    if (!node)
        return nullptr;
    // PendingNote returns ANote while the edit makes its step's message; the previous note comes
    // back afterwards.
    const QScopedValueRollback note(FNote, ANote);
    // Cleared first, so a step recorded earlier is never taken for this write's step.
    FLastStep = nullptr;
    const bool written = oi->EditNodeValue(node, AValue);
    TZKSSessionStepInspector* step = FLastStep;
    FLastStep = nullptr;
    // The reason given is the inspector's own error when there is one. Otherwise a write that no
    // step reported gives "not recorded", and a refused write with no error is taken to mean the
    // property already holds the value.
    if (!written || !step) {
        *AError = !oi->LastError().isEmpty() ? oi->LastError()
                  : written                  ? QStringLiteral("the change was not recorded")
                                             : QStringLiteral("the value is ") + AValue + QStringLiteral(" already");
        return nullptr;
    }
    return step;
}
