/*
 * Builds the object inspector tool, with four pages: a component's properties, its events (or a
 * plain QObject's signals), a "Plus" details tree and a type-information tree. Two transforms add
 * the tool, one for TObject and one for QObject classes. InspectComponent fills every page;
 * ReloadClick, the Show event filter and Export refresh or save them. A property edit runs through
 * callbacks in order: PropertyNodeBeforeUpdate creates the pending session step FStep,
 * PropertyWriteValue fills it and takes the before screenshots, and PropertyValueChanged takes the
 * after screenshots and hands the step to the session and the edit history. PropertyValueError or
 * a refused write discards the step instead.
 */
#include "inspector/tools/objectinspector.h"

#include "inspector/core/logger.h"
#include "inspector/repository/qtobjects.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/edithistory.h"
#include "inspector/tools/tooltrees.h"
#include "inspector/views/kestrincv.h"
#include "platform/rtl/streaming.h"
#include "platform/ui/controls.h"
#include "platform/widgets/fnccustomcontrol.h"

#include <QTabBar>
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctreeview.h"

#include <QBuffer>
#include <QMetaMethod>
#include <QToolButton>
#include <QWidget>


REGISTER_CLASS(TZKVAMOTxTObject, "FMX.ZK.ObjectInspector");
KESTRIN_REGISTER_TRANSFORM(2, TZKVAMOTxTObject);
REGISTER_CLASS(TZKVAMOTxQObject, "FMX.ZK.ObjectInspector");
KESTRIN_REGISTER_TRANSFORM(2, TZKVAMOTxQObject);

namespace {

// Column indexes of the TypInfo tree: property name, class name and hash code.
constexpr int ColItem = 0;
constexpr int ColDetail = 1;
constexpr int ColHash = 2;

// Gives the identity text shown in the Hash Code rows; TypInfoPropertyPath later finds nodes by
// matching this text.
QString HashText(const TObject* AObject) { return QString::number(AObject->HashCode()); }

// The identity of any object: a TObject's own code, a plain object's mirror's, "-" without one.
QString HashTextOf(const QObject* AObject)
{
    if (auto* o = qobject_cast<const TObject*>(AObject))
        return HashText(o);
    TZKSQtMirror* m = AObject ? TZKSQtMirrors::MirrorOf(AObject) : nullptr;
    return m ? HashText(m) : QStringLiteral("-");
}

// Labels a child as "name (Class)", or as "Class[index]" when it has no object name; an unnamed
// QTimer at index 2 gives QTimer[2].
QString PlainName(const QObject* AObject, int AIndex)
{
    const QString cls = ClassNameOf(AObject->metaObject());
    return AObject->objectName().isEmpty() ? cls + u'[' + QString::number(AIndex) + u']'
                                           : AObject->objectName() + QStringLiteral(" (") + cls + u')';
}

// QObject::receivers is protected: reached through a member pointer named in a class that may
// name it.
struct TReceivers : QObject {
    static int Of(const QObject* AObject, const QMetaMethod& ASignal)
    {
        // Prefixing QSIGNAL_CODE to the signature builds the same string the SIGNAL() macro makes,
        // which is the form receivers() expects.
        const QByteArray signature = QByteArray::number(QSIGNAL_CODE) + ASignal.methodSignature();
        int (QObject::*count)(const char*) const = &TReceivers::receivers;
        return (AObject->*count)(signature.constData());
    }
};

// One flag row: the bit tested, the text for the Item column and the text for the Detail column.
struct TFlagText {
    int Bit;
    const char* Item;
    const char* Detail;
};

// LoadPlus adds a row under Component State for each entry whose bit is set, so several rows can
// appear at once.
const TFlagText kStateFlags[] = {
    {0x0001, "Loading", "csLoading"},           {0x0002, "Reading", "csReading"},
    {0x0004, "Writing", "csWriting"},           {0x0008, "Destroying", "csDestroying"},
    {0x0010, "Designing", "csDesign"},          {0x0020, "Ancestor", "csAncestor"},
    {0x0040, "Updating", "csUpdating"},         {0x0080, "Fixups", "csFixups"},
    {0x0100, "FreeNotification", "csFreeNotification"}, {0x0200, "Inline", "csInline"},
    {0x0400, "DesignInstance", "csDesignInstance"},
};

// Read the same way against ComponentStyle, under Component Style.
const TFlagText kStyleFlags[] = {
    {0x01, "Inheritable", "csInheritable"},
    {0x02, "CheckPropAvail", "csCheckPropAvail"},
    {0x04, "SubComponent", "csSubComponent"},
    {0x08, "Transient", "csTransient"},
};

}  // namespace

// ---------------------------------------------------------------- transform and tool

TZKVAMOTxTObject::TZKVAMOTxTObject() : TZKVAMOPluginTransform(&TObject::staticMetaObject) {}

// Lets a subclass register the same transform for another base class.
TZKVAMOTxTObject::TZKVAMOTxTObject(TClass ATransformClass) : TZKVAMOPluginTransform(ATransformClass) {}

// The same transform for plain QObjects, so any object gets the object inspector.
TZKVAMOTxQObject::TZKVAMOTxQObject() : TZKVAMOTxTObject(&QObject::staticMetaObject) {}

void TZKVAMOTxTObject::DoTransform()
{
    // A component without a live application object gets no tool.
    if (!FRepoComponent || !FRepoComponent->AppComponent())
        return;
    // A failure to add the tool is only logged, so the repository build carries on.
    try {
        FRepoComponent->ToolAdd(new TZKVAMOInspTObject(FRepoComponent));
        GlobalLogger().Debug(QStringLiteral("Object Inspector assigned"));
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("failed Assigning OI: ") + ExceptionMessage(E));
    }
}

TZKVAMOPluginToolInstance* TZKVAMOInspTObject::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstTObjectInspector>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- building

TZKVAMOToolInstTObjectInspector::~TZKVAMOToolInstTObjectInspector()
{
    // A step still pending when the tool closes was never handed to the session, so it is freed
    // here.
    DiscardStep();
}

QObject* TZKVAMOToolInstTObjectInspector::Inspected() const
{
    return InspectedObject(AppComponent());
}

// The tool owns FStep until PropertyValueChanged passes it to the session; this frees it and
// clears the pointer, so calling it twice is harmless.
void TZKVAMOToolInstTObjectInspector::DiscardStep()
{
    delete FStep;
    FStep = nullptr;
}

void TZKVAMOToolInstTObjectInspector::SetupInspector(TTMSFNCObjectInspector* AOI)
{
    // Both object inspectors get the same two columns, and only the Value column (i == 1) takes a
    // custom editor. The top and bottom fills are switched off, and the strokes and fonts of all
    // three column parts get the same values.
    AOI->ClearColumns();
    const char* names[] = {"Column0", "Column1"};
    const char* texts[] = {"Name", "Value"};
    const float widths[] = {250, 150};
    for (int i = 0; i < 2; ++i) {
        TTMSFNCTreeViewColumn* c = AOI->Columns()->Add();
        c->SetName(QString::fromLatin1(names[i]));
        c->SetText(QString::fromLatin1(texts[i]));
        c->SetWidth(widths[i]);
        if (i == 1)
            c->SetCustomEditor(true);
        for (TTMSFNCGraphicsFill* f : {c->Fill(), c->TopFill(), c->BottomFill()})
            f->SetColor(0);
        c->TopFill()->SetKind(TTMSFNCGraphicsFill::gfkNone);
        c->BottomFill()->SetKind(TTMSFNCGraphicsFill::gfkNone);
        for (TTMSFNCGraphicsStroke* s : {c->Stroke(), c->TopStroke(), c->BottomStroke()})
            s->SetColor(0xA9A9A9);
        for (TTMSFNCGraphicsFont* f : {c->Font(), c->TopFont(), c->BottomFont()})
            f->SetName(QStringLiteral("Segoe UI"));
    }
    // Nodes left over from before are cleared after the columns are rebuilt.
    AOI->ClearNodes();
    AOI->SetColumnSizing(true);
}

void TZKVAMOToolInstTObjectInspector::InitToolInstance()
{
    // FPlain decides the layout: a plain object gets a signals tree in place of events, and no
    // Export button.
    FPlain = IsQtMirror(AppComponent());
    ToolBar()->NewButton(QStringLiteral("Reload"), [this] { ReloadClick(); });
    // Streaming by class name needs the class known; every platform class is registered already.
    // A plain object has no component text.
    if (AppComponent() && !FPlain)
        ToolBar()->NewButton(QStringLiteral("Export"), [this] { ExportComponentText(); });
    // Undo and Redo appear only when an edit history can be reached. The lambdas hold a QPointer,
    // so a click after the history is gone does nothing.
    if (TZKEditHistory* history = EditHistory()) {
        QPointer<TZKEditHistory> h(history);
        ToolBar()->NewButton(QStringLiteral("Undo"), [h] { if (h) h->Undo(); })
            ->Button()->setToolTip(QStringLiteral("Undo the last edit made in this inspector (Ctrl+Z)"));
        ToolBar()->NewButton(QStringLiteral("Redo"), [h] { if (h) h->Redo(); })
            ->Button()->setToolTip(QStringLiteral("Redo the last edit undone in this inspector (Ctrl+Shift+Z)"));
    }
    ToolBar()->HelpLinkSet(KestrinHelpLink(QStringLiteral("/kestrin/inspectors/object-plus.html")));

    FPC = new TTMSFNCPageControl(FOwner);
    FPC->SetParent(ToolArea());
    FPC->SetAlign(TAlignLayout::Client);
    FPC->SetShowCloseButtons(false);  // the four pages are the tool's own: none can go
    FPC->BeginUpdate();
    FPgProperties = FPC->AddPage(QStringLiteral("Properties"));
    FPgEvents = FPC->AddPage(QStringLiteral("Events"));
    FPgPlus = FPC->AddPage(QStringLiteral("Plus"));
    FPgTypInfo = FPC->AddPage(QStringLiteral("TypInfo"));
    FPC->EndUpdate();
    FPC->TabBar()->setAccessibleName(DisplayName() + QStringLiteral(" pages"));

    // The read, write, change and error callbacks are bound by method name, so these strings must
    // match the method names below.
    FOIProperties = new TTMSFNCObjectInspector(FOwner);
    FOIProperties->SetParent(FPgProperties->Container());
    FOIProperties->SetAlign(TAlignLayout::Client);
    SetupInspector(FOIProperties);
    FOIProperties->View()->setAccessibleName(DisplayName() + QStringLiteral(" properties"));
    FOIProperties->SetOnReadProperty(MakeMethod(this, "PropertyReadProperty"));
    FOIProperties->SetOnReadPropertyValue(MakeMethod(this, "PropertyReadPropertyValue"));
    FOIProperties->SetOnWritePropertyValue(MakeMethod(this, "PropertyWriteValue"));
    FOIProperties->SetOnPropertyValueChanged(MakeMethod(this, "PropertyValueChanged"));
    FOIProperties->SetOnPropertyValueError(MakeMethod(this, "PropertyValueError"));
    FOIProperties->SetOnBeforeUpdateNode(MakeMethod(this, "PropertyNodeBeforeUpdate"));
    FOIProperties->SetOnBeforeOpenObjectEditor(MakeMethod(this, "PropertyBeforeOpenObjectEditor"));
    FOIProperties->SetOnNodeMouseEnter(MakeMethod(this, "PropertyNodeMouseEnter"));
    // The view is watched for Show, so values are read again each time the page comes into view
    // (see eventFilter).
    FPropertiesView = FOIProperties->View();
    if (FPropertiesView)
        FPropertiesView->installEventFilter(this);

    FOIEvents = new TTMSFNCObjectInspector(FOwner);
    FOIEvents->SetParent(FPgEvents->Container());
    FOIEvents->SetAlign(TAlignLayout::Client);
    SetupInspector(FOIEvents);
    FOIEvents->View()->setAccessibleName(DisplayName() + QStringLiteral(" events"));
    FOIEvents->SetOnReadPropertyValue(MakeMethod(this, "EventReadPropertyValue"));
    FOIEvents->SetMode(TTMSFNCObjectInspector::oimEvents);
    if (FPlain) {
        // A plain object has signals instead of events.
        FOIEvents->SetVisible(false);
        // The signals tree sits on the Events page in place of the hidden events inspector, and
        // its view is watched so LoadSignals runs again on each Show.
        FTVSignals = NewToolTree(FOwner, FPgEvents->Container(), DisplayName() + QStringLiteral(" signals"));
        ToolTreeColumn(FTVSignals, QStringLiteral("Signal"), 260);
        ToolTreeColumn(FTVSignals, QStringLiteral("Receivers"), 90);
        ToolTreeColumn(FTVSignals, QStringLiteral("Declared in"));
        FTVSignals->SetColumnSizing(true);
        FSignalsView = FTVSignals->View();
        if (FSignalsView)
            FSignalsView->installEventFilter(this);
    }

    FTVPlus = NewToolTree(FOwner, FPgPlus->Container(), DisplayName() + QStringLiteral(" details"));
    ToolTreeColumn(FTVPlus, QStringLiteral("Item"), 220);
    ToolTreeColumn(FTVPlus, QStringLiteral("Detail"));
    FTVPlus->SetColumnSizing(true);
    // This placeholder row is cleared by LoadPlus, which runs through InspectComponent at the end
    // of this method.
    ToolTreeRow(FTVPlus, nullptr, QStringLiteral("itemname"), QStringLiteral("detaildetail"));
    FTVPlus->SetOnNodeMouseEnter(MakeMethod(this, "PlusNodeMouseEnter"));
    FPlusTreePopMenu = new TZKPopupMenu(FOwner);
    // Inspect is offered only when the tool is not on a repository root, which is the same rule
    // PlusInspectClick checks.
    if (!qobject_cast<TZKSRepoRoot*>(RefComp()))
        FPlusTreePopMenu->AddMenuItem(QStringLiteral("Inspect"), [this] { PlusInspectClick(); });
    FTVPlus->SetPopupMenu(FPlusTreePopMenu);

    FTVTypInfo = NewToolTree(FOwner, FPgTypInfo->Container(), DisplayName() + QStringLiteral(" type information"));
    // Wide enough for nested property names and class names; the hash code takes the rest.
    ToolTreeColumn(FTVTypInfo, QStringLiteral("Property"), 260);
    ToolTreeColumn(FTVTypInfo, QStringLiteral("Classname"), 180);
    ToolTreeColumn(FTVTypInfo, QStringLiteral("HashCode"));
    FTVTypInfo->SetColumnSizing(true);
    ToolTreeRow(FTVTypInfo, nullptr, QStringLiteral("itemname"), QStringLiteral("detaildetail"));

    // Filling comes last, once every page and tree exists.
    InspectComponent();
}

// ---------------------------------------------------------------- loading

void TZKVAMOToolInstTObjectInspector::InspectComponent()
{
    TComponent* comp = AppComponent();
    // Without a component nothing is loaded and the pages stay empty.
    if (!comp) {
        StatusMessageSet(QStringLiteral("Failed Initilization, Component not Assigned "));
        return;
    }
    // An exception from any loader stops the loaders after it, and its message goes to the status
    // bar.
    try {
        FOIProperties->SetObject(Inspected());
        FOIEvents->SetObject(Inspected());
        LoadPlus();
        LoadTypInfo();
        LoadSignals();
        StatusMessageSet(QStringLiteral("Inspecting ") + RefComp()->AppCompDisplayPath());
    } catch (const std::exception& E) {
        StatusMessageSet(QStringLiteral("Failed Initilization ") + ExceptionMessage(E));
    }
}

void TZKVAMOToolInstTObjectInspector::LoadPlus()
{
    TComponent* comp = AppComponent();
    // The last hovered node is forgotten before the clear, so Inspect cannot use a node that has
    // been freed.
    FPlusTreeNodeLast = nullptr;
    FTVPlus->ClearNodes();
    if (!comp)
        return;
    // The update guard brackets the whole rebuild, including the plain-object branch that returns
    // early.
    const TToolTreeUpdate update(FTVPlus);
    if (FPlain) {
        if (QObject* obj = Inspected())
            LoadPlainPlus(obj);
        return;
    }

    TTMSFNCTreeViewNode* g = ToolTreeHeader(FTVPlus, nullptr, QStringLiteral("Tag Data"));
    ToolTreeRow(FTVPlus, g, QStringLiteral("Tag"), QString::number(comp->Tag()));
    // TagString, TagFloat and TagObject are read only for a TControl.
    if (auto* fmx = qobject_cast<TControl*>(comp)) {
        ToolTreeRow(FTVPlus, g, QStringLiteral("TagString"), fmx->TagString());
        ToolTreeRow(FTVPlus, g, QStringLiteral("TagFloat"), FloatToStr(fmx->TagFloat()));
        ToolTreeRow(FTVPlus, g, QStringLiteral("TagObject"),
                    fmx->TagObject() ? fmx->TagObject()->ClassName() : QStringLiteral("Not Assigned"));
    }
    g->SetExpanded(true);

    g = ToolTreeHeader(FTVPlus, nullptr, QStringLiteral("TObject Data"));
    ToolTreeRow(FTVPlus, g, QStringLiteral("Class Name"), comp->ClassName());
    ToolTreeRow(FTVPlus, g, QStringLiteral("Unit Name"), comp->UnitName());
    ToolTreeRow(FTVPlus, g, QStringLiteral("Qualified Class Name"), comp->UnitName() + u'.' + comp->ClassName());
    ToolTreeRow(FTVPlus, g, QStringLiteral("Instance Size (bytes)"), QString::number(comp->InstanceSize()));
    ToolTreeRow(FTVPlus, g, QStringLiteral("Hash Code"), HashText(comp));
    g->SetExpanded(true);

    g = ToolTreeHeader(FTVPlus, nullptr, QStringLiteral("Component Data"));
    TTMSFNCTreeViewNode* cnt =
        ToolTreeRow(FTVPlus, g, QStringLiteral("Component Count"), QString::number(comp->ComponentCount()));
    // Each child row carries the child as its data object, which PlusInspectClick reads to open
    // it. An unnamed TButton at index 2 shows as "TButton[2]".
    for (int i = 0; i < comp->ComponentCount(); ++i) {
        TComponent* child = comp->Components(i);
        const QString item = child->Name().isEmpty()
                                 ? child->ClassName() + u'[' + QString::number(i) + u']'
                                 : child->Name() + QStringLiteral(" (") + child->ClassName() + u')';
        ToolTreeRow(FTVPlus, cnt, item, HashText(child))->SetDataObject(child);
    }
    cnt->SetExpanded(comp->ComponentCount() > 0);
    ToolTreeRow(FTVPlus, g, QStringLiteral("Component Index"), QString::number(comp->ComponentIndex()));
    if (TComponent* owner = comp->Owner()) {
        ToolTreeRow(FTVPlus, g, QStringLiteral("Owner Hash Code"), HashText(owner));
        ToolTreeRow(FTVPlus, g, QStringLiteral("Owner ClassName"), owner->ClassName());
        // Owner and parent are compared by hash code; a component without a parent counts as
        // "Owner <> Parent".
        TComponent* parent = comp->HasParent() ? comp->GetParentComponent() : nullptr;
        ToolTreeRow(FTVPlus, g,
                    parent && parent->HashCode() == owner->HashCode() ? QStringLiteral("Owner = Parent")
                                                                      : QStringLiteral("Owner <> Parent"));
    } else {
        ToolTreeRow(FTVPlus, g, QStringLiteral("Owner = unowned"), QStringLiteral("UNOWNED!!"));
    }
    TTMSFNCTreeViewNode* s = ToolTreeHeader(FTVPlus, g, QStringLiteral("Component State"));
    for (const TFlagText& f : kStateFlags)
        if (int(comp->ComponentState()) & f.Bit)
            ToolTreeRow(FTVPlus, s, QString::fromLatin1(f.Item), QString::fromLatin1(f.Detail));
    s->SetExpanded(true);
    s = ToolTreeHeader(FTVPlus, g, QStringLiteral("Component Style"));
    for (const TFlagText& f : kStyleFlags)
        if (int(comp->ComponentStyle()) & f.Bit)
            ToolTreeRow(FTVPlus, s, QString::fromLatin1(f.Item), QString::fromLatin1(f.Detail));
    s->SetExpanded(true);
    g->SetExpanded(true);

    g = ToolTreeHeader(FTVPlus, nullptr, comp->ClassName() + QStringLiteral(" descends from "));
    // Walks ClassParent from the direct parent up to the root, one row for each ancestor; the
    // component's own class is named in the header.
    for (TClass c = ClassParent(comp->ClassType()); c; c = ClassParent(c))
        ToolTreeRow(FTVPlus, g, ClassNameOf(c));
    g->SetExpanded(true);
}

void TZKVAMOToolInstTObjectInspector::LoadPlainPlus(QObject* AObject)
{
    TTMSFNCTreeViewNode* g = ToolTreeHeader(FTVPlus, nullptr, QStringLiteral("QObject Data"));
    const QString cls = ClassNameOf(AObject->metaObject());
    ToolTreeRow(FTVPlus, g, QStringLiteral("Class Name"), cls);
    ToolTreeRow(FTVPlus, g, QStringLiteral("Object Name"), AObject->objectName());
    ToolTreeRow(FTVPlus, g, QStringLiteral("Hash Code"), HashTextOf(AObject));
    // Child rows carry the child's mirror rather than the child itself. A child without a mirror
    // gets a null data object, so Inspect on that row does nothing.
    const QObjectList& children = AObject->children();
    TTMSFNCTreeViewNode* cnt = ToolTreeRow(FTVPlus, g, QStringLiteral("Child Count"), QString::number(children.size()));
    for (int i = 0; i < children.size(); ++i) {
        QObject* child = children.at(i);
        TTMSFNCTreeViewNode* n = ToolTreeRow(FTVPlus, cnt, PlainName(child, i), HashTextOf(child));
        n->SetDataObject(TZKSQtMirrors::MirrorOf(child));
    }
    cnt->SetExpanded(!children.isEmpty());
    if (QObject* parent = AObject->parent()) {
        ToolTreeRow(FTVPlus, g, QStringLiteral("Parent Hash Code"), HashTextOf(parent));
        ToolTreeRow(FTVPlus, g, QStringLiteral("Parent ClassName"), ClassNameOf(parent->metaObject()));
    } else {
        ToolTreeRow(FTVPlus, g, QStringLiteral("Parent"), QStringLiteral("none (top level)"));
    }
    g->SetExpanded(true);

    // Geometry, visibility and window rows are added only for widgets; a widget at 10,20 of 300 by
    // 200 shows "10, 20, 300 x 200".
    if (auto* w = qobject_cast<QWidget*>(AObject)) {
        g = ToolTreeHeader(FTVPlus, nullptr, QStringLiteral("Widget Data"));
        const QRect r = w->geometry();
        ToolTreeRow(FTVPlus, g, QStringLiteral("Geometry"),
                    QStringLiteral("%1, %2, %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        ToolTreeRow(FTVPlus, g, QStringLiteral("Visible"), BoolToStr(w->isVisible()));
        ToolTreeRow(FTVPlus, g, QStringLiteral("Enabled"), BoolToStr(w->isEnabled()));
        ToolTreeRow(FTVPlus, g, QStringLiteral("Window"), BoolToStr(w->isWindow()));
        g->SetExpanded(true);
    }

    g = ToolTreeHeader(FTVPlus, nullptr, cls + QStringLiteral(" descends from "));
    for (const QMetaObject* c = AObject->metaObject()->superClass(); c; c = c->superClass())
        ToolTreeRow(FTVPlus, g, ClassNameOf(c));
    g->SetExpanded(true);
}

void TZKVAMOToolInstTObjectInspector::LoadSignals()
{
    // The signals tree exists only for plain objects; for anything else this returns at once.
    if (!FTVSignals)
        return;
    FTVSignals->ClearNodes();
    QObject* obj = Inspected();
    if (!obj)
        return;
    const TToolTreeUpdate update(FTVSignals);
    const QMetaObject* mo = obj->metaObject();
    // Runs over every method, inherited ones included, so signals of every base class are listed
    // too.
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // A signal with default arguments is listed once, with all its parameters.
        if (m.methodType() != QMetaMethod::Signal || (m.attributes() & QMetaMethod::Cloned))
            continue;
        // The number of connections to the signal, which is read again on each load because
        // connections change.
        const int count = TReceivers::Of(obj, m);
        const QMetaObject* declared = mo;
        // Method i belongs to the first class, going up, whose methodOffset() is at or below i.
        // For example, if a class's own methods start at offset 40 and i = 12, the walk climbs to
        // a base class whose offset is at or below 12.
        while (declared->superClass() && declared->methodOffset() > i)
            declared = declared->superClass();
        TTMSFNCTreeViewNode* n = ToolTreeRow(FTVSignals, nullptr, QString::fromLatin1(m.methodSignature()),
                                             count == 0 ? QStringLiteral("none") : QString::number(count));
        n->SetText(2, ClassNameOf(declared));
    }
}

void TZKVAMOToolInstTObjectInspector::LoadTypInfo()
{
    TComponent* comp = AppComponent();
    QObject* obj = Inspected();
    // The root node pointer is cleared with the tree, so TypInfoPropertyPath never compares
    // against a freed node.
    FTypInfoNode = nullptr;
    FTVTypInfo->ClearNodes();
    if (!comp || !obj)
        return;
    const TToolTreeUpdate update(FTVTypInfo);
    FTypInfoNode = FTVTypInfo->AddNode(nullptr);
    FTypInfoNode->SetText(ColItem, comp->Name());
    FTypInfoNode->SetText(ColDetail, ClassNameOf(obj->metaObject()));
    FTypInfoNode->SetText(ColHash, HashText(comp));
    // The root is tagged ROOT through DBKey; AddTypInfoProps and TypInfoPropertyPath use the tag
    // to tell the root from nested rows.
    FTypInfoNode->SetDBKey(QStringLiteral("ROOT"));
    // path holds the objects from the root down to the current one, and is used to stop cycles.
    QList<const QObject*> path{obj};
    AddTypInfoProps(FTypInfoNode, obj, path);
    FTypInfoNode->SetExpanded(true);
}

void TZKVAMOToolInstTObjectInspector::AddTypInfoProps(TTMSFNCTreeViewNode* ANode, QObject* AObject,
                                                      QList<const QObject*>& APath)
{
    // The inspected object is expanded only at the root. Reached again as a property value, it
    // gets its row but no children.
    if (AObject == Inspected() && ANode->DBKey() != QLatin1String("ROOT"))
        return;
    // Property infos live as long as the class; the node keeps a pointer to the registry's copy.
    for (const TPropInfo& p : GetPropInfos(AObject, TPropOrder::Sorted)) {
        TTMSFNCTreeViewNode* n = FTVTypInfo->AddNode(ANode);
        n->SetText(ColItem, TZKVAMOFNCOIHelper::FNCGetPropInfoName(p));
        // The row's data object is the object that owns the property when that object is a
        // TObject, and null otherwise.
        n->SetDataObject(qobject_cast<TObject*>(AObject));
        switch (TZKVAMOFNCOIHelper::FNCGetPropInfoType(p)) {
        case TTypeKind::tkMethod:
            n->SetText(ColDetail, QStringLiteral("method"));
            break;
        // A class-typed property shows its value's class and hash, and the value is expanded in
        // turn as a subtree.
        case TTypeKind::tkClass: {
            QObject* value = GetQObjectProp(AObject, p);
            if (!value) {
                n->SetText(ColDetail, QStringLiteral("nil"));
                n->SetText(ColHash, QStringLiteral("-"));
                break;
            }
            n->SetText(ColDetail, ClassNameOf(value->metaObject()));
            n->SetText(ColHash, HashTextOf(value));
            // A reference cycle stops at an object already on the way down.
            if (APath.contains(value) && value != Inspected())
                break;
            // Appending before the recursion and removing after it keep APath equal to the chain
            // of ancestors. The same object can therefore appear on separate branches, but never
            // inside its own subtree.
            APath.append(value);
            AddTypInfoProps(n, value, APath);
            APath.removeLast();
            break;
        }
        default:
            n->SetText(ColDetail, QStringLiteral("val"));
            break;
        }
    }
}

QString TZKVAMOToolInstTObjectInspector::TypInfoPropertyPath(const QString& AHashCode) const
{
    TTMSFNCTreeViewNode* n = FTVTypInfo ? FTVTypInfo->FindNodeByTextAndColumn(AHashCode, ColHash) : nullptr;
    if (!n)
        return QStringLiteral("??");
    if (n == FTypInfoNode || n->DBKey() == QLatin1String("ROOT"))
        return QString();
    QString path = n->Text(ColItem) + QStringLiteral(" \\ ");
    for (TTMSFNCTreeViewNode* p = n->GetParent(); p && p->DBKey() != QLatin1String("ROOT"); p = p->GetParent())
        path.prepend(p->Text(ColItem) + QStringLiteral(" \\ "));
    return path;
}

// ---------------------------------------------------------------- property edits

void TZKVAMOToolInstTObjectInspector::PropertyReadProperty(TObject*, TObject*, const TPropInfo*, QString, TTypeKind,
                                                           bool* ACanRead)
{
    *ACanRead = true;
}

// The value is always readable; only its shown text may be replaced by the mask.
void TZKVAMOToolInstTObjectInspector::PropertyReadPropertyValue(TObject*, TObject*, const TPropInfo*,
                                                                QString APropertyName, TTypeKind APropertyType,
                                                                QString* APropertyValue, bool* ACanRead)
{
    *ACanRead = true;
    // The value of a private component's property is shown as the session keeps it.
    if (APropertyValue && ZKPrivacy::MasksValue(Inspected(), APropertyName, APropertyType))
        *APropertyValue = ZKPrivacy::MaskText();
}

void TZKVAMOToolInstTObjectInspector::PropertyNodeBeforeUpdate(TObject*, TTMSFNCTreeViewNode* ANode, int AColumn,
                                                               QString* AText, bool* ACanUpdate)
{
    // The node shows a value that looks like markup escaped: the value itself is its plain text.
    const QString oldText = ANode->PlainText(AColumn);
    // An edit whose old and new texts are equal after TrimControl is refused, so no step is
    // created for it.
    if (TrimControl(oldText) == TrimControl(*AText)) {
        *ACanUpdate = false;
        return;
    }
    *ACanUpdate = true;
    // A step left over from an earlier edit that never completed is dropped before the new one
    // starts.
    DiscardStep();
    QString message = QStringLiteral("Object Inspector Modification");
    if (TZKEditHistory* history = EditHistory(); history && !history->PendingNote().isEmpty())
        message += QStringLiteral(" (") + history->PendingNote() + u')';
    FStep = new TZKSSessionStepInspector(message, true);
    // The node keeps "old --> new" as its data string, and the step keeps the old value for the
    // history.
    ANode->SetDataString(oldText + QStringLiteral(" --> ") + *AText);
    FStep->SetPreviousValue(oldText);
}

void TZKVAMOToolInstTObjectInspector::PropertyWriteValue(TObject*, TObject* AObject, const TPropInfo* APropInfo,
                                                         QString APropertyName, TTypeKind APropertyType,
                                                         QString* APropertyValue, bool* ACanWrite)
{
    // An edit is recorded for the component it changes: with the component or its item gone
    // there is nothing to record it for, so nothing is written.
    if (!AppComponent() || !RefComp()) {
        *ACanWrite = false;
        DiscardStep();
        StatusMessageSet(QStringLiteral(" Component is no longer available"));
        return;
    }
    *ACanWrite = true;
    // The refusal of an earlier value is not the news any more.
    if (FValueErrorShown) {
        FValueErrorShown = false;
        StatusMessageSet(QStringLiteral("Inspecting ") + RefComp()->AppCompDisplayPath());
    }
    // An edit that did not pass the node update check is not recorded.
    if (!FStep || !SR())
        return;
    // The screen list is read once, so the step's screens and its before shots cover the same
    // forms.
    const QStringList screens = SR()->ScreenList();
    // A plain object's properties are its own (AObject is nil for it): no path before the name.
    FStep->SetPropertyName((AObject ? TypInfoPropertyPath(HashText(AObject)) : QString()) + APropertyName);
    QString value = *APropertyValue;
    // An enumeration arrives as its ordinal text. It is stored by name when the text parses and
    // GetEnumName returns a name for that ordinal; otherwise the number is kept.
    if (APropertyType == TTypeKind::tkEnumeration && APropInfo) {
        bool ok = false;
        const int ordinal = value.toInt(&ok);
        if (ok) {
            const QString name = GetEnumName(*APropInfo, ordinal);
            if (!name.isEmpty())
                value = name;
        }
    }
    FStep->SetPropertyValue(value);
    FStep->SetSubject(Inspected(), APropertyType);
    FStep->SetCompPath(RefComp()->AppCompPath());
    // Each screen gets a diff holding its before shot; PropertyValueChanged fills in the after
    // shot.
    FStep->ScreensInit(screens);
    // A screen that cannot be pictured (a form renamed since the repository was built, one of
    // no size) is left out of the step: the user's edit is written and recorded all the same.
    for (const QString& screen : screens) {
        try {
            const TGUID before = SR()->ScreenShot(screen);
            auto* diff = new TZKSSessionScreenDiff(screen);
            diff->SetBeforeGuid(before);
            FStep->ScreenDiffs()->Add(diff);
        } catch (const std::exception& E) {
            ScreenShotFailed(screen, E);
        }
    }
    // A change the forms cannot show is pictured on the component itself, as one more screen
    // named after its path.
    TComponent* comp = AppComponent();
    if (comp && !TZKSRepository::ShownOnForm(comp)) {
        FStep->SetStepMessage(FStep->StepMessage() + TZKSSessionStepInspector::NotVisibleNote());
        try {
            const TGUID before = SR()->ComponentShot(comp);
            auto* diff = new TZKSSessionScreenDiff(FStep->CompPath());
            diff->SetBeforeGuid(before);
            FStep->ScreenDiffs()->Add(diff);
        } catch (const std::exception& E) {
            ScreenShotFailed(FStep->CompPath(), E);
        }
    }
}

// The failure goes to both the debug log and the status bar, and the step keeps whatever diffs it
// already has.
void TZKVAMOToolInstTObjectInspector::ScreenShotFailed(const QString& AScreen, const std::exception& AError)
{
    const QString text = QStringLiteral("No screenshot of ") + AScreen + QStringLiteral(": ") + ExceptionMessage(AError);
    GlobalLogger().Debug(text);
    StatusMessageSet(text);
}

void TZKVAMOToolInstTObjectInspector::PropertyValueChanged(TObject*, TObject*, const TPropInfo*, QString, TTypeKind,
                                                           QString APropertyValue)
{
    // Without a pending step or a repository nothing is recorded, and FStep is left as it is.
    if (!FStep || !SR())
        return;
    TZKSSessionStepInspector* step = FStep;
    // From here on the tool no longer owns the step, so DiscardStep cannot free it while the shots
    // are taken.
    FStep = nullptr;
    // A screen whose pixels did not change reuses its before picture's PNG (the repository
    // compares each picture with the form's previous one). One that cannot be pictured now keeps
    // its before picture only.
    for (int i = 0; i < step->ScreenDiffs()->Count(); ++i) {
        TZKSSessionScreenDiff* diff = step->ScreenDiff(i);
        try {
            // The diff added for a component that is not shown on a form is shot from the
            // component, and all other diffs are shot from their form.
            if (step->IsComponentScreen(diff)) {
                TComponent* comp = AppComponent();
                if (!comp)
                    throw Exception(QStringLiteral("Component is no longer available"));
                diff->SetAfterGuid(SR()->ComponentShot(comp));
            } else {
                diff->SetAfterGuid(SR()->ScreenShot(diff->ScreenName()));
            }
        } catch (const std::exception& E) {
            ScreenShotFailed(diff->ScreenName(), E);
        }
    }
    // The history keeps the values as the property had them, whatever the session keeps.
    const QString before = step->PreviousValue();
    // PreviousValue is read before StepAdd passes the step to the session.
    SR()->Session()->StepAdd(step);
    if (TZKEditHistory* history = EditHistory())
        history->EditRecorded(AppComponent(), *step, before, APropertyValue);
}

TZKEditHistory* TZKVAMOToolInstTObjectInspector::EditHistory() const
{
    // Returns null when the CV info, its proxy or the proxy's view is missing; callers skip
    // history work in that case.
    TZKKestrinCVProxy* proxy = InspectorCVInfo() ? InspectorCVInfo()->CVKestrinProxy() : nullptr;
    return proxy && proxy->KestrinCV() ? proxy->KestrinCV()->EditHistory() : nullptr;
}

void TZKVAMOToolInstTObjectInspector::PropertyValueError(TObject*, TObject*, const TPropInfo*, QString, QString,
                                                         QString AMessage)
{
    // The property kept its value: nothing to record.
    DiscardStep();
    StatusMessageSet(AMessage);
    // The flag lets the next successful write restore the "Inspecting" message.
    FValueErrorShown = true;
}

void TZKVAMOToolInstTObjectInspector::PropertyBeforeOpenObjectEditor(TObject*, TObject* AObject,
                                                                     TTypeKind APropertyType, bool* ACanOpen)
{
    // Only class-typed properties are redirected; ACanOpen is left untouched for all others.
    if (APropertyType != TTypeKind::tkClass)
        return;
    TZKKestrinCVProxy* proxy = InspectorCVInfo() ? InspectorCVInfo()->CVKestrinProxy() : nullptr;
    // An object that the repository tree holds is shown there instead of in an editor. Otherwise a
    // hovered node that has children is expanded in place, and only when neither applies does the
    // editor open.
    if (AObject && proxy && proxy->HashInTree(AObject->HashCode())) {
        proxy->SwitchToHash(AObject->HashCode());
        *ACanOpen = false;
    } else if (FPropNode && FPropNode->GetChildCount() > 0) {
        FOIProperties->ExpandNode(FPropNode, true);
        *ACanOpen = false;
    } else {
        *ACanOpen = true;
    }
}

void TZKVAMOToolInstTObjectInspector::PropertyNodeMouseEnter(TObject*, TTMSFNCTreeViewNode* ANode)
{
    // Remembers the last property node the mouse entered, which PropertyBeforeOpenObjectEditor
    // uses.
    FPropNode = ANode;
}

// ---------------------------------------------------------------- events, reload, export, inspect

void TZKVAMOToolInstTObjectInspector::EventReadPropertyValue(TObject*, TObject* AObject, const TPropInfo* APropInfo,
                                                             QString APropertyName, TTypeKind APropertyType,
                                                             QString* APropertyValue, bool*)
{
    // Procedure-typed events always show the text "Procedure", and types other than methods keep
    // the inspector's own text.
    if (APropertyType == TTypeKind::tkProcedure) {
        *APropertyValue = QStringLiteral("Procedure");
        return;
    }
    if (APropertyType != TTypeKind::tkMethod)
        return;
    try {
        // The event is looked up on the component's own class first, falling back to the object
        // and property info the inspector passed. A handler shows as "Class.method", an unassigned
        // event as "-", and any failure as "RTTI Failed".
        TObject* comp = AppComponent() ? static_cast<TObject*>(AppComponent()) : AObject;
        std::optional<TPropInfo> p = comp ? GetPropInfo(comp->ClassType(), APropertyName) : std::nullopt;
        if (!p && APropInfo && AObject) {
            comp = AObject;
            p = *APropInfo;
        }
        if (!p)
            throw Exception(QStringLiteral("No such event"));
        const TMethod m = GetMethodProp(comp, *p);
        if (!m.HasObject())
            *APropertyValue = QStringLiteral("-");
        else
            *APropertyValue = QString::fromLatin1(m.Data->metaObject()->className()) + u'.'
                              + (m.Code.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m.Code));
    } catch (...) {
        *APropertyValue = QStringLiteral("RTTI Failed");
    }
}

void TZKVAMOToolInstTObjectInspector::PlusNodeMouseEnter(TObject*, TTMSFNCTreeViewNode* ANode)
{
    // Remembers the last Plus row the mouse entered, for the Inspect menu item.
    FPlusTreeNodeLast = ANode;
}

bool TZKVAMOToolInstTObjectInspector::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Values are read again each time the properties page is shown, unless the component is being
    // destroyed.
    if (AEvent->type() == QEvent::Show && AWatched == FPropertiesView && FOIProperties) {
        TComponent* comp = AppComponent();
        if (comp && !comp->IsDestroying())
            FOIProperties->RefreshValues();
    }
    // Connections come and go: the counts are read again each time the signals are shown.
    if (AEvent->type() == QEvent::Show && AWatched == FSignalsView && FSignalsView)
        LoadSignals();
    // The event is always passed on, so the base class keeps its own handling.
    return TZKVAMOPluginToolInstance::eventFilter(AWatched, AEvent);
}

void TZKVAMOToolInstTObjectInspector::ReloadClick()
{
    TComponent* comp = AppComponent();
    if (!comp || comp->IsDestroying()) {
        StatusMessageSet(QStringLiteral(" Component is no longer available"));
        return;
    }
    // Reload rebuilds the properties, events, Plus and signals views; the TypInfo tree keeps the
    // nodes it already has.
    FOIProperties->RebuildList();
    FOIEvents->RebuildList();
    LoadPlus();
    LoadSignals();
}

void TZKVAMOToolInstTObjectInspector::ExportComponentText()
{
    TComponent* comp = AppComponent();
    if (!comp || comp->IsDestroying()) {
        StatusMessageSet(QStringLiteral(" Component is no longer available"));
        return;
    }
    // A plain object has no component text, and the Export button is never created for one.
    if (!Session() || FPlain)
        return;
    auto* step = new TZKSSessionCompExport(
        QStringLiteral("Component ") + RefComp()->AppCompDisplayName() + QStringLiteral(" exported to text"),
        true);
    // The text goes through ZKPrivacy, so the session holds it in the same form it keeps private
    // values.
    step->SetTxtExport(ZKPrivacy::ComponentText(comp));
    Session()->StepAdd(step);
    // The Plus tree follows as a second session step, right after the text.
    ExportPlusTree();
    StatusMessageSet(QStringLiteral("Exported to the session: ") + RefComp()->AppCompDisplayName());
}

void TZKVAMOToolInstTObjectInspector::ExportPlusTree()
{
    if (!RefComp() || !Session())
        return;
    // The tree is written to an in-memory buffer, and seek(0) rewinds it so AddInfoStream reads
    // from the start.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TTMSFNCPersistence::SaveSettingsToStream(FTVPlus, &buf);
    buf.seek(0);
    auto* step = new TZKSSessionStepInfoTree(
        QStringLiteral("Export Plus : ") + RefComp()->AppCompDisplayName(), QStringLiteral("json"));
    // The stream is stored under the step's header before the step itself is added.
    Session()->AddInfoStream(buf, step->InfoStreamHeader());
    Session()->StepAdd(step);
}

void TZKVAMOToolInstTObjectInspector::PlusInspectClick()
{
    TZKSupportRepoCompRef* ref = RefComp();
    TComponent* comp = AppComponent();
    if (!ref || !comp || qobject_cast<TZKSRepoRoot*>(ref) || !FPlusTreeNodeLast)
        return;
    // Only a row whose data object is a TComponent can be opened; header rows and rows without
    // data do nothing.
    auto* target = qobject_cast<TComponent*>(FPlusTreeNodeLast->DataObject());
    if (!target)
        return;
    try {
        TZKKestrinCVProxy* proxy = InspectorCVInfo() ? InspectorCVInfo()->CVKestrinProxy() : nullptr;
        // A component the repository holds already is shown where it is; a plain object's
        // mirror only there.
        if (proxy && proxy->HashInTree(target->HashCode())) {
            proxy->SwitchToHash(target->HashCode());
            return;
        }
        if (FPlain || IsQtMirror(target))
            return;
        TZKSRepoRoot* root = nullptr;
        // The new item is added to the repository root of the tree the inspected component belongs
        // to.
        if (!proxy || !proxy->RepoRootByHash(comp->HashCode(), root) || !root)
            return;
        auto* item = new TZKSupportRepoItem(target);
        item->ToolAdd(new TZKVAMOInspTObject(item));
        // The root's dictionary owns the item; one it refuses is not kept anywhere.
        if (!root->AddFolderChild(item)) {
            delete item;
            return;
        }
        // The new item is listed under a "Components" label of the current item, then the current
        // node is reloaded and the view switches to the new item.
        ref->AddLabel(QStringLiteral("Components"))->AddChild(item);
        proxy->ReloadNodeByHash(comp->HashCode());
        proxy->SwitchToHash(item->AppCompHash());
    } catch (const std::exception&) {
        // A failure here is only written to the debug log.
        GlobalLogger().Debug(QStringLiteral("!@!@!!@"));
    }
}
