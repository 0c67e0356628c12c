#pragma once
// "Object Plus": the inspector every component gets. Published properties (editable, each edit
// recorded as a session step with screenshots of every form), events, facts about the
// component, and the type tree of its published properties.
// A plain Qt object (a mirror in the repository) gets it too: its Q_PROPERTYs, its signals with
// the number of receivers each has, facts about the object and its class chain.

#include "inspector/views/detailpane.h"
#include "platform/widgets/fnctreeview.h"
#include "platform/widgets/inspectorgrid.h"

#include <QImage>
#include <QPointer>

class TTMSFNCPageControl;
class TTMSFNCPageControlPage;
class TTMSFNCTreeView;
class TTMSFNCTreeViewNode;
class TZKEditHistory;
class TZKPopupMenu;
class TZKSSessionStepInspector;

// Bound to TObject: the platform's classes, whose ancestry stops there.
class TZKVAMOTxTObject : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTObject();

protected:
    explicit TZKVAMOTxTObject(TClass ATransformClass);
    void DoTransform() override;
};

// The same tool bound to QObject: plain Qt classes (the platform's never reach QObject, so they
// do not get it twice).
class TZKVAMOTxQObject : public TZKVAMOTxTObject {
    Q_OBJECT
public:
    TZKVAMOTxQObject();
};

class TZKVAMOInspTObject : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOToolInstTObjectInspector : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;
    ~TZKVAMOToolInstTObjectInspector() override;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("Object Plus"); }

    TComponent* AppComponent() const { return ToolInfo() ? ToolInfo()->AppComponent() : nullptr; }
    // The object the properties are read from: the component, or a mirror's plain Qt object.
    QObject* Inspected() const;
    // True for a plain Qt object's tool.
    bool IsPlain() const { return FPlain; }
    // The item the tool belongs to; nullptr once the tool is gone.
    TZKSupportRepoCompRef* RefComp() const { return ToolInfo() ? ToolInfo()->RefComp() : nullptr; }
    void InspectComponent();
    void LoadPlus();
    void LoadTypInfo();
    // A plain object's signals: signature, receivers, declaring class.
    void LoadSignals();
    // Path of property names (each followed by " \ ") from the component to the object with
    // this hash code: "" for the component itself, "??" when the object is not in the tree.
    QString TypInfoPropertyPath(const QString& AHashCode) const;
    void ReloadClick();
    // The properties page reads its values again each time it is shown: another tool (Open DS,
    // an FNC settings load) may have changed them meanwhile.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void ExportComponentText();
    void ExportPlusTree();
    void PlusInspectClick();

    TTMSFNCPageControl* PC() const { return FPC; }
    TTMSFNCObjectInspector* OIProperties() const { return FOIProperties; }
    TTMSFNCObjectInspector* OIEvents() const { return FOIEvents; }
    TTMSFNCTreeView* TVPlus() const { return FTVPlus; }
    TTMSFNCTreeView* TVTypInfo() const { return FTVTypInfo; }
    // The events page of a plain object (nullptr for platform components).
    TTMSFNCTreeView* TVSignals() const { return FTVSignals; }
    TZKPopupMenu* PlusTreePopMenu() const { return FPlusTreePopMenu; }
    TZKSSessionStepInspector* PendingStep() const { return FStep; }
    // The edit history of the window the tool is in; nullptr without a window.
    TZKEditHistory* EditHistory() const;
    void SetPlusTreeNodeLast(TTMSFNCTreeViewNode* ANode) { FPlusTreeNodeLast = ANode; }
    void SetPropNode(TTMSFNCTreeViewNode* ANode) { FPropNode = ANode; }

    Q_INVOKABLE void PropertyReadProperty(TObject* Sender, TObject* AObject, const TPropInfo* APropInfo,
                                          QString APropertyName, TTypeKind APropertyType, bool* ACanRead);
    Q_INVOKABLE void PropertyReadPropertyValue(TObject* Sender, TObject* AObject, const TPropInfo* APropInfo,
                                               QString APropertyName, TTypeKind APropertyType,
                                               QString* APropertyValue, bool* ACanRead);
    Q_INVOKABLE void PropertyNodeBeforeUpdate(TObject* Sender, TTMSFNCTreeViewNode* ANode, int AColumn,
                                              QString* AText, bool* ACanUpdate);
    Q_INVOKABLE void PropertyWriteValue(TObject* Sender, TObject* AObject, const TPropInfo* APropInfo,
                                        QString APropertyName, TTypeKind APropertyType, QString* APropertyValue,
                                        bool* ACanWrite);
    Q_INVOKABLE void PropertyValueChanged(TObject* Sender, TObject* AObject, const TPropInfo* APropInfo,
                                          QString APropertyName, TTypeKind APropertyType, QString APropertyValue);
    Q_INVOKABLE void PropertyValueError(TObject* Sender, TObject* AObject, const TPropInfo* APropInfo,
                                        QString APropertyName, QString APropertyValue, QString AMessage);
    Q_INVOKABLE void PropertyBeforeOpenObjectEditor(TObject* Sender, TObject* AObject, TTypeKind APropertyType,
                                                    bool* ACanOpen);
    Q_INVOKABLE void PropertyNodeMouseEnter(TObject* Sender, TTMSFNCTreeViewNode* ANode);
    Q_INVOKABLE void EventReadPropertyValue(TObject* Sender, TObject* AObject, const TPropInfo* APropInfo,
                                            QString APropertyName, TTypeKind APropertyType,
                                            QString* APropertyValue, bool* ACanRead);
    Q_INVOKABLE void PlusNodeMouseEnter(TObject* Sender, TTMSFNCTreeViewNode* ANode);

private:
    void SetupInspector(TTMSFNCObjectInspector* AOI);
    void AddTypInfoProps(TTMSFNCTreeViewNode* ANode, QObject* AObject, QList<const QObject*>& APath);
    void LoadPlainPlus(QObject* AObject);
    void DiscardStep();
    void ScreenShotFailed(const QString& AScreen, const std::exception& AError);

    TZKSSessionStepInspector* FStep = nullptr;
    bool FValueErrorShown = false;  // the status line shows a refused value
    TTMSFNCPageControl* FPC = nullptr;
    TTMSFNCTreeView* FTVPlus = nullptr;
    TTMSFNCTreeView* FTVTypInfo = nullptr;
    TTMSFNCTreeView* FTVSignals = nullptr;
    QPointer<QWidget> FSignalsView;
    bool FPlain = false;
    TTMSFNCPageControlPage* FPgProperties = nullptr;
    TTMSFNCPageControlPage* FPgEvents = nullptr;
    TTMSFNCPageControlPage* FPgPlus = nullptr;
    TTMSFNCPageControlPage* FPgTypInfo = nullptr;
    TTMSFNCObjectInspector* FOIProperties = nullptr;
    QPointer<QWidget> FPropertiesView;
    TTMSFNCObjectInspector* FOIEvents = nullptr;
    // Rows the trees own and free on every reload: guarded.
    QPointer<TTMSFNCTreeViewNode> FTypInfoNode;
    QPointer<TTMSFNCTreeViewNode> FPlusTreeNodeLast;
    TZKPopupMenu* FPlusTreePopMenu = nullptr;
    QPointer<TTMSFNCTreeViewNode> FPropNode;
};
