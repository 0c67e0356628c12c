/*
 * Shows the properties of one object as a two-column tree of names and values, or only its event
 * properties in events mode, and writes edited values back. RebuildList walks the object through
 * AddProperties, AddListItems, AddPropertyNode and AddSetElements, and records a TEntry for each
 * node in FEntries. Every later lookup goes through EntryOf. The delegate picks an editor from
 * NodeValueNames and NodePropInfo. Typed edits, combo picks and toggles all end in EditNodeValue,
 * which runs the before-update and write handlers, sets the property text and refreshes.
 * RefreshValues rereads values in place and rebuilds only when a sub-object was swapped.
 */
#include "platform/widgets/inspectorgrid.h"

#include "platform/widgets/fnchtml.h"

#include <QApplication>

#include <algorithm>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

REGISTER_CLASS(TTMSFNCObjectInspector, "platform.widgets.objectinspector");
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorReadPropertyEvent);
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorReadPropertyValueEvent);
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorWritePropertyValueEvent);
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorPropertyValueChangedEvent);
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorPropertyValueErrorEvent);
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorBeforeOpenObjectEditorEvent);
REGISTER_EVENT_TYPE(TTMSFNCObjectInspectorBeforeUpdateNodeEvent);

namespace {

// Sub-objects deeper than this are listed but not expanded (a guard against endless chains).
constexpr int kMaxDepth = 8;

// A sub-object the inspected object holds (font, margins, collection) rather than a reference
// to another component.
bool IsSubObject(const TObject* AValue)
{
    if (!AValue)
        return false;
    // A component counts only when it is flagged as a sub-component, so references to ordinary
    // components are not expanded. Any other persistent object counts.
    if (auto* c = qobject_cast<const TComponent*>(AValue))
        return c->ComponentStyle().testFlag(TComponent::csSubComponent);
    return qobject_cast<const TPersistent*>(AValue) != nullptr;
}

bool IsBooleanProp(const TPropInfo& AProp)
{
    return AProp.Kind() == TTypeKind::tkEnumeration && AProp.IsBoolean();
}

// Shown values are node texts, which the kit renders as markup: a value that looks like markup
// is shown as the text it is.
QString DisplayText(const QString& AValue)
{
    // "<b>x</b>" is shown as those characters rather than as bold text.
    return TMSFNCHTML::IsHTML(AValue) ? AValue.toHtmlEscaped() : AValue;
}

// The top of the ownership chain: where handlers and referable components live.
TComponent* RootOf(QObject* AObject)
{
    // When the object is not a component itself, the GetOwner links of persistents are climbed
    // until a component turns up. Owner links are then followed to the top. The result is null
    // when no component is reached.
    TComponent* c = qobject_cast<TComponent*>(AObject);
    for (TPersistent* p = qobject_cast<TPersistent*>(AObject); !c && p; p = p->GetOwner())
        c = qobject_cast<TComponent*>(p);
    while (c && c->Owner())
        c = c->Owner();
    return c;
}

}  // namespace

// ---------------------------------------------------------------- delegate

// Editors by kind: a drop-down of names for enumerations, an editable drop-down of names for
// references and events, a line for everything else. Booleans and set elements toggle with a
// click anywhere in their value cell. Draws the grid lines in the columns' stroke colours.
class TObjectInspectorDelegate : public TTMSFNCHTMLDelegate {
public:
    TObjectInspectorDelegate(TTMSFNCObjectInspector* AInspector, QObject* AParent)
        : TTMSFNCHTMLDelegate(AParent), FInspector(AInspector)
    {
    }

    // The combo for enumerations has a fixed list. The editable combo serves other named lists,
    // such as component references and event handlers. Any other property gets a frameless line
    // edit.
    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        TTMSFNCTreeViewNode* node = TTMSFNCObjectInspector::NodeOfIndex(AIndex);
        const QStringList names = node ? FInspector->NodeValueNames(node) : QStringList();
        const TPropInfo* prop = node ? FInspector->NodePropInfo(node) : nullptr;
        if (!names.isEmpty() && prop && prop->Kind() == TTypeKind::tkEnumeration) {
            auto* combo = new QComboBox(AParent);
            combo->setAccessibleName(AIndex.siblingAtColumn(0).data().toString());
            combo->addItems(names);
            combo->setMaxVisibleItems(20);
            // Picking an item commits and closes at once. The const_cast is needed because
            // createEditor is const while the signals are not.
            QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
                auto* self = const_cast<TObjectInspectorDelegate*>(this);
                Q_EMIT self->commitData(combo);
                Q_EMIT self->closeEditor(combo, QAbstractItemDelegate::NoHint);
            });
            // The list opens at once: one click picks a value.
            QTimer::singleShot(0, combo, [combo] {
                // The timer is tied to the combo, so it never fires after the combo is gone. The
                // visibility check skips the popup when the editor was hidden first.
                if (combo->isVisible())
                    combo->showPopup();
            });
            return combo;
        }
        if (!names.isEmpty()) {
            auto* combo = new QComboBox(AParent);
            combo->setEditable(true);
            // NoInsert keeps typed text out of the list. That text still reaches the model through
            // currentText in setModelData.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setAccessibleName(AIndex.siblingAtColumn(0).data().toString());
            combo->addItems(names);
            QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
                auto* self = const_cast<TObjectInspectorDelegate*>(this);
                Q_EMIT self->commitData(combo);
                Q_EMIT self->closeEditor(combo, QAbstractItemDelegate::NoHint);
            });
            return combo;
        }
        auto* edit = new QLineEdit(AParent);
        edit->setFrame(false);
        edit->setAccessibleName(AIndex.siblingAtColumn(0).data().toString());
        if (prop && (prop->Kind() == TTypeKind::tkInteger || prop->Kind() == TTypeKind::tkInt64 ||
                     prop->Kind() == TTypeKind::tkFloat))
            edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Q_UNUSED(AOption);
        return edit;
    }

    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override
    {
        const QString text = AIndex.data(Qt::DisplayRole).toString();
        if (auto* combo = qobject_cast<QComboBox*>(AEditor)) {
            // MatchFixedString matches without regard to case, so "true" finds "True". An editable
            // combo first shows the exact text. A match then replaces it with the list item's
            // spelling.
            const int i = combo->findText(text, Qt::MatchFixedString);
            if (combo->isEditable())
                combo->setEditText(text);
            if (i >= 0)
                combo->setCurrentIndex(i);
            return;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(AEditor)) {
            edit->setText(text);
            edit->selectAll();
        }
    }

    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override
    {
        QString text;
        if (auto* combo = qobject_cast<QComboBox*>(AEditor))
            text = combo->currentText();
        else if (auto* edit = qobject_cast<QLineEdit*>(AEditor))
            text = edit->text();
        else
            return;
        // Every editor kind ends in one EditRole write of its text. Editors of any other kind
        // write nothing.
        AModel->setData(AIndex, text, Qt::EditRole);
    }

    void updateEditorGeometry(QWidget* AEditor, const QStyleOptionViewItem& AOption, const QModelIndex&) const override
    {
        // The bottom pixel row, where paint draws the grid line, is left uncovered.
        AEditor->setGeometry(AOption.rect.adjusted(0, 0, 0, -1));
    }

    bool editorEvent(QEvent* AEvent, QAbstractItemModel* AModel, const QStyleOptionViewItem& AOption,
                     const QModelIndex& AIndex) override
    {
        TTMSFNCTreeViewNode* node = TTMSFNCObjectInspector::NodeOfIndex(AIndex);
        // Toggling applies only to check-box cells in the value column whose property can be
        // written.
        const bool toggles = node && AIndex.column() == TTMSFNCObjectInspector::ValueColumn &&
                             node->CheckBox(TTMSFNCObjectInspector::ValueColumn) && FInspector->IsNodeEditable(node);
        if (toggles) {
            const QEvent::Type t = AEvent->type();
            // Press and double click are consumed, so the base class neither toggles nor starts an
            // edit. The toggle happens once, on release.
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
                return static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton;
            if (t == QEvent::MouseButtonRelease) {
                auto* me = static_cast<QMouseEvent*>(AEvent);
                // A release outside the cell, after the press was dragged away, does nothing.
                if (me->button() != Qt::LeftButton || !AOption.rect.contains(me->position().toPoint()))
                    return false;
                // The inverse of the node's current state is sent. A click anywhere in the cell
                // counts, not just on the box.
                AModel->setData(AIndex, node->Checked(TTMSFNCObjectInspector::ValueColumn) ? Qt::Unchecked : Qt::Checked,
                                Qt::CheckStateRole);
                return true;
            }
        }
        return TTMSFNCHTMLDelegate::editorEvent(AEvent, AModel, AOption, AIndex);
    }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        TTMSFNCHTMLDelegate::paint(APainter, AOption, AIndex);
        // An empty colour means the platform's default colour: say so rather than show nothing.
        if (AIndex.column() == TTMSFNCObjectInspector::ValueColumn && AIndex.data(Qt::DisplayRole).toString().isEmpty())
            if (TTMSFNCTreeViewNode* node = TTMSFNCObjectInspector::NodeOfIndex(AIndex); node && IsDefaultColour(node)) {
                APainter->save();
                APainter->setPen(AOption.palette.color(QPalette::Disabled, QPalette::Text));
                QFont italic = AOption.font;
                italic.setItalic(true);
                APainter->setFont(italic);
                APainter->drawText(AOption.rect.adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, DefaultColourText());
                APainter->restore();
            }
        TTMSFNCTreeViewColumns* cols = FInspector->Columns();
        if (AIndex.column() >= cols->Count())
            return;
        // Each column's own stroke colour is used. An invalid colour means that column gets no
        // grid lines.
        const QColor stroke = cols->Items(AIndex.column())->Stroke()->PaintColor();
        if (!stroke.isValid())
            return;
        APainter->save();
        QColor line = stroke;
        // An alpha of 90 out of 255 makes the lines faint.
        line.setAlpha(90);
        APainter->setPen(line);
        const QRect r = AOption.rect;
        APainter->drawLine(r.bottomLeft(), r.bottomRight());
        // The vertical separator is drawn only on the right edge of the name column.
        if (AIndex.column() == TTMSFNCObjectInspector::NameColumn)
            APainter->drawLine(r.topRight(), r.bottomRight());
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize s = TTMSFNCHTMLDelegate::sizeHint(AOption, AIndex);
        // Rows are at least the font height plus 8 pixels, so the editors fit.
        s.setHeight(qMax(s.height(), AOption.fontMetrics.height() + 8));
        return s;
    }

    static QString DefaultColourText() { return QStringLiteral("(default)"); }

    // A text property holding a colour ("FontColor") whose empty value stands for the default.
    bool IsDefaultColour(const TTMSFNCTreeViewNode* ANode) const
    {
        // Set element rows share their set's property information, so they are excluded
        // explicitly.
        const TPropInfo* p = FInspector->NodePropInfo(ANode);
        if (!p || FInspector->IsSetElementNode(ANode))
            return false;
        const TTypeKind k = p->Kind();
        const bool text = k == TTypeKind::tkString || k == TTypeKind::tkUString || k == TTypeKind::tkLString ||
                          k == TTypeKind::tkWString;
        // The name suffix is matched with case: "FontColor" qualifies, "FontColour" does not.
        return text && p->Name().endsWith(QLatin1String("Color"));
    }

private:
    TTMSFNCObjectInspector* FInspector;
};

// ---------------------------------------------------------------- inspector

TTMSFNCObjectInspector::TTMSFNCObjectInspector(TComponent* AOwner) : TTMSFNCTreeView(AOwner)
{
    // Column set-up is batched between BeginUpdate and EndUpdate.
    BeginUpdate();
    TTMSFNCTreeViewColumn* name = Columns()->Add();
    name->SetName(QStringLiteral("Column0"));
    name->SetText(QStringLiteral("Name"));
    name->SetWidth(180);
    TTMSFNCTreeViewColumn* value = Columns()->Add();
    value->SetName(QStringLiteral("Column1"));
    value->SetText(QStringLiteral("Value"));
    value->SetWidth(150);
    // IsCellEditable requires CustomEditor on the value column. Without it, nothing can be typed.
    value->SetCustomEditor(true);
    for (TTMSFNCTreeViewColumn* c : {name, value})
        c->Stroke()->SetColor(0xFFD0D0D0);
    EndUpdate();
    SetColumnSizing(true);
    SetClipboardMode(tcmTextOnly);

    QTreeView* v = View();
    // The delegate is parented to the view and is deleted with it.
    v->setItemDelegate(new TObjectInspectorDelegate(this, v));
    // No SelectedClicked: the click handler below opens the editor at once, also on a selected
    // row (the view's own delayed edit would refuse that edit and open late).
    v->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    v->setAlternatingRowColors(false);
    v->setIndentation(14);
    v->setAccessibleName(QStringLiteral("Object inspector"));
    // A click on a value opens its editor, as in the property editors of desktop IDEs.
    connect(v, &QTreeView::clicked, this, [this](const QModelIndex& AIndex) {
        // Clicks that arrive while the inspector is being destroyed are ignored.
        if (AIndex.column() != ValueColumn || IsDestroying())
            return;
        TTMSFNCTreeViewNode* n = NodeOfIndex(AIndex);
        // Check-box cells are toggled by the delegate instead. A cell that already holds a widget
        // is skipped, so no second editor opens.
        if (n && !n->CheckBox(ValueColumn) && IsNodeEditable(n) && !View()->indexWidget(AIndex))
            View()->edit(AIndex);
    });
    // A double click on the name of an object property opens its object editor.
    connect(v, &QTreeView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        if (AIndex.column() != NameColumn || IsDestroying())
            return;
        TTMSFNCTreeViewNode* n = NodeOfIndex(AIndex);
        const TPropInfo* p = n ? NodePropInfo(n) : nullptr;
        // Only class properties without children open an object editor: references, not expanded
        // sub-objects.
        if (p && p->Kind() == TTypeKind::tkClass && n->GetChildCount() == 0)
            RunHandler([&] { OpenObjectEditor(n); });
    });
}

TTMSFNCObjectInspector::~TTMSFNCObjectInspector()
{
    // The destroyed connection is cut first, so the inspected object's destruction can no longer
    // reach this inspector.
    QObject::disconnect(FDestroyedConnection);
    FEntries.clear();
}

void TTMSFNCObjectInspector::SetObject(QObject* AObject)
{
    // The previous object's connection is dropped, so that object's later destruction no longer
    // clears the new list.
    QObject::disconnect(FDestroyedConnection);
    FObject = AObject;
    if (AObject)
        FDestroyedConnection = connect(AObject, &QObject::destroyed, this, [this] { ObjectDestroyed(); });
    RebuildList();
}

void TTMSFNCObjectInspector::SetMode(TTMSFNCObjectInspectorMode A)
{
    if (FMode == A)
        return;
    FMode = A;
    RebuildList();
}

void TTMSFNCObjectInspector::ObjectDestroyed()
{
    // The list is not cleared while the inspector itself is being destroyed.
    FObject = nullptr;
    if (!IsDestroying())
        Clear();
}

void TTMSFNCObjectInspector::Clear()
{
    // The nodes go before the entries that are keyed by their pointers.
    ClearNodes();
    FEntries.clear();
}

const TTMSFNCObjectInspector::TEntry* TTMSFNCObjectInspector::EntryOf(const TTMSFNCTreeViewNode* ANode) const
{
    auto it = FEntries.constFind(ANode);
    return it == FEntries.constEnd() ? nullptr : &it.value();
}

QString TTMSFNCObjectInspector::PathOf(const TTMSFNCTreeViewNode* ANode) const
{
    QStringList parts;
    // Name texts are joined from the root down, giving paths such as "Font.Style".
    for (const TTMSFNCTreeViewNode* n = ANode; n; n = n->GetParent())
        parts.prepend(n->PlainText(NameColumn));
    return parts.join(u'.');
}

void TTMSFNCObjectInspector::RebuildList()
{
    if (IsDestroying())
        return;
    // Expansion and selection are saved as name paths, because every node is recreated. Paths that
    // no longer resolve are dropped.
    QStringList expanded;
    QString selected;
    for (TTMSFNCTreeViewNode* n : AllNodes())
        if (n->Expanded())
            expanded << PathOf(n);
    if (TTMSFNCTreeViewNode* s = SelectedNode())
        selected = PathOf(s);
    BeginUpdate();
    Clear();
    QObject* obj = FObject.data();
    auto* comp = qobject_cast<TComponent*>(obj);
    // A component that is already being destroyed is not read, so the list stays empty.
    if (obj && !(comp && comp->IsDestroying())) {
        // The path starts with the object itself, so a property that refers back to it is listed
        // but not expanded.
        QList<const QObject*> path{obj};
        AddProperties(nullptr, obj, path, 0);
    }
    for (const QString& p : expanded)
        if (TTMSFNCTreeViewNode* n = FindPropertyNode(p))
            n->SetExpanded(true);
    if (!selected.isEmpty())
        if (TTMSFNCTreeViewNode* n = FindPropertyNode(selected))
            SelectNode(n);
    EndUpdate();
}

bool TTMSFNCObjectInspector::CanRead(QObject* AObject, const TPropInfo& AProp) const
{
    bool canRead = true;
    // The handler may set canRead to false to hide the property. Without a handler, every property
    // is shown.
    if (FOnReadProperty.Assigned())
        CallMethod(FOnReadProperty, Q_ARG(TObject*, const_cast<TTMSFNCObjectInspector*>(this)),
                   Q_ARG(TObject*, qobject_cast<TObject*>(AObject)),
                   Q_ARG(const TPropInfo*, &AProp), Q_ARG(QString, TZKVAMOFNCOIHelper::FNCGetPropInfoName(AProp)),
                   Q_ARG(TTypeKind, AProp.Kind()), Q_ARG(bool*, &canRead));
    return canRead;
}

void TTMSFNCObjectInspector::AddProperties(TTMSFNCTreeViewNode* AParent, QObject* AObject, QList<const QObject*>& APath,
                                           int ADepth)
{
    // Items of a list come first, and only in properties mode. The list object's own properties
    // follow.
    if (auto* list = qobject_cast<TPersistentList*>(AObject); list && FMode == oimProperties)
        AddListItems(AParent, list, APath, ADepth);
    for (const TPropInfo& p : GetPropInfos(AObject, TPropOrder::Sorted)) {
        const bool isEvent = p.Kind() == TTypeKind::tkMethod || p.Kind() == TTypeKind::tkProcedure;
        // Events mode keeps only method and procedure properties, and properties mode keeps all
        // the others.
        if (isEvent != (FMode == oimEvents))
            continue;
        if (!CanRead(AObject, p))
            continue;
        AddPropertyNode(AParent, AObject, p, APath, ADepth);
    }
}

void TTMSFNCObjectInspector::AddListItems(TTMSFNCTreeViewNode* AParent, TPersistentList* AList, QList<const QObject*>& APath,
                                          int ADepth)
{
    for (int i = 0; i < AList->ListCount(); ++i) {
        TObject* item = AList->ListItem(i);
        if (!item)
            continue;
        TTMSFNCTreeViewNode* n = AddNode(AParent);
        QString caption = QStringLiteral("[%1]").arg(i);
        // Captions read "[2]", or "[2] Name" when the item has a display name. The name is escaped
        // like any value text.
        if (auto* ci = qobject_cast<TCollectionItem*>(item); ci && !ci->DisplayName().isEmpty())
            caption += u' ' + DisplayText(ci->DisplayName());
        n->SetTexts({caption, QStringLiteral("(%1)").arg(item->ClassName())});
        n->SetDataObject(item);
        // This entry has no Prop, so ShowValue keeps the class text, and NodePropInfo and
        // IsNodeEditable treat the row as not a property.
        TEntry e;
        e.Obj = item;
        e.SubObject = item;
        FEntries.insert(n, e);
        // APath is the chain of objects currently being expanded. An item already on it, or one
        // past kMaxDepth, is listed but not expanded. removeLast restores the chain on return.
        if (ADepth < kMaxDepth && !APath.contains(item)) {
            APath.append(item);
            AddProperties(n, item, APath, ADepth + 1);
            APath.removeLast();
        }
    }
}

TTMSFNCTreeViewNode* TTMSFNCObjectInspector::AddPropertyNode(TTMSFNCTreeViewNode* AParent, QObject* AObject,
                                                             const TPropInfo& AProp, QList<const QObject*>& APath, int ADepth)
{
    TTMSFNCTreeViewNode* n = AddNode(AParent);
    n->SetText(NameColumn, TZKVAMOFNCOIHelper::FNCGetPropInfoName(AProp));
    n->SetDataObject(qobject_cast<TObject*>(AObject));
    TEntry e;
    e.Obj = AObject;
    e.Prop = AProp;
    // Only writable booleans get a check box. Read-only ones show their text.
    if (IsBooleanProp(AProp) && AProp.IsWritable())
        n->SetCheckBox(ValueColumn, true);
    if (AProp.Kind() == TTypeKind::tkClass && FMode == oimProperties) {
        TObject* sub = nullptr;
        // A getter that throws leaves sub null, so the row becomes a plain reference row.
        try {
            sub = GetObjectProp(AObject, AProp);
        } catch (const std::exception&) {
        }
        if (IsSubObject(sub)) {
            // SubObject is recorded even when depth or a cycle stops expansion. IsNodeEditable and
            // RefreshValues still treat the row as a held sub-object.
            e.SubObject = sub;
            if (ADepth < kMaxDepth && !APath.contains(sub)) {
                APath.append(sub);
                AddProperties(n, sub, APath, ADepth + 1);
                APath.removeLast();
            }
        }
    }
    // The entry is stored after the sub-object's children, but before the set elements and
    // ShowValue, which both look it up by node.
    FEntries.insert(n, e);
    if (AProp.Kind() == TTypeKind::tkSet)
        AddSetElements(n, e);
    ShowValue(n, e);
    return n;
}

void TTMSFNCObjectInspector::AddSetElements(TTMSFNCTreeViewNode* ANode, const TEntry& AEntry)
{
    // Each enumerator key gets one child row, which carries its value in SetBit.
    const QMetaEnum en = AEntry.Prop.Enumerator();
    for (int i = 0; i < en.keyCount(); ++i) {
        TTMSFNCTreeViewNode* c = AddNode(ANode);
        c->SetText(NameColumn, QString::fromLatin1(en.key(i)));
        c->SetDataObject(qobject_cast<TObject*>(AEntry.Obj.data()));
        if (AEntry.Prop.IsWritable())
            c->SetCheckBox(ValueColumn, true);
        TEntry e;
        e.Obj = AEntry.Obj;
        e.Prop = AEntry.Prop;
        e.SetBit = en.value(i);
        FEntries.insert(c, e);
        ShowValue(c, e);
    }
}

QString TTMSFNCObjectInspector::ReadValueText(QObject* AObject, const TPropInfo& AProp, bool* ACanRead) const
{
    QString text;
    try {
        if (AProp.Kind() == TTypeKind::tkClass) {
            TObject* o = GetObjectProp(AObject, AProp);
            // A sub-object shows its class in parentheses, for example "(TFont)". A reference
            // shows the property text.
            text = IsSubObject(o) ? QStringLiteral("(%1)").arg(o->ClassName()) : GetPropText(AObject, AProp);
        } else if (AProp.Kind() == TTypeKind::tkProcedure) {
            text.clear();
        } else {
            text = GetPropText(AObject, AProp);
        }
    } catch (const std::exception& e) {
        // A getter that throws shows its message in parentheses instead of a value.
        text = QStringLiteral("(%1)").arg(QString::fromUtf8(e.what()));
    }
    bool canRead = true;
    // The handler may rewrite text or refuse the read. A refused read shows an empty value.
    if (FOnReadPropertyValue.Assigned())
        CallMethod(FOnReadPropertyValue, Q_ARG(TObject*, const_cast<TTMSFNCObjectInspector*>(this)),
                   Q_ARG(TObject*, qobject_cast<TObject*>(AObject)),
                   Q_ARG(const TPropInfo*, &AProp), Q_ARG(QString, TZKVAMOFNCOIHelper::FNCGetPropInfoName(AProp)),
                   Q_ARG(TTypeKind, AProp.Kind()), Q_ARG(QString*, &text), Q_ARG(bool*, &canRead));
    if (ACanRead)
        *ACanRead = canRead;
    return canRead ? text : QString();
}

void TTMSFNCObjectInspector::ShowValue(TTMSFNCTreeViewNode* ANode, const TEntry& AEntry)
{
    QObject* obj = AEntry.Obj.data();
    if (!AEntry.Prop.IsValid())
        return;  // list items keep their class text
    if (AEntry.SetBit != 0) {
        bool on = false;
        if (obj)
            try {
                // The element is on only when all of its bits are set: SetBit 4 on value 6 gives
                // on, while SetBit 5 on value 6 gives off.
                on = (GetOrdProp(obj, AEntry.Prop) & AEntry.SetBit) == AEntry.SetBit;
            } catch (const std::exception&) {
            }
        if (ANode->Checked(ValueColumn) != on)
            ANode->SetChecked(ValueColumn, on);
        const QString t = BoolToStr(on);
        // Texts and check states are written only when they change, which avoids needless node
        // updates on every refresh.
        if (ANode->Text(ValueColumn) != t)
            ANode->SetText(ValueColumn, t);
        return;
    }
    const QString value = obj ? ReadValueText(obj, AEntry.Prop, nullptr) : QString();
    const QString shown = DisplayText(value);
    if (ANode->Text(ValueColumn) != shown)
        ANode->SetText(ValueColumn, shown);
    if (ANode->CheckBox(ValueColumn)) {
        // The check state follows the text "True" in any case. A read handler that rewrites the
        // text to anything else unchecks the box.
        const bool on = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        if (ANode->Checked(ValueColumn) != on)
            ANode->SetChecked(ValueColumn, on);
    }
}

void TTMSFNCObjectInspector::RefreshValues()
{
    if (IsDestroying())
        return;
    // A sub-object that was replaced shows the new one's properties.
    bool replaced = false;
    // The loop stops at the first changed class entry. That is a sub-object replaced by another,
    // or one that is gone or is now a reference.
    for (auto it = FEntries.cbegin(); it != FEntries.cend() && !replaced; ++it) {
        const TEntry& e = it.value();
        if (e.Prop.IsValid() && e.Prop.Kind() == TTypeKind::tkClass && e.Obj && FMode == oimProperties) {
            TObject* now = nullptr;
            try {
                now = GetObjectProp(e.Obj.data(), e.Prop);
            } catch (const std::exception&) {
            }
            replaced = IsSubObject(now) ? now != e.SubObject.data() : !e.SubObject.isNull();
        }
    }
    if (replaced) {
        RebuildList();
        return;
    }
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
        ShowValue(const_cast<TTMSFNCTreeViewNode*>(it.key()), it.value());
}

TTMSFNCTreeViewNode* TTMSFNCObjectInspector::FindPropertyNode(const QString& APath) const
{
    const QStringList parts = APath.split(u'.');
    TTMSFNCTreeViewNodes* level = Nodes();
    TTMSFNCTreeViewNode* found = nullptr;
    for (const QString& part : parts) {
        found = nullptr;
        for (int i = 0; level && i < level->Count(); ++i)
            if (level->Items(i)->PlainText(NameColumn).compare(part.trimmed(), Qt::CaseInsensitive) == 0) {
                found = level->Items(i);
                break;
            }
        if (!found)
            return nullptr;
        // A path that goes on past a leaf fails on its next part.
        level = found->GetChildCount() > 0 ? found->Nodes() : nullptr;
    }
    return found;
}

QObject* TTMSFNCObjectInspector::NodeObject(const TTMSFNCTreeViewNode* ANode) const
{
    const TEntry* e = EntryOf(ANode);
    return e ? e->Obj.data() : nullptr;
}

const TPropInfo* TTMSFNCObjectInspector::NodePropInfo(const TTMSFNCTreeViewNode* ANode) const
{
    const TEntry* e = EntryOf(ANode);
    return e && e->Prop.IsValid() ? &e->Prop : nullptr;
}

bool TTMSFNCObjectInspector::IsSetElementNode(const TTMSFNCTreeViewNode* ANode) const
{
    const TEntry* e = EntryOf(ANode);
    return e && e->SetBit != 0;
}

bool TTMSFNCObjectInspector::WritesThrough(const TPropInfo& AProp) const
{
    // Records are written only when they are writable and have a value text. Class, procedure,
    // pointer and unknown kinds are never written as text, and every other kind is written when
    // writable.
    switch (AProp.Kind()) {
    case TTypeKind::tkRecord:
        return AProp.IsWritable() && AProp.HasValueText();
    case TTypeKind::tkClass:
    case TTypeKind::tkProcedure:
    case TTypeKind::tkPointer:
    case TTypeKind::tkUnknown:
        return false;
    default:
        return AProp.IsWritable();
    }
}

bool TTMSFNCObjectInspector::IsNodeEditable(const TTMSFNCTreeViewNode* ANode) const
{
    const TEntry* e = EntryOf(ANode);
    if (!e || !e->Prop.IsValid() || !e->Obj || !e->Prop.IsWritable())
        return false;
    // A set element is editable whenever its set property is writable.
    if (e->SetBit != 0)
        return true;
    if (e->Prop.Kind() == TTypeKind::tkClass) {
        // References to components are picked by name; sub-objects are edited below.
        const TClass cls = e->Prop.PropClass();
        // A class property is editable only as a reference picked by name. It must hold no
        // sub-object, and its class must derive from TComponent.
        return e->SubObject.isNull() && cls && cls->inherits(&TComponent::staticMetaObject);
    }
    // A whole set is editable through its elements. IsCellEditable still keeps it from being
    // typed.
    if (e->Prop.Kind() == TTypeKind::tkSet)
        return true;
    return WritesThrough(e->Prop);
}

QStringList TTMSFNCObjectInspector::NodeValueNames(const TTMSFNCTreeViewNode* ANode) const
{
    const TEntry* e = EntryOf(ANode);
    if (!e || !e->Prop.IsValid() || e->SetBit != 0)
        return {};
    const TPropInfo& p = e->Prop;
    switch (p.Kind()) {
    case TTypeKind::tkEnumeration:
        // Booleans always list False first, then True.
        return p.IsBoolean() ? QStringList{QStringLiteral("False"), QStringLiteral("True")} : p.EnumNames();
    case TTypeKind::tkClass: {
        // The leading empty name lets the user clear the reference. Sorting starts after it, so it
        // stays first.
        QStringList names{QString()};
        TComponent* root = RootOf(e->Obj.data());
        const TClass cls = p.PropClass();
        if (!root || !cls)
            return names;
        if (root->metaObject()->inherits(cls) && !root->Name().isEmpty())
            names << root->Name();
        for (TComponent* c : root->ComponentList())
            if (!c->Name().isEmpty() && c->metaObject()->inherits(cls) && c != e->Obj.data())
                names << c->Name();
        std::sort(names.begin() + 1, names.end(), [](const QString& A, const QString& B) {
            return A.compare(B, Qt::CaseInsensitive) < 0;
        });
        return names;
    }
    case TTypeKind::tkMethod: {
        // Handlers of the root whose parameters fit the event's first parameter (the sender).
        QStringList names{QString()};
        TComponent* root = RootOf(e->Obj.data());
        if (!root)
            return names;
        const QMetaObject* mo = root->metaObject();
        // Starting at methodOffset lists only methods declared by the root's own class, not
        // inherited ones.
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            // Only public plain methods count, not signals or slots. The first parameter type must
            // be spelled exactly "TObject*".
            if (m.methodType() == QMetaMethod::Method && m.access() == QMetaMethod::Public && m.parameterCount() >= 1 &&
                m.parameterTypeName(0) == "TObject*")
                names << QString::fromLatin1(m.name());
        }
        // Overloads share a name, and removeDuplicates keeps one entry of each.
        names.removeDuplicates();
        std::sort(names.begin() + 1, names.end(), [](const QString& A, const QString& B) {
            return A.compare(B, Qt::CaseInsensitive) < 0;
        });
        return names;
    }
    default:
        return {};
    }
}

bool TTMSFNCObjectInspector::IsCellEditable(const TTMSFNCTreeViewNode* ANode, int AColumn) const
{
    if (AColumn != ValueColumn || Columns()->Count() <= ValueColumn || !Columns()->Items(ValueColumn)->CustomEditor())
        return false;
    if (ANode->CheckBox(ValueColumn))
        return false;  // toggled, not typed
    const TEntry* e = EntryOf(ANode);
    // A set itself is never typed. Its elements are toggled instead.
    return e && e->Prop.Kind() != TTypeKind::tkSet && IsNodeEditable(ANode);
}

void TTMSFNCObjectInspector::CellEdited(TTMSFNCTreeViewNode* ANode, int AColumn, const QString& AText)
{
    if (AColumn == ValueColumn)
        EditNodeValue(ANode, AText);
}

void TTMSFNCObjectInspector::SetCheckedByUser(TTMSFNCTreeViewNode* ANode, int AColumn, bool AChecked)
{
    const TEntry* e = EntryOf(ANode);
    // Rows without a property fall back to the tree's own check handling. Property rows write
    // BoolToStr of the new state through EditNodeValue.
    if (AColumn != ValueColumn || !e || !e->Prop.IsValid()) {
        TTMSFNCTreeView::SetCheckedByUser(ANode, AColumn, AChecked);
        return;
    }
    EditNodeValue(ANode, BoolToStr(AChecked));
}

QVariant TTMSFNCObjectInspector::CellData(const TTMSFNCTreeViewNode* ANode, int AColumn, int ARole) const
{
    if (ARole == Qt::ForegroundRole && AColumn == ValueColumn) {
        const TEntry* e = EntryOf(ANode);
        // Read-only properties and list item rows are drawn in the disabled text colour.
        if (e && e->Prop.IsValid() && !IsNodeEditable(ANode))
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        if (e && !e->Prop.IsValid())
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    }
    if (ARole == Qt::ToolTipRole && AColumn == NameColumn)
        if (const TEntry* e = EntryOf(ANode); e && e->Prop.IsValid() && e->SetBit == 0)
            return QStringLiteral("%1: %2").arg(e->Prop.Name(), e->Prop.TypeName());
    return TTMSFNCTreeView::CellData(ANode, AColumn, ARole);
}

void TTMSFNCObjectInspector::ReportError(QObject* AObject, const TPropInfo& AProp, const QString& AValue, const QString& AMessage)
{
    // FLastError is kept whether or not a handler is assigned. A successful edit clears it.
    FLastError = AMessage;
    if (FOnPropertyValueError.Assigned())
        CallMethod(FOnPropertyValueError, Q_ARG(TObject*, this), Q_ARG(TObject*, qobject_cast<TObject*>(AObject)), Q_ARG(const TPropInfo*, &AProp),
                   Q_ARG(QString, TZKVAMOFNCOIHelper::FNCGetPropInfoName(AProp)), Q_ARG(QString, AValue),
                   Q_ARG(QString, AMessage));
}

bool TTMSFNCObjectInspector::EditNodeValue(TTMSFNCTreeViewNode* ANode, const QString& AText)
{
    // FEditing blocks re-entry: a handler that edits another value during this call is refused.
    if (!ANode || ANode->TreeView() != this || FEditing)
        return false;
    const TEntry* found = EntryOf(ANode);
    if (!found || !found->Prop.IsValid())
        return false;
    const TEntry entry = *found;  // nodes may be rebuilt by the handlers below
    QPointer<TTMSFNCTreeViewNode> node = ANode;
    const QString name = TZKVAMOFNCOIHelper::FNCGetPropInfoName(entry.Prop);
    QObject* obj = entry.Obj.data();
    // A vanished or dying object is reported before any handler runs.
    if (!obj || (qobject_cast<TComponent*>(obj) && qobject_cast<TComponent*>(obj)->IsDestroying())) {
        ReportError(obj, entry.Prop, AText, QStringLiteral("The object is no longer available"));
        return false;
    }
    if (!IsNodeEditable(ANode)) {
        ReportError(obj, entry.Prop, AText, QStringLiteral("Property %1 is read-only").arg(name));
        return false;
    }
    // FEditing returns to false on every return after this point.
    const QScopedValueRollback guard(FEditing, true);

    // A set element edits its set: the update check and the write see the whole set's text.
    QString text = AText;
    if (entry.SetBit != 0) {
        // From here on, the before-update handler sees the set's row, and the write targets the
        // whole set.
        node = ANode->GetParent();
        qint64 v = 0;
        try {
            v = GetOrdProp(obj, entry.Prop);
        } catch (const std::exception&) {
        }
        // "True" in any case, or "1", turns the bit on. Any other text turns it off.
        const bool on = AText.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || AText.trimmed() == QLatin1String("1");
        // With value 5, SetBit 2 on gives 7, and SetBit 4 off gives 1.
        v = on ? (v | entry.SetBit) : (v & ~qint64(entry.SetBit));
        const QMetaEnum en = entry.Prop.Enumerator();
        QStringList names;
        // Keys with value 0 are never listed. The text names the set keys in enumerator order, for
        // example "[A,C]".
        for (int i = 0; i < en.keyCount(); ++i)
            if (en.value(i) != 0 && (v & en.value(i)) == en.value(i))
                names << QString::fromLatin1(en.key(i));
        text = u'[' + names.join(u',') + u']';
        if (!node)
            return false;
    }

    bool canUpdate = true;
    if (FOnBeforeUpdateNode.Assigned())
        CallMethod(FOnBeforeUpdateNode, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTreeViewNode*, node.data()),
                   Q_ARG(int, ValueColumn), Q_ARG(QString*, &text), Q_ARG(bool*, &canUpdate));
    if (!canUpdate) {
        // RefreshValues reads the live values into every row, so the refused text is not left
        // showing.
        RefreshValues();  // a refused toggle shows the live state again
        return false;
    }
    // target follows the object through the write handler. A handler that destroys the object is
    // caught below.
    QPointer<QObject> target = obj;
    bool canWrite = true;
    if (FOnWritePropertyValue.Assigned())
        CallMethod(FOnWritePropertyValue, Q_ARG(TObject*, this), Q_ARG(TObject*, qobject_cast<TObject*>(obj)), Q_ARG(const TPropInfo*, &entry.Prop),
                   Q_ARG(QString, name), Q_ARG(TTypeKind, entry.Prop.Kind()), Q_ARG(QString*, &text),
                   Q_ARG(bool*, &canWrite));
    if (!target) {
        ReportError(nullptr, entry.Prop, text, QStringLiteral("The object is no longer available"));
        return false;
    }
    if (!canWrite) {
        RefreshValues();
        return false;
    }
    try {
        // A reference name is trimmed, so " Button1 " finds the component named Button1.
        SetPropText(target.data(), entry.Prop, entry.Prop.Kind() == TTypeKind::tkClass ? text.trimmed() : text);
    } catch (const std::exception& e) {
        // Kit exceptions report their Message, and other exceptions their what() text.
        const QString message = dynamic_cast<const Exception*>(&e) ? static_cast<const Exception&>(e).Message()
                                                                    : QString::fromUtf8(e.what());
        // After a failed write, the rows are refreshed to show the live value again rather than
        // the rejected text.
        if (!IsDestroying())
            RefreshValues();
        ReportError(target.data(), entry.Prop, text, message);
        return false;
    }
    FLastError.clear();
    // During the inspector's own destruction, or after the object vanished, the edit still counts
    // as done, but there is no refresh and no change event.
    if (IsDestroying() || !target)
        return true;
    RefreshValues();
    // The change event gets the value as it is read back through the read handler, not the text
    // that was written.
    const QString now = ReadValueText(target.data(), entry.Prop, nullptr);
    if (FOnPropertyValueChanged.Assigned())
        CallMethod(FOnPropertyValueChanged, Q_ARG(TObject*, this), Q_ARG(TObject*, qobject_cast<TObject*>(target.data())),
                   Q_ARG(const TPropInfo*, &entry.Prop), Q_ARG(QString, name), Q_ARG(TTypeKind, entry.Prop.Kind()),
                   Q_ARG(QString, now));
    return true;
}

void TTMSFNCObjectInspector::StartEdit(TTMSFNCTreeViewNode* ANode)
{
    if (!ANode || !IsCellEditable(ANode, ValueColumn))
        return;
    // Every ancestor is expanded first, so the value cell is visible before it is edited.
    for (TTMSFNCTreeViewNode* p = ANode->GetParent(); p; p = p->GetParent())
        p->SetExpanded(true);
    const QModelIndex idx = IndexOf(ANode, ValueColumn);
    if (!idx.isValid())
        return;
    // The cell is made current before edit is called.
    View()->setCurrentIndex(idx);
    View()->edit(idx);
}

QDialog* TTMSFNCObjectInspector::OpenObjectEditor(TTMSFNCTreeViewNode* ANode)
{
    const TEntry* e = EntryOf(ANode);
    // Only class properties whose object is still alive can open an object editor.
    if (!e || !e->Prop.IsValid() || e->Prop.Kind() != TTypeKind::tkClass || !e->Obj)
        return nullptr;
    TObject* ref = nullptr;
    try {
        ref = GetObjectProp(e->Obj.data(), e->Prop);
    } catch (const std::exception&) {
    }
    bool canOpen = true;
    if (FOnBeforeOpenObjectEditor.Assigned())
        CallMethod(FOnBeforeOpenObjectEditor, Q_ARG(TObject*, this), Q_ARG(TObject*, ref),
                   Q_ARG(TTypeKind, TTypeKind::tkClass), Q_ARG(bool*, &canOpen));
    // A refusal by the handler or a null reference opens nothing, and the result is null.
    if (!canOpen || !ref || IsDestroying())
        return nullptr;
    // A window of its own with an inspector of the referred object.
    auto* dialog = new QDialog(View()->window());
    // The dialog deletes itself when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* comp = qobject_cast<TComponent*>(ref);
    dialog->setWindowTitle(comp && !comp->Name().isEmpty() ? QStringLiteral("%1: %2").arg(comp->Name(), ref->ClassName())
                                                            : ref->ClassName());
    // The inner inspector has no owner. It is freed through the destroyed connection below when
    // the dialog goes.
    auto* inspector = new TTMSFNCObjectInspector(nullptr);
    auto* lay = new QVBoxLayout(dialog);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(inspector->Widget());
    inspector->SetObject(ref);
    QPointer<TTMSFNCObjectInspector> guard = inspector;
    // The guard skips Free when the inner inspector is already gone.
    QObject::connect(dialog, &QObject::destroyed, [guard] {
        if (guard)
            guard->Free();
    });
    dialog->resize(420, 480);
    dialog->show();
    return dialog;
}

bool TTMSFNCObjectInspector::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    QTreeView* v = View();
    // Only key presses on the view are handled, and only while no editor is open in the current
    // cell.
    if (!IsDestroying() && v && AWatched == v && AEvent->type() == QEvent::KeyPress &&
        !v->indexWidget(v->currentIndex())) {
        auto* ke = static_cast<QKeyEvent*>(AEvent);
        TTMSFNCTreeViewNode* n = NodeOfIndex(v->currentIndex());
        // Shift does not count as a modifier here, so shifted keys still count as plain.
        const bool plain = !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        // Space or Enter toggles an editable check-box row, and the key is consumed.
        if (n && plain && n->CheckBox(ValueColumn) && IsNodeEditable(n) && (ke->key() == Qt::Key_Space || enter)) {
            RunHandler([&] { SetCheckedByUser(n, ValueColumn, !n->Checked(ValueColumn)); });
            return true;
        }
        if (n && plain && IsCellEditable(n, ValueColumn)) {
            if (ke->key() == Qt::Key_F2 || enter) {
                StartEdit(n);
                return true;
            }
            // Typing on a row edits its value: the key goes on to the new editor.
            if (!ke->text().isEmpty() && ke->text().at(0).isPrint() && v->currentIndex().column() != ValueColumn)
                v->setCurrentIndex(IndexOf(n, ValueColumn));
        }
    }
    return TTMSFNCTreeView::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------- helper

QString TZKVAMOFNCOIHelper::FNCGetPropInfoName(const TPropInfo& APropInfo)
{
    return APropInfo.Name();
}

TTypeKind TZKVAMOFNCOIHelper::FNCGetPropInfoType(const TPropInfo& APropInfo)
{
    return APropInfo.Kind();
}
