/*
 * A form with an empty click method, and a component that records the object inspector's events as
 * text lines in Log for a test to compare. RefuseSameText and AllowOpen set the answers it gives
 * through its flag pointers, while EditorObject and LastMessage keep the last object offered to an
 * editor and the last error message. All handlers are Q_INVOKABLE, so Qt's meta-object system can
 * call them by name.
 */
#pragma once
// A form with a handler and a recorder of the object inspector's events.

#include "platform/ui/forms.h"
#include "platform/widgets/inspectorgrid.h"

#include <QStringList>

class TfrmOITest : public TForm {
    Q_OBJECT
public:
    explicit TfrmOITest(TComponent* AOwner) : TForm(AOwner) {}
    Q_INVOKABLE void btnGoClick(TObject*) {}
};

class TOIEventLog : public TComponent {
    Q_OBJECT
public:
    explicit TOIEventLog(TComponent* AOwner) : TComponent(AOwner) {}

    QStringList Log;
    // Refuse a node update whose trimmed text equals the node's trimmed text (as the inspector
    // tool does).
    bool RefuseSameText = true;
    bool AllowOpen = true;
    TObject* EditorObject = nullptr;

    // Every update is logged as "update <column 0 text> <new text>", even one that is then
    // refused. The comparison uses the edited column: " Foo" against "Foo " is refused. ACanUpdate
    // is only ever set to false, so otherwise the caller's value stands.
    Q_INVOKABLE void BeforeUpdate(TObject*, TTMSFNCTreeViewNode* ANode, int AColumn, QString* AText, bool* ACanUpdate)
    {
        Log << QStringLiteral("update %1 %2").arg(ANode->Text(0), *AText);
        if (RefuseSameText && ANode->Text(AColumn).trimmed() == AText->trimmed())
            *ACanUpdate = false;
    }
    // The value is logged and never changed. A second line "wrong property info" is added when the
    // property record's name differs from the name passed alongside it.
    Q_INVOKABLE void Write(TObject*, TObject* AObject, const TPropInfo* AProp, QString AName, TTypeKind AKind,
                           QString* AValue, bool*)
    {
        Log << QStringLiteral("write %1 %2 %3 %4").arg(AObject->ClassName(), AName, TypeKindName(AKind), *AValue);
        if (AProp->Name() != AName)
            Log << QStringLiteral("wrong property info");
    }
    Q_INVOKABLE void Changed(TObject*, TObject*, const TPropInfo*, QString AName, TTypeKind, QString AValue)
    {
        Log << QStringLiteral("changed %1 %2").arg(AName, AValue);
    }
    // Only the name and value go to Log. The message is kept apart, so only the latest one
    // survives.
    Q_INVOKABLE void Error(TObject*, TObject*, const TPropInfo*, QString AName, QString AValue, QString AMessage)
    {
        Log << QStringLiteral("error %1 %2").arg(AName, AValue);
        LastMessage = AMessage;
    }
    // The handler name as the inspector tool shows it on its events page.
    Q_INVOKABLE void ReadEventValue(TObject*, TObject* AObject, const TPropInfo* AProp, QString, TTypeKind AKind,
                                    QString* AValue, bool*)
    {
        // For any other kind, *AValue keeps whatever the caller put there.
        if (AKind != TTypeKind::tkMethod)
            return;
        // A handler bound to a TfrmOITest with Code "btnGoClick" reads as "TfrmOITest.btnGoClick".
        // A method with no Data reads as "-".
        const TMethod m = GetMethodProp(AObject, *AProp);
        *AValue = m.Data ? QString::fromLatin1(m.Data->metaObject()->className()) + u'.' + QString::fromLatin1(m.Code)
                         : QStringLiteral("-");
    }
    Q_INVOKABLE void BeforeOpen(TObject*, TObject* AObject, TTypeKind, bool* ACanOpen)
    {
        // The object is kept whether or not opening is allowed.
        EditorObject = AObject;
        *ACanOpen = AllowOpen;
    }
    QString LastMessage;
};
