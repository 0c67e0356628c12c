#pragma once
// Object inspector: a two-column tree (name, value) of an object's published properties, or of
// its events, edited in place. Sub-objects (fonts, text settings, margins) and the items of
// collections expand into their own properties; sets expand into one check box per element.
//
// One edit of a value runs, in this order: the node update check (OnBeforeUpdateNode, which may
// refuse), the write (OnWritePropertyValue, which may change the text or refuse), the write to
// the live object, then OnPropertyValueChanged. A value the property rejects leaves it unchanged,
// raises OnPropertyValueError instead of the changed event and restores the shown value.
//
// The inspected object may be a plain QObject (not derived from TObject): its Q_PROPERTYs show
// and edit the same way. The events' AObject is the object holding the property when that is a
// TObject and nil for a plain QObject (NodeObject gives it).

#include "platform/rtl/typinfo.h"
#include "platform/widgets/fnctreeview.h"

#include <QHash>

class QDialog;

// (TObject* Sender, TObject* AObject, const TPropInfo* APropInfo, QString APropertyName,
//  TTypeKind APropertyType, bool* ACanRead)
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorReadPropertyEvent)
// (TObject* Sender, TObject* AObject, const TPropInfo* APropInfo, QString APropertyName,
//  TTypeKind APropertyType, QString* APropertyValue, bool* ACanRead)
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorReadPropertyValueEvent)
// (TObject* Sender, TObject* AObject, const TPropInfo* APropInfo, QString APropertyName,
//  TTypeKind APropertyType, QString* APropertyValue, bool* ACanWrite)
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorWritePropertyValueEvent)
// (TObject* Sender, TObject* AObject, const TPropInfo* APropInfo, QString APropertyName,
//  TTypeKind APropertyType, QString APropertyValue)
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorPropertyValueChangedEvent)
// (TObject* Sender, TObject* AObject, const TPropInfo* APropInfo, QString APropertyName,
//  QString APropertyValue, QString AMessage)
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorPropertyValueErrorEvent)
// (TObject* Sender, TObject* AObject, TTypeKind APropertyType, bool* ACanOpen); AObject is the
// object the property refers to.
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorBeforeOpenObjectEditorEvent)
// (TObject* Sender, TTMSFNCTreeViewNode* ANode, int AColumn, QString* AText, bool* ACanUpdate)
DECLARE_EVENT_TYPE(TTMSFNCObjectInspectorBeforeUpdateNodeEvent)

class TTMSFNCObjectInspector : public TTMSFNCTreeView {
    Q_OBJECT
    Q_PROPERTY(TObject* Object READ Object WRITE SetObject)
    Q_PROPERTY(TTMSFNCObjectInspectorMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(TTMSFNCObjectInspectorReadPropertyEvent OnReadProperty READ OnReadProperty WRITE SetOnReadProperty)
    Q_PROPERTY(TTMSFNCObjectInspectorReadPropertyValueEvent OnReadPropertyValue READ OnReadPropertyValue WRITE SetOnReadPropertyValue)
    Q_PROPERTY(TTMSFNCObjectInspectorWritePropertyValueEvent OnWritePropertyValue READ OnWritePropertyValue WRITE SetOnWritePropertyValue)
    Q_PROPERTY(TTMSFNCObjectInspectorPropertyValueChangedEvent OnPropertyValueChanged READ OnPropertyValueChanged WRITE SetOnPropertyValueChanged)
    Q_PROPERTY(TTMSFNCObjectInspectorPropertyValueErrorEvent OnPropertyValueError READ OnPropertyValueError WRITE SetOnPropertyValueError)
    Q_PROPERTY(TTMSFNCObjectInspectorBeforeOpenObjectEditorEvent OnBeforeOpenObjectEditor READ OnBeforeOpenObjectEditor WRITE SetOnBeforeOpenObjectEditor)
    Q_PROPERTY(TTMSFNCObjectInspectorBeforeUpdateNodeEvent OnBeforeUpdateNode READ OnBeforeUpdateNode WRITE SetOnBeforeUpdateNode)
public:
    enum TTMSFNCObjectInspectorMode { oimProperties, oimEvents };
    Q_ENUM(TTMSFNCObjectInspectorMode)

    static constexpr int NameColumn = 0;
    static constexpr int ValueColumn = 1;

    explicit TTMSFNCObjectInspector(TComponent* AOwner);
    ~TTMSFNCObjectInspector() override;

    // The inspected object; held weakly: when it is destroyed the inspector shows nothing.
    // Object() is nil for a plain QObject; Inspected() answers either kind.
    TObject* Object() const { return qobject_cast<TObject*>(FObject.data()); }
    QObject* Inspected() const { return FObject.data(); }
    void SetObject(QObject* AObject);
    TTMSFNCObjectInspectorMode Mode() const { return FMode; }
    void SetMode(TTMSFNCObjectInspectorMode A);

    // Reads the object's properties again; expanded sub-objects stay expanded.
    void RebuildList();
    // Reads every shown value again from the live objects.
    void RefreshValues();

    // The node of a property by its path of names ("TextSettings.Font.Size"), nullptr if none.
    TTMSFNCTreeViewNode* FindPropertyNode(const QString& APath) const;
    // The object that holds the node's property (nil once it is gone) and the property.
    QObject* NodeObject(const TTMSFNCTreeViewNode* ANode) const;
    const TPropInfo* NodePropInfo(const TTMSFNCTreeViewNode* ANode) const;
    // True for a set element row (the check box under a set).
    bool IsSetElementNode(const TTMSFNCTreeViewNode* ANode) const;
    // The names the value editor of a node offers (enumeration elements, False/True, component
    // names of the root for references); empty for free text.
    QStringList NodeValueNames(const TTMSFNCTreeViewNode* ANode) const;
    bool IsNodeEditable(const TTMSFNCTreeViewNode* ANode) const;

    // Edits a node's value as the user's editor does: update check, write, changed (or error).
    // True when the live property was written.
    bool EditNodeValue(TTMSFNCTreeViewNode* ANode, const QString& AText);
    // Opens the in-place editor of a node's value (a click on the value does the same).
    void StartEdit(TTMSFNCTreeViewNode* ANode);
    // Asks OnBeforeOpenObjectEditor and, when allowed, opens an inspector of the referred
    // object in a window of its own; returns the window (nullptr when refused or nil).
    QDialog* OpenObjectEditor(TTMSFNCTreeViewNode* ANode);
    // The message of the last rejected value ("" after a successful edit).
    QString LastError() const { return FLastError; }

    TTMSFNCObjectInspectorReadPropertyEvent OnReadProperty() const { return FOnReadProperty; }
    void SetOnReadProperty(const TTMSFNCObjectInspectorReadPropertyEvent& A) { FOnReadProperty = A; }
    TTMSFNCObjectInspectorReadPropertyValueEvent OnReadPropertyValue() const { return FOnReadPropertyValue; }
    void SetOnReadPropertyValue(const TTMSFNCObjectInspectorReadPropertyValueEvent& A) { FOnReadPropertyValue = A; }
    TTMSFNCObjectInspectorWritePropertyValueEvent OnWritePropertyValue() const { return FOnWritePropertyValue; }
    void SetOnWritePropertyValue(const TTMSFNCObjectInspectorWritePropertyValueEvent& A) { FOnWritePropertyValue = A; }
    TTMSFNCObjectInspectorPropertyValueChangedEvent OnPropertyValueChanged() const { return FOnPropertyValueChanged; }
    void SetOnPropertyValueChanged(const TTMSFNCObjectInspectorPropertyValueChangedEvent& A) { FOnPropertyValueChanged = A; }
    TTMSFNCObjectInspectorPropertyValueErrorEvent OnPropertyValueError() const { return FOnPropertyValueError; }
    void SetOnPropertyValueError(const TTMSFNCObjectInspectorPropertyValueErrorEvent& A) { FOnPropertyValueError = A; }
    TTMSFNCObjectInspectorBeforeOpenObjectEditorEvent OnBeforeOpenObjectEditor() const { return FOnBeforeOpenObjectEditor; }
    void SetOnBeforeOpenObjectEditor(const TTMSFNCObjectInspectorBeforeOpenObjectEditorEvent& A) { FOnBeforeOpenObjectEditor = A; }
    TTMSFNCObjectInspectorBeforeUpdateNodeEvent OnBeforeUpdateNode() const { return FOnBeforeUpdateNode; }
    void SetOnBeforeUpdateNode(const TTMSFNCObjectInspectorBeforeUpdateNodeEvent& A) { FOnBeforeUpdateNode = A; }

protected:
    bool IsCellEditable(const TTMSFNCTreeViewNode* ANode, int AColumn) const override;
    void CellEdited(TTMSFNCTreeViewNode* ANode, int AColumn, const QString& AText) override;
    void SetCheckedByUser(TTMSFNCTreeViewNode* ANode, int AColumn, bool AChecked) override;
    QVariant CellData(const TTMSFNCTreeViewNode* ANode, int AColumn, int ARole) const override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    friend class TObjectInspectorDelegate;

    // What a node shows: a property of an object, or one element of a set property.
    struct TEntry {
        QPointer<QObject> Obj;
        TPropInfo Prop;
        int SetBit = 0;                // set element rows: the element's value
        QPointer<TObject> SubObject;   // expanded sub-objects: the object shown below
    };

    void Clear();
    void ObjectDestroyed();
    void AddProperties(TTMSFNCTreeViewNode* AParent, QObject* AObject, QList<const QObject*>& APath, int ADepth);
    void AddListItems(TTMSFNCTreeViewNode* AParent, TPersistentList* AList, QList<const QObject*>& APath, int ADepth);
    void AddSetElements(TTMSFNCTreeViewNode* ANode, const TEntry& AEntry);
    TTMSFNCTreeViewNode* AddPropertyNode(TTMSFNCTreeViewNode* AParent, QObject* AObject, const TPropInfo& AProp,
                                         QList<const QObject*>& APath, int ADepth);
    void ShowValue(TTMSFNCTreeViewNode* ANode, const TEntry& AEntry);
    QString ReadValueText(QObject* AObject, const TPropInfo& AProp, bool* ACanRead) const;
    bool CanRead(QObject* AObject, const TPropInfo& AProp) const;
    bool WritesThrough(const TPropInfo& AProp) const;
    void ReportError(QObject* AObject, const TPropInfo& AProp, const QString& AValue, const QString& AMessage);
    QString PathOf(const TTMSFNCTreeViewNode* ANode) const;
    const TEntry* EntryOf(const TTMSFNCTreeViewNode* ANode) const;

    QPointer<QObject> FObject;
    QMetaObject::Connection FDestroyedConnection;
    TTMSFNCObjectInspectorMode FMode = oimProperties;
    QHash<const TTMSFNCTreeViewNode*, TEntry> FEntries;
    QString FLastError;
    bool FEditing = false;
    TTMSFNCObjectInspectorReadPropertyEvent FOnReadProperty;
    TTMSFNCObjectInspectorReadPropertyValueEvent FOnReadPropertyValue;
    TTMSFNCObjectInspectorWritePropertyValueEvent FOnWritePropertyValue;
    TTMSFNCObjectInspectorPropertyValueChangedEvent FOnPropertyValueChanged;
    TTMSFNCObjectInspectorPropertyValueErrorEvent FOnPropertyValueError;
    TTMSFNCObjectInspectorBeforeOpenObjectEditorEvent FOnBeforeOpenObjectEditor;
    TTMSFNCObjectInspectorBeforeUpdateNodeEvent FOnBeforeUpdateNode;
};

// The inspector's names and kinds of properties as the tools that drive it see them.
class TZKVAMOFNCOIHelper {
public:
    // The name the inspector shows for a property.
    static QString FNCGetPropInfoName(const TPropInfo& APropInfo);
    static QString FNCGetPropInfoName(const TPropInfo* APropInfo) { return APropInfo ? FNCGetPropInfoName(*APropInfo) : QString(); }
    // The property's type kind.
    static TTypeKind FNCGetPropInfoType(const TPropInfo& APropInfo);
    static TTypeKind FNCGetPropInfoType(const TPropInfo* APropInfo) { return APropInfo ? FNCGetPropInfoType(*APropInfo) : TTypeKind::tkUnknown; }
};
