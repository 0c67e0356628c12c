#include "inspector/tools/edithistory.h"

#include "inspector/session/sessionsteps.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"

#include <QScopedValueRollback>

namespace {

// The inspector's node path of a property a step names: "TextSettings \ Font \ Size" is
// "TextSettings.Font.Size".
QString NodePath(const QString& APropertyName)
{
    QStringList parts = APropertyName.split(QStringLiteral(" \\ "));
    for (QString& p : parts)
        p = p.trimmed();
    return parts.join(u'.');
}

QString Where(const TZKEditRecord& ARecord)
{
    return ARecord.CompPath + QStringLiteral(" ") + ARecord.PropertyName;
}

}  // namespace

void TZKEditHistory::EditRecorded(TComponent* AComp, const TZKSSessionStepInspector& AStep, const QString& ANow)
{
    TZKEditRecord r{AComp, AStep.CompPath(), AStep.PropertyName(), AStep.PreviousValue(), ANow, AStep.IDGUID()};
    switch (FMode) {
    case TMode::Edit:
        FUndo.append(r);
        FRedo.clear();
        break;
    case TMode::Undo:
        FRedo.append(r);
        break;
    case TMode::Redo:
        FUndo.append(r);
        break;
    }
    FLastStep = const_cast<TZKSSessionStepInspector*>(&AStep);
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
    const TZKEditRecord r = list.takeLast();
    if (!r.Comp || r.Comp->IsDestroying()) {
        FKestrinCV->StatusMessageSet(QStringLiteral("Skipped the ") + verb + QStringLiteral(" of ") + Where(r)
                                     + QStringLiteral(": the component is no longer available"));
        return false;
    }
    QString error;
    const QScopedValueRollback mode(FMode, AMode);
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

}  // namespace

bool TZKEditHistory::CurrentValue(TComponent* AComp, const QString& APropertyName, QString* AValue, QString* AError)
{
    TZKVAMOToolInstTObjectInspector* tool = ObjectPlusOf(FKestrinCV, AComp, AError);
    if (!tool)
        return false;
    TTMSFNCObjectInspector* oi = tool->OIProperties();
    oi->RefreshValues();
    TTMSFNCTreeViewNode* node = oi->FindPropertyNode(NodePath(APropertyName));
    if (!node) {
        *AError = QStringLiteral("no property ") + APropertyName;
        return false;
    }
    *AValue = node->Text(TTMSFNCObjectInspector::ValueColumn);
    return true;
}

TZKSSessionStepInspector* TZKEditHistory::Apply(TComponent* AComp, const QString& APropertyName, const QString& AValue,
                                                const QString& ANote, QString* AError)
{
    TZKVAMOToolInstTObjectInspector* tool = ObjectPlusOf(FKestrinCV, AComp, AError);
    if (!tool)
        return nullptr;
    TTMSFNCObjectInspector* oi = tool->OIProperties();
    oi->RefreshValues();
    TTMSFNCTreeViewNode* node = oi->FindPropertyNode(NodePath(APropertyName));
    if (!node) {
        *AError = QStringLiteral("no property ") + APropertyName;
        return nullptr;
    }
    const QScopedValueRollback note(FNote, ANote);
    FLastStep = nullptr;
    const bool written = oi->EditNodeValue(node, AValue);
    TZKSSessionStepInspector* step = FLastStep;
    FLastStep = nullptr;
    if (!written || !step) {
        *AError = !oi->LastError().isEmpty() ? oi->LastError()
                  : written                  ? QStringLiteral("the change was not recorded")
                                             : QStringLiteral("the value is ") + AValue + QStringLiteral(" already");
        return nullptr;
    }
    return step;
}
