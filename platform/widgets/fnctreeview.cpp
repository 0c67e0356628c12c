/*
 * Builds a multi-column tree control from nested node collections. Each node creates its child
 * collection lazily. The Qt model does not expose the collections directly. It exposes per-parent
 * lists of shown children: FTopShown at the top and each node's FShown below it, with each shown
 * node's row cached in FShownRow. RebuildShown recomputes these lists from the active column
 * filters during a model reset. Outside BeginUpdate/EndUpdate, single additions and removals patch
 * the lists in place with row insert and remove notifications. Node and column setters call back
 * into the tree. The flags FResetting, FSyncingExpand, FInternalChange, FClearing and FSelecting
 * keep those callbacks and the view's own signals from echoing into each other. A custom header
 * draws filter buttons that open a popup of column values; choosing one sets a wildcard or exact
 * filter.
 */
#include "platform/widgets/fnctreeview.h"

#include "platform/ui/accessibility.h"
#include "platform/widgets/fnchtml.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QScopedValueRollback>
#include <QSet>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionFocusRect>
#include <QTreeView>
#include <QVBoxLayout>

REGISTER_CLASS(TTMSFNCGraphicsFill, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCGraphicsStroke, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCGraphicsFont, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCTreeViewColumnFiltering, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCTreeViewColumn, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCTreeViewColumns, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCTreeViewNode, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCTreeViewNodes, "platform.widgets.treeview");
REGISTER_CLASS(TTMSFNCTreeView, "platform.widgets.treeview");
REGISTER_EVENT_TYPE(TTMSFNCTreeViewNodeEvent);
REGISTER_EVENT_TYPE(TTMSFNCTreeViewNodeColumnEvent);

// ---------------------------------------------------------------- model

class TTreeViewModel : public QAbstractItemModel {
public:
    explicit TTreeViewModel(TTMSFNCTreeView* ATree) : FTree(ATree) {}

    // An index's internal pointer is its node. The invalid root index maps to null, which ShownOf
    // turns into the top-level list.
    static TTMSFNCTreeViewNode* NodeOf(const QModelIndex& AIndex)
    {
        return AIndex.isValid() ? static_cast<TTMSFNCTreeViewNode*>(AIndex.internalPointer()) : nullptr;
    }

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent) const override
    {
        // Rows count only shown children, so row 0 is the first child that passed the filters, not
        // the first child in the collection.
        const QList<TTMSFNCTreeViewNode*>& shown = FTree->ShownOf(NodeOf(AParent));
        // columnCount is at least 1, so a tree with no column items still answers for column 0.
        if (ARow < 0 || ARow >= shown.size() || AColumn < 0 || AColumn >= columnCount({}))
            return {};
        return createIndex(ARow, AColumn, shown.at(ARow));
    }

    // The parent's row comes from its cached FShownRow. Top-level nodes have no parent node and
    // map to the root. A parent that is not shown (row -1) also maps to the root.
    QModelIndex parent(const QModelIndex& AIndex) const override
    {
        TTMSFNCTreeViewNode* node = NodeOf(AIndex);
        TTMSFNCTreeViewNode* p = node ? node->GetParent() : nullptr;
        if (!p || p->FShownRow < 0)
            return {};
        return createIndex(p->FShownRow, 0, p);
    }

    int rowCount(const QModelIndex& AParent) const override
    {
        // Only column 0 carries children, as QTreeView expects.
        if (AParent.isValid() && AParent.column() != 0)
            return 0;
        return FTree->ShownOf(NodeOf(AParent)).size();
    }

    // Never reports fewer than one column. With zero column items the tree still shows column 0,
    // and ApplyColumns hides the header.
    int columnCount(const QModelIndex&) const override { return qMax(1, FTree->FColumns->Count()); }

    // Based on shown children, so a node whose children are all filtered out gets no expand arrow.
    bool hasChildren(const QModelIndex& AParent) const override { return rowCount(AParent) > 0; }

    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        TTMSFNCTreeViewNode* node = NodeOf(AIndex);
        if (!node)
            return {};
        const int col = AIndex.column();
        switch (ARole) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // The view and screen readers get plain text; the HTML delegate takes the markup from
            // HTMLTextRole below.
            return node->PlainText(col);
        case HTMLTextRole:
            return node->Text(col);
        case Qt::CheckStateRole:
            // A check state is returned only for columns whose bit is set in the node's check-box
            // mask; other cells have no check box.
            if (node->CheckBox(col))
                return node->Checked(col) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::ToolTipRole:
            // Every cell gives the tree's own Hint as its tooltip, and only while ShowHint is on.
            if (FTree->ShowHint() && !FTree->Hint().isEmpty())
                return FTree->Hint();
            return {};
        case Qt::FontRole: {
            TTMSFNCTreeViewColumn* c = col < FTree->FColumns->Count() ? FTree->FColumns->Items(col) : nullptr;
            // The column's font, if customised, is built on the view's font, and extended nodes
            // are made bold. When neither applies, the CellData hook decides.
            if (node->Extended() || (c && !c->Font()->IsDefault())) {
                QFont f = c ? c->Font()->ToQFont(FTree->View()->font()) : FTree->View()->font();
                if (node->Extended())
                    f.setBold(true);
                return f;
            }
            return FTree->CellData(node, col, ARole);
        }
        case Qt::BackgroundRole: {
            // Extended nodes get one fixed shade across all columns, ahead of any column fill.
            if (node->Extended())
                return QColor(0xE8, 0xEC, 0xF2);
            if (col < FTree->FColumns->Count())
                if (const QColor fill = FTree->FColumns->Items(col)->Fill()->PaintColor(); fill.isValid())
                    return fill;
            return FTree->CellData(node, col, ARole);
        }
        default:
            return FTree->CellData(node, col, ARole);
        }
    }

    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override
    {
        TTMSFNCTreeViewNode* node = NodeOf(AIndex);
        // Editing is tried before checking. The edit branch runs only for cells IsCellEditable
        // accepts, and that returns false in this file.
        if (node && ARole == Qt::EditRole && FTree->IsCellEditable(node, AIndex.column())) {
            RunHandler([&] { FTree->CellEdited(node, AIndex.column(), AValue.toString()); });
            return true;
        }
        if (!node || ARole != Qt::CheckStateRole || !node->CheckBox(AIndex.column()))
            return false;
        // Any value other than Qt::Checked counts as unchecked, so a partially checked state
        // clears the bit.
        const bool checked = AValue.toInt() == Qt::Checked;
        // Goes through SetCheckedByUser so the after-check or after-uncheck event fires, unlike a
        // plain SetChecked.
        RunHandler([&] { FTree->SetCheckedByUser(node, AIndex.column(), checked); });
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& AIndex) const override
    {
        TTMSFNCTreeViewNode* node = NodeOf(AIndex);
        if (!node)
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (node->CheckBox(AIndex.column()))
            f |= Qt::ItemIsUserCheckable;
        if (FTree->IsCellEditable(node, AIndex.column()))
            f |= Qt::ItemIsEditable;
        // A node with no shown children is marked as never having any, so the view skips asking
        // for them. AddNode therefore resets the model when a parent gains its first shown child.
        if (node->FShown.isEmpty())
            f |= Qt::ItemNeverHasChildren;
        return f;
    }

    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        // Header text exists only for sections backed by a column item, not for the single
        // implicit column of an empty column list.
        if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= FTree->FColumns->Count())
            return {};
        TTMSFNCTreeViewColumn* c = FTree->FColumns->Items(ASection);
        if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole)
            return TMSFNCHTML::ToPlainText(c->Text());
        if (ARole == Qt::FontRole && !c->TopFont()->IsDefault())
            return c->TopFont()->ToQFont(FTree->View()->font());
        return {};
    }

    // Builds an index from the node's current shown row; a node that is not shown gets an invalid
    // index. The const_cast is needed because createIndex takes a non-const pointer.
    QModelIndex Index(const TTMSFNCTreeViewNode* ANode, int AColumn) const
    {
        if (!ANode || ANode->FShownRow < 0)
            return {};
        return createIndex(ANode->FShownRow, AColumn, const_cast<TTMSFNCTreeViewNode*>(ANode));
    }

    // These wrappers expose the model's protected change notifications to the tree, which decides
    // when each is needed.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsert(const QModelIndex& AParent, int ARow) { beginInsertRows(AParent, ARow, ARow); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(const QModelIndex& AParent, int ARow) { beginRemoveRows(AParent, ARow, ARow); }
    void EndRemove() { endRemoveRows(); }
    void RowChanged(const QModelIndex& AFirst, const QModelIndex& ALast) { Q_EMIT dataChanged(AFirst, ALast); }
    // Covers every section. With zero column items the range is 0..0, because columnCount never
    // goes below 1.
    void HeaderChanged() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1); }

private:
    TTMSFNCTreeView* FTree;
};

// ---------------------------------------------------------------- header with filter buttons

namespace {
// Declared here because the header class uses it before its definition further down.
bool FilterKey(const QKeyEvent* AEvent, bool AOnHeader);
}

// A horizontal header that paints a filter button at the right edge of each column whose filtering
// is enabled. The button opens that column's drop-down when clicked or from the keyboard.
class TTreeViewHeader : public QHeaderView {
public:
    explicit TTreeViewHeader(TTMSFNCTreeView* ATree) : QHeaderView(Qt::Horizontal), FTree(ATree)
    {
        setSectionsClickable(true);
        // What a screen reader says when Tab reaches the filter button.
        setAccessibleName(QStringLiteral("Column filter"));
        setAccessibleDescription(QStringLiteral("Space, Enter or F4 opens the filter"));
    }

    static constexpr int kButtonWidth = 16;

    // The button is kButtonWidth wide and ends 2 px before the section's right edge. For a section
    // at 100 that is 80 wide, x = 100 + 80 - 16 - 2 = 162. It is inset 2 px from the header's top
    // and bottom.
    QRect ButtonRect(int ASection) const
    {
        const int x = sectionViewportPosition(ASection) + sectionSize(ASection) - kButtonWidth - 2;
        return QRect(x, 2, kButtonWidth, height() - 4);
    }

    bool HasButton(int ASection) const
    {
        // Only sections backed by a column item can have a button; -1 from a miss is rejected too.
        return ASection >= 0 && ASection < FTree->FColumns->Count() &&
               FTree->FColumns->Items(ASection)->Filtering()->Enabled();
    }

    // The first shown column with a filter button (the one the keyboard opens), -1 if none.
    int KeyboardSection() const
    {
        for (int section = 0; section < count(); ++section)
            if (!isSectionHidden(section) && HasButton(section))
                return section;
        return -1;
    }

protected:
    // Reachable with Tab when a column has a filter: Space, Enter, F4 or Alt+Down opens it.
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        // The keyboard always opens the first shown filter column; other filter columns are
        // reached with the mouse.
        const int section = KeyboardSection();
        if (section >= 0 && FilterKey(AEvent, true)) {
            RunHandler([&] { FTree->ShowFilterDropDown(section); });
            AEvent->accept();
            return;
        }
        // Keys that are not filter keys keep the normal header behaviour.
        QHeaderView::keyPressEvent(AEvent);
    }

    // The filter buttons are drawn over the painted sections.
    void paintEvent(QPaintEvent* AEvent) override
    {
        // The base painter runs first, so the buttons are drawn on top of the section labels.
        QHeaderView::paintEvent(AEvent);
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int section = 0; section < count(); ++section) {
            if (isSectionHidden(section) || !HasButton(section))
                continue;
            bool active = false;
            // The button uses the accent colour while any active filter targets this column, and
            // grey otherwise.
            for (const auto& f : FTree->FFilters)
                active = active || f.Column == section;
            p.setBrush(active ? QColor(0x1E, 0x6F, 0xD9) : QColor(0x70, 0x70, 0x70));
            const QPointF c = QRectF(ButtonRect(section)).center();
            // A funnel shape: a 10 px top edge narrowing to a 2 px stem that ends 5 px below the
            // centre.
            const QPointF points[] = {{c.x() - 5, c.y() - 4}, {c.x() + 5, c.y() - 4}, {c.x() + 1, c.y() + 1},
                                      {c.x() + 1, c.y() + 5}, {c.x() - 1, c.y() + 5}, {c.x() - 1, c.y() + 1}};
            p.drawPolygon(points, 6);
        }
        // The sections themselves take no focus, so when Tab lands on the header a focus frame
        // marks the button the keyboard will open.
        if (hasFocus())
            if (const int section = KeyboardSection(); section >= 0) {
                QStyleOptionFocusRect fr;
                fr.initFrom(this);
                fr.rect = ButtonRect(section).adjusted(-2, -1, 2, 1);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
            }
    }

    void mousePressEvent(QMouseEvent* AEvent) override
    {
        // Outside any section this is -1, which HasButton rejects, so the click falls through.
        const int section = logicalIndexAt(AEvent->position().toPoint());
        if (AEvent->button() == Qt::LeftButton && HasButton(section) &&
            ButtonRect(section).contains(AEvent->position().toPoint())) {
            RunHandler([&] { FTree->ShowFilterDropDown(section); });
            AEvent->accept();
            return;
        }
        // Clicks outside a button keep ordinary section behaviour.
        QHeaderView::mousePressEvent(AEvent);
    }

private:
    TTMSFNCTreeView* FTree;
};

namespace {

// Keys that open a column's filter drop-down: F4 and Alt+Down anywhere in the tree; on the
// header (AOnHeader) also Space and Enter.
bool FilterKey(const QKeyEvent* AEvent, bool AOnHeader)
{
    // The keypad modifier is ignored, so keypad Enter and the keypad arrows count like the main
    // keys.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    if (AEvent->key() == Qt::Key_F4 && mods == Qt::NoModifier)
        return true;
    if (AEvent->key() == Qt::Key_Down && mods == Qt::AltModifier)
        return true;
    // Space and Enter open the filter only on the header, because in the tree body eventFilter
    // uses them to activate nodes.
    return AOnHeader && mods == Qt::NoModifier &&
           (AEvent->key() == Qt::Key_Space || AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter);
}

// The drop-down of a column filter: a pattern line and the column's values, "(All)" first.
class TFilterDropDown : public QFrame {
public:
    // As a Qt::Popup the frame closes when the user clicks outside it. With WA_DeleteOnClose,
    // closing it also gets it deleted.
    TFilterDropDown(TTMSFNCTreeView* ATree, int AColumn, QWidget* AParent)
        : QFrame(AParent, Qt::Popup), FTree(ATree), FColumn(AColumn)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
        setAccessibleName(QStringLiteral("Filter"));
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(2, 2, 2, 2);
        FEdit = new QLineEdit(this);
        FEdit->setPlaceholderText(QStringLiteral("Filter"));
        FEdit->setAccessibleName(QStringLiteral("Filter pattern"));
        FList = new QListWidget(this);
        FList->setUniformItemSizes(true);
        FList->setAccessibleName(QStringLiteral("Filter values"));
        lay->addWidget(FEdit);
        lay->addWidget(FList);
        // "(All)" always sits at row 0, and Choose treats row 0 as removing the filter. The
        // column's distinct values follow, sorted.
        FList->addItem(QStringLiteral("(All)"));
        FList->addItems(ATree->ColumnValues(AColumn));
        // Typing narrows the value list to entries containing the text, ignoring case. Row 0 is
        // never hidden.
        QObject::connect(FEdit, &QLineEdit::textChanged, this, [this](const QString& AText) {
            for (int i = 1; i < FList->count(); ++i)
                FList->item(i)->setHidden(!AText.isEmpty() && !FList->item(i)->text().contains(AText, Qt::CaseInsensitive));
        });
        QObject::connect(FEdit, &QLineEdit::returnPressed, this, [this] {
            const QString t = FEdit->text();
            // Empty text removes the filter. Text with * or ? is used as a wildcard. Other text is
            // wrapped in stars, so "ab" becomes "*ab*" and means "contains ab".
            Choose(t.isEmpty() ? QString() : (t.contains(u'*') || t.contains(u'?') ? t : u'*' + t + u'*'), t.isEmpty());
        });
        // Both activation (Enter, or the platform's activation click) and a single click choose a
        // value.
        QObject::connect(FList, &QListWidget::itemActivated, this, [this](QListWidgetItem* AItem) {
            Choose(AItem->text(), FList->row(AItem) == 0);
        });
        QObject::connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem* AItem) {
            Choose(AItem->text(), FList->row(AItem) == 0);
        });
        FEdit->installEventFilter(this);
        setFocusProxy(FEdit);
    }

protected:
    void showEvent(QShowEvent* AEvent) override
    {
        QFrame::showEvent(AEvent);
        FEdit->setFocus(Qt::PopupFocusReason);
    }

    // Down from the pattern line moves into the values.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // Down from the pattern line moves focus to the first value still visible. Returning true
        // keeps the line edit from handling the key.
        if (AWatched == FEdit && AEvent->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Down) {
            FList->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < FList->count(); ++i)
                if (!FList->item(i)->isHidden()) {
                    FList->setCurrentRow(i);
                    break;
                }
            return true;
        }
        return QFrame::eventFilter(AWatched, AEvent);
    }

private:
    // Applies a choice after closing the popup. The tree pointer and column are copied to locals
    // first because close() gets the popup deleted; nothing of the popup is used after that.
    void Choose(const QString& ACondition, bool AAll)
    {
        QPointer<TTMSFNCTreeView> tree = FTree;
        const int column = FColumn;
        close();
        // The tree may already be gone by the time the popup is chosen from.
        if (!tree)
            return;
        RunHandler([&] {
            if (AAll)
                tree->RemoveFilter(column);
            else
                tree->SetColumnFilter(column, ACondition);
            // The tree is checked again, because handling the filter change can destroy it before
            // OnFilterSelect is called.
            if (tree && tree->OnFilterSelect)
                tree->OnFilterSelect(column);
        });
    }

    QPointer<TTMSFNCTreeView> FTree;
    int FColumn;
    QLineEdit* FEdit;
    QListWidget* FList;
};

// Escapes a plain text for a wildcard condition.
QRegularExpression WildcardRegex(const QString& ACondition)
{
    // The unanchored conversion is wrapped in ^ and $ so the whole cell text must match, ignoring
    // case. For example, "*ab*" matches "Tab", and "a?c" matches "abc" but not "abcd".
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(ACondition, QRegularExpression::UnanchoredWildcardConversion)
                                  .prepend(u'^')
                                  .append(u'$'),
                              QRegularExpression::CaseInsensitiveOption);
}

bool IsWildcard(const QString& ACondition)
{
    // Conditions without * or ? are not patterns; Matches compares them to the cell as exact text,
    // ignoring case.
    return ACondition.contains(u'*') || ACondition.contains(u'?');
}

}  // namespace

// ---------------------------------------------------------------- columns

void TTMSFNCTreeViewColumnFiltering::SetEnabled(bool A)
{
    // Every sub-object setter calls OnChange, which the owning column routes to its Notify.
    FEnabled = A;
    if (OnChange)
        OnChange();
}

QColor TMSFNCColor(unsigned int AColor)
{
    // Zero means no colour and gives an invalid QColor. A value whose top (alpha) byte is zero is
    // made fully opaque, so 0x00336699 becomes 0xFF336699.
    if (AColor == 0)
        return {};
    if ((AColor & 0xFF000000u) == 0)
        AColor |= 0xFF000000u;
    return QColor::fromRgba(AColor);
}

void TTMSFNCGraphicsFill::SetKind(TTMSFNCGraphicsFillKind A)
{
    FKind = A;
    if (OnChange)
        OnChange();
}

void TTMSFNCGraphicsFill::SetColor(unsigned int A)
{
    FColor = A;
    if (OnChange)
        OnChange();
}

QColor TTMSFNCGraphicsFill::PaintColor() const
{
    // The none kind gives an invalid colour, which the model treats as no fill.
    return FKind == gfkNone ? QColor() : TMSFNCColor(FColor);
}

void TTMSFNCGraphicsStroke::SetKind(TTMSFNCGraphicsStrokeKind A)
{
    FKind = A;
    if (OnChange)
        OnChange();
}

void TTMSFNCGraphicsStroke::SetColor(unsigned int A)
{
    FColor = A;
    if (OnChange)
        OnChange();
}

QColor TTMSFNCGraphicsStroke::PaintColor() const
{
    return FKind == gskNone ? QColor() : TMSFNCColor(FColor);
}

void TTMSFNCGraphicsFont::SetName(const QString& A)
{
    FName = A;
    if (OnChange)
        OnChange();
}

void TTMSFNCGraphicsFont::SetSize(float A)
{
    // The size is clamped at 0. ToQFont treats 0 as "keep the base font's size".
    FSize = qMax(0.f, A);
    if (OnChange)
        OnChange();
}

void TTMSFNCGraphicsFont::SetColor(unsigned int A)
{
    FColor = A;
    if (OnChange)
        OnChange();
}

QFont TTMSFNCGraphicsFont::ToQFont(const QFont& ABase) const
{
    // Starts from the view's font, so any unset part keeps the view's look.
    QFont f(ABase);
    if (!FName.isEmpty()) {
        // The named family first, the view's own as the fallback when it is not installed.
        QStringList families{FName};
        families << ABase.families();
        f.setFamilies(families);
    }
    if (FSize > 0)
        f.setPointSizeF(FSize);
    return f;
}

// Each column owns one filtering object plus three fills, three strokes and three fonts. Every
// change in any of them is routed to Notify.
TTMSFNCTreeViewColumn::TTMSFNCTreeViewColumn()
    : FFiltering(new TTMSFNCTreeViewColumnFiltering),
      FFill(new TTMSFNCGraphicsFill),
      FTopFill(new TTMSFNCGraphicsFill),
      FBottomFill(new TTMSFNCGraphicsFill),
      FStroke(new TTMSFNCGraphicsStroke),
      FTopStroke(new TTMSFNCGraphicsStroke),
      FBottomStroke(new TTMSFNCGraphicsStroke),
      FFont(new TTMSFNCGraphicsFont),
      FTopFont(new TTMSFNCGraphicsFont),
      FBottomFont(new TTMSFNCGraphicsFont)
{
    FFiltering->OnChange = [this] { Notify(); };
    for (auto* f : {FFill, FTopFill, FBottomFill})
        f->OnChange = [this] { Notify(); };
    for (auto* s : {FStroke, FTopStroke, FBottomStroke})
        s->OnChange = [this] { Notify(); };
    for (auto* f : {FFont, FTopFont, FBottomFont})
        f->OnChange = [this] { Notify(); };
}

TTMSFNCTreeViewColumn::~TTMSFNCTreeViewColumn()
{
    // All ten owned sub-objects are freed with the column.
    FFiltering->Free();
    for (TObject* o : std::initializer_list<TObject*>{FFill, FTopFill, FBottomFill, FStroke, FTopStroke, FBottomStroke,
                                                      FFont, FTopFont, FBottomFont})
        o->Free();
}

void TTMSFNCTreeViewColumn::SetCustomEditor(bool A)
{
    FCustomEditor = A;
    Notify();
}

TTMSFNCTreeView* TTMSFNCTreeViewColumn::TreeView() const
{
    // Reaches the tree through the owning collection; null while the column is in no collection or
    // the owner is no tree view.
    return Collection() ? qobject_cast<TTMSFNCTreeView*>(Collection()->GetOwner()) : nullptr;
}

void TTMSFNCTreeViewColumn::Notify()
{
    // Every column setter and sub-object change funnels into Changed.
    Changed();
}

void TTMSFNCTreeViewColumn::SetText(const QString& A)
{
    FText = A;
    Notify();
}

void TTMSFNCTreeViewColumn::SetWidth(float A)
{
    FWidth = qMax(0.f, A);
    Notify();
}

void TTMSFNCTreeViewColumn::SetVisible(bool A)
{
    FVisible = A;
    Notify();
}

TTMSFNCTreeViewColumns::TTMSFNCTreeViewColumns(TTMSFNCTreeView* ATree)
    : TCollection(&TTMSFNCTreeViewColumn::staticMetaObject, ATree), FTree(ATree)
{
}

void TTMSFNCTreeViewColumns::Update(TCollectionItem* AItem)
{
    // After the base handling, the tree rebuilds. ColumnsChanged ignores this during the tree's
    // own changes, updates and clearing.
    TCollection::Update(AItem);
    if (FTree)
        FTree->ColumnsChanged();
}

// ---------------------------------------------------------------- nodes

TTMSFNCTreeViewNodes::TTMSFNCTreeViewNodes(TPersistent* AOwner) : TCollection(&TTMSFNCTreeViewNode::staticMetaObject, AOwner) {}

TTMSFNCTreeViewNode* TTMSFNCTreeViewNodes::Add()
{
    // The collection was created for the node class, so each added item is a node and the cast
    // does not fail.
    return qobject_cast<TTMSFNCTreeViewNode*>(TCollection::Add());
}

TTMSFNCTreeViewNode* TTMSFNCTreeViewNodes::Items(int AIndex) const
{
    return ItemAs<TTMSFNCTreeViewNode>(AIndex);
}

TTMSFNCTreeView* TTMSFNCTreeViewNodes::TreeView() const
{
    // Top-level collections are owned by the tree, and child collections by their parent node. A
    // child collection climbs up through the nodes until it reaches the tree.
    TPersistent* o = GetOwner();
    if (auto* tree = qobject_cast<TTMSFNCTreeView*>(o))
        return tree;
    if (auto* node = qobject_cast<TTMSFNCTreeViewNode*>(o))
        return node->TreeView();
    return nullptr;
}

void TTMSFNCTreeViewNodes::Update(TCollectionItem* AItem)
{
    TCollection::Update(AItem);
    // Per-item updates are ignored here, because node setters report through NodeChanged
    // themselves. A null item means the collection changed as a whole, which triggers a full
    // rebuild unless the tree suppresses it.
    if (AItem)
        return;
    if (TTMSFNCTreeView* tree = TreeView())
        tree->NodesChangedBehindBack();
}

TTMSFNCTreeViewNode::TTMSFNCTreeViewNode() = default;

TTMSFNCTreeViewNode::~TTMSFNCTreeViewNode()
{
    // The tree is looked up first, while the node is still linked into its collection.
    TTMSFNCTreeView* tree = TreeView();
    if (FNodes) {
        TTMSFNCTreeViewNodes* children = FNodes;
        // Children are cleared while still linked, so each child's destructor reports itself to
        // the tree. FNodes is nulled before the free, so nothing sees a half-freed child
        // collection.
        children->Clear();
        FNodes = nullptr;
        children->Free();
    }
    // Finally this node leaves its parent's shown list, with a row removal when one is due.
    if (tree)
        tree->NodeDestroying(this);
}

TTMSFNCTreeViewNodes* TTMSFNCTreeViewNode::Nodes() const
{
    // The child collection is created on first access, with this node as its owner.
    if (!FNodes)
        FNodes = new TTMSFNCTreeViewNodes(const_cast<TTMSFNCTreeViewNode*>(this));
    return FNodes;
}

TTMSFNCTreeViewNode* TTMSFNCTreeViewNode::GetParent() const
{
    // Null for top-level nodes, because their collection's owner is the tree, not a node.
    return Collection() ? qobject_cast<TTMSFNCTreeViewNode*>(Collection()->GetOwner()) : nullptr;
}

TTMSFNCTreeView* TTMSFNCTreeViewNode::TreeView() const
{
    auto* nodes = qobject_cast<TTMSFNCTreeViewNodes*>(Collection());
    return nodes ? nodes->TreeView() : nullptr;
}

int TTMSFNCTreeViewNode::Level() const
{
    int level = 0;
    // Top-level nodes are level 0; each parent above adds 1.
    for (TTMSFNCTreeViewNode* p = GetParent(); p; p = p->GetParent())
        ++level;
    return level;
}

QString TTMSFNCTreeViewNode::PlainText(int AColumn) const
{
    if (AColumn < 0 || AColumn >= FTexts.size())
        return {};
    // After any text change, all columns are converted together on the next request and cached
    // until the texts change again. An out-of-range column gives empty text without filling the
    // cache.
    if (!FPlainValid) {
        FPlain.clear();
        FPlain.reserve(FTexts.size());
        for (const QString& t : FTexts)
            FPlain.append(TMSFNCHTML::ToPlainText(t));
        FPlainValid = true;
    }
    return FPlain.at(AColumn);
}

void TTMSFNCTreeViewNode::Changed(int AColumn)
{
    if (TTMSFNCTreeView* tree = TreeView())
        tree->NodeChanged(this, AColumn);
}

void TTMSFNCTreeViewNode::SetText(int AColumn, const QString& AText)
{
    // Columns 0..1024 are accepted. Anything else throws rather than growing the text list without
    // limit.
    if (AColumn < 0 || AColumn > 1024)
        throw EListError(QStringLiteral("Column index out of bounds (%1)").arg(AColumn));
    // Missing columns are filled with empty strings. SetText(3, ...) on a node with one text adds
    // columns 1 and 2 empty and then sets column 3.
    while (FTexts.size() <= AColumn)
        FTexts.append(QString());
    FTexts[AColumn] = AText;
    FPlainValid = false;
    // A line break in the markup switches the whole view to per-row heights; nothing in this file
    // turns uniform heights back on.
    if (TTMSFNCTreeView* tree = TreeView(); tree && AText.contains(QLatin1String("<BR"), Qt::CaseInsensitive))
        tree->MultiLineTextSeen();
    // Reports only this column, so just that cell is repainted.
    Changed(AColumn);
}

void TTMSFNCTreeViewNode::SetTexts(const QStringList& A)
{
    FTexts = A;
    FPlainValid = false;
    if (TTMSFNCTreeView* tree = TreeView())
        for (const QString& t : A)
            if (t.contains(QLatin1String("<BR"), Qt::CaseInsensitive))
                tree->MultiLineTextSeen();
    Changed();
}

void TTMSFNCTreeViewNode::SetCheckBox(int AColumn, bool A)
{
    if (!ValidBit(AColumn))
        return;
    // Each column is one bit of the mask. Column 2 sets or clears bit value 4.
    SetCheckBoxColumns(A ? (FCheckBoxColumns | (1 << AColumn)) : (FCheckBoxColumns & ~(1 << AColumn)));
}

void TTMSFNCTreeViewNode::SetChecked(int AColumn, bool A)
{
    if (!ValidBit(AColumn))
        return;
    SetCheckedColumns(A ? (FCheckedColumns | (1 << AColumn)) : (FCheckedColumns & ~(1 << AColumn)));
}

void TTMSFNCTreeViewNode::SetCheckBoxColumns(int A)
{
    FCheckBoxColumns = A;
    Changed();
}

void TTMSFNCTreeViewNode::SetCheckedColumns(int A)
{
    FCheckedColumns = A;
    Changed();
}

void TTMSFNCTreeViewNode::SetExtended(bool A)
{
    // An unchanged value returns early, so no spans or repaints follow.
    if (FExtended == A)
        return;
    FExtended = A;
    if (TTMSFNCTreeView* tree = TreeView())
        tree->NodeExtendedChanged(this);
}

void TTMSFNCTreeViewNode::SetExpanded(bool A)
{
    // The early return on an unchanged value also ends the round trip between the view's expanded
    // signal and this setter.
    if (FExpanded == A)
        return;
    FExpanded = A;
    if (TTMSFNCTreeView* tree = TreeView())
        tree->NodeExpandedChanged(this);
}

void TTMSFNCTreeViewNode::Expand(bool ARecursive)
{
    SetExpanded(true);
    // Recursion goes into children in collection order, including children that are not shown.
    if (ARecursive)
        for (int i = 0; i < GetChildCount(); ++i)
            Child(i)->Expand(true);
}

void TTMSFNCTreeViewNode::Collapse(bool ARecursive)
{
    SetExpanded(false);
    if (ARecursive)
        for (int i = 0; i < GetChildCount(); ++i)
            Child(i)->Collapse(true);
}

// ---------------------------------------------------------------- tree view

TTMSFNCTreeView::TTMSFNCTreeView(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QTreeView)
{
    // The tree owns both collections and frees them in its destructor. The model has no Qt parent
    // and is deleted there too.
    FColumns = new TTMSFNCTreeViewColumns(this);
    FNodes = new TTMSFNCTreeViewNodes(this);
    FModel = new TTreeViewModel(this);
    FHeader = new TTreeViewHeader(this);
    CreateUndoManager();
    QTreeView* v = View();
    // Before the view has a model (and so before anyone asks for its interface): cells that the
    // model flags editable take new text through the accessibility interface too.
    Accessibility::EditableCells(v);
    // The custom header is installed before the model, so it is the one that sees the model's
    // columns.
    v->setHeader(FHeader);
    v->setModel(FModel);
    v->setItemDelegate(new TTMSFNCHTMLDelegate(v));
    // Uniform row heights stay on until a text with a line break appears (see MultiLineTextSeen).
    v->setUniformRowHeights(true);
    // QTreeView emits entered only with mouse tracking on, and the hover-node logic below depends
    // on it.
    v->setMouseTracking(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setAllColumnsShowFocus(true);
    // Columns start at fixed sizes with the last one stretched. ApplyColumns and SetColumnSizing
    // change both later.
    FHeader->setStretchLastSection(true);
    FHeader->setSectionResizeMode(QHeaderView::Fixed);
    v->installEventFilter(this);
    WatchContextMenu(v->viewport());
    SetCanFocus(true);
    SetSize(250, 250);

    // An expansion by the user is written into the node. FSyncingExpand stops NodeExpandedChanged
    // from sending it back to the view. When ApplyViewState expands rows, the flag is already set,
    // so neither the node nor the fit runs.
    connect(v, &QTreeView::expanded, this, [this](const QModelIndex& AIndex) {
        if (auto* n = TTreeViewModel::NodeOf(AIndex); n && !FSyncingExpand) {
            const QScopedValueRollback guard(FSyncingExpand, true);
            n->SetExpanded(true);
        }
        if (!FSyncingExpand)
            FitColumnWidth();
    });
    connect(v, &QTreeView::collapsed, this, [this](const QModelIndex& AIndex) {
        if (auto* n = TTreeViewModel::NodeOf(AIndex); n && !FSyncingExpand) {
            const QScopedValueRollback guard(FSyncingExpand, true);
            n->SetExpanded(false);
        }
        if (!FSyncingExpand)
            FitColumnWidth();
    });
    connect(v, &QTreeView::entered, this, [this](const QModelIndex& AIndex) {
        if (auto* n = TTreeViewModel::NodeOf(AIndex); n && n != FHoverNode.data())
            RunHandler([&] { DoNodeMouseEnter(n); });
    });
    connect(v, &QTreeView::clicked, this, [this](const QModelIndex& AIndex) {
        if (auto* n = TTreeViewModel::NodeOf(AIndex))
            RunHandler([&] { DoNodeClick(n); });
    });
    // Only current-row changes made by the user fire OnAfterSelectNode. SelectNode,
    // UnSelectAllNodes and row removal set FSelecting, and resets set FResetting.
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& ACurrent) {
        if (FSelecting || FResetting || IsDestroying())
            return;
        if (auto* n = TTreeViewModel::NodeOf(ACurrent); n && FOnAfterSelectNode.Assigned())
            RunHandler([&] { CallMethod(FOnAfterSelectNode, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTreeViewNode*, n)); });
    });
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int ASection, int, int ANewSize) {
        // Resizes from ApplyColumns and FitColumnWidth run with FResetting set and are skipped.
        // The stretched last section also never writes its width back.
        if (FResetting || ASection >= FColumns->Count() || (FHeader->stretchLastSection() && ASection == FColumns->Count() - 1))
            return;
        // FInternalChange keeps SetWidth's column notification from triggering a full rebuild.
        const QScopedValueRollback guard(FInternalChange, true);
        FColumns->Items(ASection)->SetWidth(ANewSize);
    });
}

TTMSFNCTreeView::~TTMSFNCTreeView()
{
    // FClearing makes NodeDestroying and ColumnsChanged return early while nodes and columns are
    // freed. Signals are cut and the model is detached first, so the view never calls back into a
    // half-destroyed tree.
    FClearing = true;
    if (QTreeView* v = View()) {
        QObject::disconnect(v, nullptr, this, nullptr);
        if (v->selectionModel())
            QObject::disconnect(v->selectionModel(), nullptr, this, nullptr);
        QObject::disconnect(FHeader, nullptr, this, nullptr);
        v->setModel(nullptr);
    }
    FNodes->Free();
    FColumns->Free();
    delete FModel;
}

void TTMSFNCTreeView::MultiLineTextSeen()
{
    // Rows of one height are faster; a text with line breaks needs rows of their own height.
    if (QTreeView* v = View(); v && v->uniformRowHeights())
        v->setUniformRowHeights(false);
}

QTreeView* TTMSFNCTreeView::View() const
{
    return W_<QTreeView>();
}

QList<TTMSFNCTreeViewNode*>& TTMSFNCTreeView::ShownOf(TTMSFNCTreeViewNode* AParent)
{
    // Returns the live list by reference. AddNode and NodeDestroying edit it in place.
    return AParent ? AParent->FShown : FTopShown;
}

QModelIndex TTMSFNCTreeView::IndexOf(const TTMSFNCTreeViewNode* ANode, int AColumn) const
{
    // Shown rows may be stale inside an update or reset, so no index is handed out until the
    // rebuild has run.
    if (FUpdateCount > 0 || FResetting)
        return {};
    return FModel->Index(ANode, AColumn);
}

QStringList TTMSFNCTreeView::AppearanceProperties() const
{
    return TTMSFNCCustomControl::AppearanceProperties()
           << QStringLiteral("ClipboardMode") << QStringLiteral("SelectionArea") << QStringLiteral("ColumnSizing")
           << QStringLiteral("MultiSelect");
}

// -- updates and the model

void TTMSFNCTreeView::BeginUpdate()
{
    // Updates nest; only the outermost one opens the model reset.
    if (FUpdateCount++ == 0)
        BeginReset();
}

void TTMSFNCTreeView::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored instead of driving the count
    // negative.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0)
        EndReset();
}

void TTMSFNCTreeView::BeginReset()
{
    // At most one reset is open at a time. Rebuild paths call BeginReset/EndReset directly, and
    // this check lets them overlap with an update.
    if (FResetting)
        return;
    FResetting = true;
    FModel->BeginReset();
}

void TTMSFNCTreeView::EndReset()
{
    if (!FResetting)
        return;
    // The pending selection is taken before the rebuild. It is a guarded pointer, so a node
    // deleted meanwhile reads null.
    TTMSFNCTreeViewNode* selected = FPendingSelect ? FPendingSelect.data() : nullptr;
    // The shown lists must be rebuilt before endResetModel, so the model answers the view's
    // re-queries from the new lists.
    RebuildShown();
    FModel->EndReset();
    // FResetting is lowered before ApplyColumns and ApplyViewState, because both return early
    // while it is set.
    FResetting = false;
    ApplyColumns();
    ApplyViewState();
    FPendingSelect = nullptr;
    // The node is re-selected only if it survived. SelectNode does nothing if the filters left it
    // unshown.
    if (selected)
        SelectNode(selected);
}

void TTMSFNCTreeView::RebuildNodeCache()
{
    // Inside an update the closing EndUpdate rebuilds anyway.
    if (FUpdateCount > 0)
        return;
    BeginReset();
    EndReset();
}

void TTMSFNCTreeView::RebuildShown()
{
    // The compiled patterns run parallel to FFilters. Exact conditions get an empty placeholder,
    // so index i in both lists refers to the same filter.
    FFilterPatterns.clear();
    for (const auto& f : FFilters)
        FFilterPatterns.append(IsWildcard(f.Condition) ? WildcardRegex(f.Condition) : QRegularExpression());
    FTopShown.clear();
    // Each top-level node gets -1 first and a row only if kept, so rows stay dense: 0, 1, 2 among
    // shown nodes.
    for (int i = 0; i < FNodes->Count(); ++i) {
        TTMSFNCTreeViewNode* n = FNodes->Items(i);
        n->FShownRow = -1;
        if (BuildShown(n, false)) {
            n->FShownRow = FTopShown.size();
            FTopShown.append(n);
        }
    }
}

// Children are decided before their parent. A node is kept when there are no filters, when any
// child is kept, or when it matches itself. Ancestors of a match therefore stay visible: with
// "*x*" on column 0, parent "A" stays because its child "box" matches, while its child "cat" is
// dropped.
bool TTMSFNCTreeView::BuildShown(TTMSFNCTreeViewNode* ANode, bool AParentMatched)
{
    Q_UNUSED(AParentMatched);
    ANode->FShown.clear();
    const int count = ANode->GetChildCount();
    for (int i = 0; i < count; ++i) {
        TTMSFNCTreeViewNode* c = ANode->Child(i);
        c->FShownRow = -1;
        if (BuildShown(c, false)) {
            c->FShownRow = ANode->FShown.size();
            ANode->FShown.append(c);
        }
    }
    return FFilters.isEmpty() || !ANode->FShown.isEmpty() || Matches(ANode);
}

bool TTMSFNCTreeView::Matches(const TTMSFNCTreeViewNode* ANode) const
{
    // Every filter must match (AND across columns); the first failure rejects the node.
    for (int i = 0; i < FFilters.size(); ++i) {
        const TTMSFNCTreeViewFilterItem& f = FFilters.at(i);
        const QString text = ANode->PlainText(f.Column);
        // Filters without a valid, non-empty pattern fall to the exact compare. This covers the
        // empty placeholders built for conditions without wildcards.
        if (i < FFilterPatterns.size() && FFilterPatterns.at(i).isValid() && !FFilterPatterns.at(i).pattern().isEmpty()) {
            if (!FFilterPatterns.at(i).match(text).hasMatch())
                return false;
        } else if (text.compare(f.Condition, Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

void TTMSFNCTreeView::ApplyViewState()
{
    QTreeView* v = View();
    if (!v || FUpdateCount > 0)
        return;
    // FSyncingExpand keeps the view's expanded signals from writing back into the nodes or
    // refitting on every row. A single fit follows at the end.
    const QScopedValueRollback guard(FSyncingExpand, true);
    std::function<void(const QList<TTMSFNCTreeViewNode*>&, const QModelIndex&)> walk =
        [&](const QList<TTMSFNCTreeViewNode*>& AList, const QModelIndex& AParent) {
            for (int row = 0; row < AList.size(); ++row) {
                TTMSFNCTreeViewNode* n = AList.at(row);
                if (n->FExtended)
                    v->setFirstColumnSpanned(row, AParent, true);
                // Only nodes with shown children can be expanded. The walk still descends into
                // collapsed branches, so their nested state is ready when they open.
                if (n->FShown.isEmpty())
                    continue;
                const QModelIndex idx = FModel->Index(n, 0);
                if (n->FExpanded)
                    v->setExpanded(idx, true);
                walk(n->FShown, idx);
            }
        };
    walk(FTopShown, QModelIndex());
    FitColumnWidth();
}

void TTMSFNCTreeView::ApplyColumns()
{
    QTreeView* v = View();
    if (!v || FResetting)
        return;
    // FResetting marks the header resizes below as the tree's own, so the sectionResized handler
    // does not write them back into the columns.
    const QScopedValueRollback guard(FResetting, true);  // our own resizes are no user sizing
    const int count = FColumns->Count();
    for (int i = 0; i < count; ++i) {
        TTMSFNCTreeViewColumn* c = FColumns->Items(i);
        v->setColumnHidden(i, !c->Visible());
        // The last column gets no width: it is either stretched or sized by FitColumnWidth.
        if (i < count - 1)
            FHeader->resizeSection(i, qRound(c->Width()));
    }
    FHeader->setSectionResizeMode(FColumnSizing ? QHeaderView::Interactive : QHeaderView::Fixed);
    // Stretching the last section and fitting one column exclude each other; stretching is on only
    // while FFitColumn is -1.
    FHeader->setStretchLastSection(FFitColumn < 0);
    // With no column items the header is hidden, leaving the single implicit column.
    v->setHeaderHidden(count == 0);
    // The header joins the Tab order only when some shown column has a filter button for the
    // keyboard to open.
    FHeader->setFocusPolicy(FHeader->KeyboardSection() >= 0 ? Qt::TabFocus : Qt::NoFocus);
    FModel->HeaderChanged();
    FHeader->viewport()->update();
    FitColumnWidth();
}

void TTMSFNCTreeView::SetFitColumn(int AColumn)
{
    // -1 turns fitting off. While an update or reset is open, EndReset's ApplyColumns applies the
    // new value.
    FFitColumn = AColumn;
    if (FUpdateCount == 0 && !FResetting)
        ApplyColumns();
}

void TTMSFNCTreeView::FitColumnWidth()
{
    QTreeView* v = View();
    if (!v || FFitColumn < 0 || FFitColumn >= FColumns->Count() || FResetting || FUpdateCount > 0 || IsDestroying())
        return;
    // The fitted column takes the largest of the viewport width, its contents and its header text.
    // With a 300 px viewport and 420 px contents it becomes 420 and scrolls; with 120 px contents
    // it becomes 300 and fills the view.
    const int wanted = qMax(v->viewport()->width(),
                            qMax(static_cast<QAbstractItemView*>(v)->sizeHintForColumn(FFitColumn),
                                 FHeader->sectionSizeHint(FFitColumn)));
    // An unchanged width is left alone, which stops resize and refit from looping.
    if (FHeader->sectionSize(FFitColumn) == wanted)
        return;
    const QScopedValueRollback guard(FResetting, true);  // no user sizing
    FHeader->resizeSection(FFitColumn, wanted);
}

void TTMSFNCTreeView::ColumnsChanged()
{
    // The tree's own column writes, teardown and clearing cause no rebuild.
    if (FInternalChange || IsDestroying() || FClearing)
        return;
    // Column changes inside an update are not lost: the closing EndReset rebuilds the rows and
    // then applies the columns.
    if (FUpdateCount > 0)
        return;  // applied at EndUpdate
    BeginReset();
    EndReset();
}

void TTMSFNCTreeView::NodesChangedBehindBack()
{
    // Besides the usual suppressors, an open reset also returns early here, because its End
    // rebuilds anyway.
    if (FInternalChange || FClearing || IsDestroying() || FUpdateCount > 0 || FResetting)
        return;
    BeginReset();
    EndReset();
}

void TTMSFNCTreeView::NodeChanged(TTMSFNCTreeViewNode* ANode, int AColumn)
{
    // A column of -1 means the whole row. With 3 columns the change spans (row, 0) to (row, 2);
    // otherwise only the one cell is repainted.
    const QModelIndex first = IndexOf(ANode, AColumn < 0 ? 0 : AColumn);
    // Unshown nodes, and any node inside an update or reset, give an invalid index and no repaint.
    if (!first.isValid())
        return;
    const QModelIndex last = AColumn < 0 ? IndexOf(ANode, FModel->columnCount({}) - 1) : first;
    FModel->RowChanged(first, last);
}

void TTMSFNCTreeView::NodeExpandedChanged(TTMSFNCTreeViewNode* ANode)
{
    // A change that came from the view's own expanded or collapsed signal is not sent back to it.
    if (FSyncingExpand)
        return;
    const QModelIndex idx = IndexOf(ANode);
    if (!idx.isValid())
        return;
    {
        const QScopedValueRollback guard(FSyncingExpand, true);
        View()->setExpanded(idx, ANode->FExpanded);
    }
    FitColumnWidth();
}

void TTMSFNCTreeView::NodeExtendedChanged(TTMSFNCTreeViewNode* ANode)
{
    const QModelIndex idx = IndexOf(ANode);
    if (!idx.isValid())
        return;
    // The span is addressed by row and parent as the view requires, and the whole row is
    // repainted, because extended rows also change font and background.
    View()->setFirstColumnSpanned(idx.row(), idx.parent(), ANode->FExtended);
    NodeChanged(ANode, -1);
}

void TTMSFNCTreeView::NodeDestroying(TTMSFNCTreeViewNode* ANode)
{
    // During clearing or teardown no rows are patched; the following rebuild or destruction
    // handles the view.
    if (FClearing || IsDestroying())
        return;
    if (FHoverNode == ANode)
        FHoverNode = nullptr;
    TTMSFNCTreeViewNode* parent = ANode->GetParent();
    // The node is located through its cached row. If the cache does not point at it, the node is
    // dropped from the list without any model notification.
    QList<TTMSFNCTreeViewNode*>& shown = ShownOf(parent);
    const int row = ANode->FShownRow;
    if (row < 0 || row >= shown.size() || shown.at(row) != ANode) {
        shown.removeOne(ANode);
        return;
    }
    // Notifications are sent only when the view currently trusts the shown lists. Inside an update
    // or reset, the closing rebuild covers the removal.
    const bool notify = !FResetting && FUpdateCount == 0;
    // A removed row is no selection by the user: the view must not move it onto a neighbour.
    const QScopedValueRollback guard(FSelecting, true);
    const bool wasCurrent = notify && TTreeViewModel::NodeOf(View()->currentIndex()) == ANode;
    if (notify)
        FModel->BeginRemove(parent ? FModel->Index(parent, 0) : QModelIndex(), row);
    shown.removeAt(row);
    // Later siblings shift up: removing row 1 of [a, b, c] renumbers c to row 1.
    for (int i = row; i < shown.size(); ++i)
        shown.at(i)->FShownRow = i;
    ANode->FShownRow = -1;
    if (notify) {
        FModel->EndRemove();
        // A removed current row leaves nothing selected, rather than the view's neighbour choice.
        if (wasCurrent)
            View()->selectionModel()->clear();
    }
}

// -- nodes and columns

void TTMSFNCTreeView::ClearColumns()
{
    // Wrapping the clear in an update turns it into one reset instead of one rebuild per column.
    BeginUpdate();
    FColumns->Clear();
    EndUpdate();
}

void TTMSFNCTreeView::ClearNodes()
{
    BeginUpdate();
    {
        // With FClearing set, each node's NodeDestroying returns early. The shown list is dropped,
        // and the EndUpdate reset rebuilds from the now-empty collections.
        const QScopedValueRollback guard(FClearing, true);
        FNodes->Clear();
        FTopShown.clear();
    }
    // The hover and pending-selection pointers are cleared together with the nodes.
    FHoverNode = nullptr;
    FPendingSelect = nullptr;
    EndUpdate();
}

TTMSFNCTreeViewNode* TTMSFNCTreeView::AddNode(TTMSFNCTreeViewNode* AParent)
{
    // A parent from another tree is rejected with EInvalidOperation instead of linking the node
    // across trees.
    if (AParent && AParent->TreeView() != this)
        throw EInvalidOperation(QStringLiteral("The parent node belongs to another tree view"));
    TTMSFNCTreeViewNode* node;
    {
        // FInternalChange stops the collection's whole-collection update from triggering a full
        // rebuild; the row is added by hand below.
        const QScopedValueRollback guard(FInternalChange, true);
        node = (AParent ? AParent->Nodes() : FNodes)->Add();
    }
    // Inside an update or reset the node is only created; the closing rebuild places it.
    if (FUpdateCount > 0 || FResetting)
        return node;
    // Shown at the end of its parent's shown children when the parent is shown.
    if (AParent && AParent->FShownRow < 0)
        return node;
    QList<TTMSFNCTreeViewNode*>& shown = ShownOf(AParent);
    const QModelIndex parentIdx = AParent ? FModel->Index(AParent, 0) : QModelIndex();
    const bool firstChild = AParent && shown.isEmpty();
    // A parent with no shown children was flagged ItemNeverHasChildren, and the view has cached
    // that. A full reset makes it ask again instead of taking a plain insert.
    if (firstChild) {
        // The parent gains its first row: let the view learn it may have children.
        BeginReset();
        EndReset();
        return node;
    }
    // Otherwise the node is appended as the last shown row under its parent, with an insert
    // notification: a parent with 2 shown children gets the new node at row 2.
    FModel->BeginInsert(parentIdx, shown.size());
    node->FShownRow = shown.size();
    shown.append(node);
    FModel->EndInsert();
    return node;
}

void TTMSFNCTreeView::RemoveNode(TTMSFNCTreeViewNode* ANode)
{
    if (!ANode || ANode->TreeView() != this)
        return;
    // Each node leaves the view row by row as it goes; no full rebuild needed.
    const QScopedValueRollback guard(FInternalChange, true);
    ANode->Free();
}

void TTMSFNCTreeView::ClearNodeChildren(TTMSFNCTreeViewNode* ANode)
{
    // Foreign nodes, null and nodes without children are ignored.
    if (!ANode || ANode->TreeView() != this || ANode->GetChildCount() == 0)
        return;
    // Inside an update so the removal of all the children produces one reset, not one removal per
    // child.
    BeginUpdate();
    {
        const QScopedValueRollback guard(FInternalChange, true);
        ANode->Nodes()->Clear();
    }
    EndUpdate();
}

int TTMSFNCTreeView::TotalNodeCount() const
{
    // Counts every node in the collections, including collapsed and filtered-out ones, by building
    // the full list.
    return AllNodes().size();
}

QList<TTMSFNCTreeViewNode*> TTMSFNCTreeView::AllNodes() const
{
    QList<TTMSFNCTreeViewNode*> list;
    // Pre-order, depth-first: A with children B and C, followed by D, gives A, B, C, D. Lookups
    // below take the first hit in this order.
    std::function<void(TTMSFNCTreeViewNodes*)> walk = [&](TTMSFNCTreeViewNodes* ANodes) {
        for (int i = 0; i < ANodes->Count(); ++i) {
            TTMSFNCTreeViewNode* n = ANodes->Items(i);
            list.append(n);
            if (n->GetChildCount() > 0)
                walk(n->Nodes());
        }
    };
    walk(FNodes);
    return list;
}

// -- expanding

void TTMSFNCTreeView::ExpandNode(TTMSFNCTreeViewNode* ANode, bool ARecursive)
{
    // Nodes of another tree are ignored.
    if (ANode && ANode->TreeView() == this)
        ANode->Expand(ARecursive);
}

void TTMSFNCTreeView::CollapseNode(TTMSFNCTreeViewNode* ANode, bool ARecursive)
{
    if (ANode && ANode->TreeView() == this)
        ANode->Collapse(ARecursive);
}

void TTMSFNCTreeView::ExpandAll()
{
    {
        // The node flags are set with FSyncingExpand up, so no per-node view call happens. One
        // expandAll then syncs the view. Inside an update, ApplyViewState at EndReset expands from
        // the flags.
        const QScopedValueRollback guard(FSyncingExpand, true);
        for (TTMSFNCTreeViewNode* n : AllNodes())
            n->SetExpanded(true);
    }
    if (FUpdateCount == 0 && !FResetting) {
        View()->expandAll();
        FitColumnWidth();
    }
}

void TTMSFNCTreeView::CollapseAll()
{
    {
        // Same pattern as ExpandAll, in reverse.
        const QScopedValueRollback guard(FSyncingExpand, true);
        for (TTMSFNCTreeViewNode* n : AllNodes())
            n->SetExpanded(false);
    }
    if (FUpdateCount == 0 && !FResetting) {
        View()->collapseAll();
        FitColumnWidth();
    }
}

// -- lookup and sorting

TTMSFNCTreeViewNode* TTMSFNCTreeView::FindNodeByDBKey(const QString& ADBKey) const
{
    for (TTMSFNCTreeViewNode* n : AllNodes())
        if (n->DBKey() == ADBKey)
            return n;
    return nullptr;
}

TTMSFNCTreeViewNode* TTMSFNCTreeView::FindNodeByTextAndColumn(const QString& AText, int AColumn, bool ACaseSensitive) const
{
    const Qt::CaseSensitivity cs = ACaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (TTMSFNCTreeViewNode* n : AllNodes())
        if (n->Text(AColumn).compare(AText, cs) == 0)
            return n;
    return nullptr;
}

void TTMSFNCTreeView::Sort(int AColumn, bool ARecursive, bool ACaseSensitive, bool ADescending)
{
    SortNode(nullptr, AColumn, ARecursive, ACaseSensitive, ADescending);
}

void TTMSFNCTreeView::SortNode(TTMSFNCTreeViewNode* ANode, int AColumn, bool ARecursive, bool ACaseSensitive,
                               bool ADescending)
{
    // Nodes of another tree and childless nodes are ignored; a null node means the top level.
    if (ANode && (ANode->TreeView() != this || ANode->GetChildCount() == 0))
        return;
    const Qt::CaseSensitivity cs = ACaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Compares plain text; descending flips the result, so "b" sorts before "a".
    auto less = [&](TCollectionItem* A, TCollectionItem* B) {
        const int c = static_cast<TTMSFNCTreeViewNode*>(A)->PlainText(AColumn).compare(
            static_cast<TTMSFNCTreeViewNode*>(B)->PlainText(AColumn), cs);
        return ADescending ? c > 0 : c < 0;
    };
    // The selected node is remembered across the sort. EndUpdate's reset re-selects it as a
    // pending selection, even though its row moves.
    TTMSFNCTreeViewNode* selected = SelectedNode();
    BeginUpdate();
    {
        // FInternalChange keeps each collection's change notice from triggering its own rebuild;
        // the one reset at EndUpdate covers all levels.
        const QScopedValueRollback guard(FInternalChange, true);
        std::function<void(TTMSFNCTreeViewNodes*)> sortLevel = [&](TTMSFNCTreeViewNodes* ANodes) {
            ANodes->Sort(less);
            if (!ARecursive)
                return;
            for (int i = 0; i < ANodes->Count(); ++i)
                if (ANodes->Items(i)->GetChildCount() > 0)
                    sortLevel(ANodes->Items(i)->Nodes());
        };
        sortLevel(ANode ? ANode->Nodes() : FNodes);
    }
    FPendingSelect = selected;
    EndUpdate();
}

// -- filtering

void TTMSFNCTreeView::ApplyFilters()
{
    // The selection is taken first, and the update reset rebuilds the shown lists with the current
    // filters. If the selected node was filtered out (row -1), the selection is cleared
    // afterwards.
    TTMSFNCTreeViewNode* selected = SelectedNode();
    BeginUpdate();
    FPendingSelect = selected;
    EndUpdate();
    if (FPendingSelect.isNull() && selected && selected->FShownRow < 0)
        UnSelectAllNodes();
}

void TTMSFNCTreeView::SetColumnFilter(int AColumn, const QString& ACondition)
{
    // A negative column is ignored. A column beyond the column items is accepted, and PlainText
    // gives empty text there.
    if (AColumn < 0)
        return;
    bool found = false;
    // There is one filter per column: a second condition for the same column replaces the first.
    for (auto& f : FFilters)
        if (f.Column == AColumn) {
            f.Condition = ACondition;
            found = true;
        }
    if (!found)
        FFilters.append({AColumn, ACondition});
    ApplyFilters();
}

void TTMSFNCTreeView::RemoveFilter(int AColumn)
{
    // A rebuild happens only if a filter on that column existed.
    const qsizetype removed = FFilters.removeIf([&](const TTMSFNCTreeViewFilterItem& F) { return F.Column == AColumn; });
    if (removed)
        ApplyFilters();
}

void TTMSFNCTreeView::RemoveFilters()
{
    if (FFilters.isEmpty())
        return;
    FFilters.clear();
    ApplyFilters();
}

// Distinct non-empty plain texts of all nodes, including ones filtered out. Duplicates are removed
// case-sensitively and the result is sorted ignoring case: "pear", "Apple", "pear" gives "Apple",
// "pear".
QStringList TTMSFNCTreeView::ColumnValues(int AColumn) const
{
    QSet<QString> seen;
    QStringList values;
    for (TTMSFNCTreeViewNode* n : AllNodes()) {
        const QString t = n->PlainText(AColumn);
        if (!t.isEmpty() && !seen.contains(t)) {
            seen.insert(t);
            values.append(t);
        }
    }
    std::sort(values.begin(), values.end(), [](const QString& A, const QString& B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
    });
    return values;
}

QWidget* TTMSFNCTreeView::ShowFilterDropDown(int AColumn)
{
    QTreeView* v = View();
    if (!v || AColumn < 0 || AColumn >= FColumns->Count())
        return nullptr;
    TTMSFNCTreeViewColumnFiltering* f = FColumns->Items(AColumn)->Filtering();
    // The popup is parented to the view and deletes itself when closed. Its size comes from the
    // column's filtering settings.
    auto* popup = new TFilterDropDown(this, AColumn, v);
    popup->resize(qRound(f->DropDownWidth()), qRound(f->DropDownHeight()));
    // It is placed just below the header, at the column's left edge.
    const QPoint pos = FHeader->mapToGlobal(QPoint(FHeader->sectionViewportPosition(AColumn), FHeader->height()));
    popup->move(pos);
    popup->show();
    return popup;
}

// -- selection

void TTMSFNCTreeView::SelectNode(TTMSFNCTreeViewNode* ANode)
{
    if (!ANode || ANode->TreeView() != this)
        return;
    // Inside an update or reset the node becomes the pending selection, which EndReset applies.
    if (FUpdateCount > 0 || FResetting) {
        FPendingSelect = ANode;
        return;
    }
    const QModelIndex idx = FModel->Index(ANode, 0);
    // A node that is not shown, for example filtered out or under an unshown parent, cannot be
    // selected.
    if (!idx.isValid())
        return;
    // FSelecting marks the change as programmatic, so OnAfterSelectNode does not fire.
    const QScopedValueRollback guard(FSelecting, true);
    View()->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TTMSFNCTreeViewNode* TTMSFNCTreeView::SelectedNode() const
{
    // Inside an update the pending selection is the answer, since the view's indexes may be stale.
    if (FUpdateCount > 0 || FResetting)
        return FPendingSelect.data();
    QTreeView* v = View();
    if (!v || !v->selectionModel())
        return nullptr;
    const QModelIndexList rows = v->selectionModel()->selectedRows();
    // The first selected row wins. With nothing selected, the current row is the fallback.
    if (!rows.isEmpty())
        return TTreeViewModel::NodeOf(rows.first());
    return TTreeViewModel::NodeOf(v->currentIndex());
}

QList<TTMSFNCTreeViewNode*> TTMSFNCTreeView::SelectedNodes() const
{
    QList<TTMSFNCTreeViewNode*> list;
    QTreeView* v = View();
    if (!v || !v->selectionModel())
        return list;
    for (const QModelIndex& i : v->selectionModel()->selectedRows())
        if (auto* n = TTreeViewModel::NodeOf(i))
            list.append(n);
    return list;
}

void TTMSFNCTreeView::UnSelectAllNodes()
{
    // Clears both the pending and the view selection. FSelecting keeps OnAfterSelectNode quiet.
    FPendingSelect = nullptr;
    if (QTreeView* v = View(); v && v->selectionModel()) {
        const QScopedValueRollback guard(FSelecting, true);
        v->selectionModel()->clear();
    }
}

void TTMSFNCTreeView::ScrollToNode(TTMSFNCTreeViewNode* ANode)
{
    const QModelIndex idx = IndexOf(ANode);
    if (idx.isValid())
        View()->scrollTo(idx, QAbstractItemView::EnsureVisible);
}

bool TTMSFNCTreeView::IsNodeOnScreen(TTMSFNCTreeViewNode* ANode) const
{
    // A partly visible row counts as on screen. A node under a collapsed or unshown parent has no
    // valid rectangle and counts as off screen.
    const QModelIndex idx = IndexOf(ANode);
    if (!idx.isValid())
        return false;
    const QRect r = View()->visualRect(idx);
    return r.isValid() && View()->viewport()->rect().intersects(r);
}

TTMSFNCTreeViewNode* TTMSFNCTreeView::NodeAt(const QPoint& AViewportPos) const
{
    QTreeView* v = View();
    // The position is in viewport coordinates; a point on no row gives null.
    return v ? TTreeViewModel::NodeOf(v->indexAt(AViewportPos)) : nullptr;
}

void TTMSFNCTreeView::SetSelectionArea(TTMSFNCTreeViewSelectionArea A)
{
    FSelectionArea = A;
    // Only the full area draws the focus across all columns.
    if (QTreeView* v = View())
        v->setAllColumnsShowFocus(A == tsaFull);
}

void TTMSFNCTreeView::SetColumnSizing(bool A)
{
    FColumnSizing = A;
    // Same resize-mode and stretch rules as ApplyColumns, applied at once.
    FHeader->setSectionResizeMode(A ? QHeaderView::Interactive : QHeaderView::Fixed);
    FHeader->setStretchLastSection(FFitColumn < 0);
}

void TTMSFNCTreeView::SetMultiSelect(bool A)
{
    FMultiSelect = A;
    // Multi-select uses the extended mode: Ctrl and Shift extend the selection.
    if (QTreeView* v = View())
        v->setSelectionMode(A ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// -- clipboard, check boxes, events

QString TTMSFNCTreeView::SelectionText() const
{
    if (FClipboardMode == tcmNone)
        return {};
    // One line per selected node, in the order the selection model returns them. Visible column
    // texts are joined by tabs: "A", "1" gives "A\t1".
    QStringList lines;
    for (TTMSFNCTreeViewNode* n : SelectedNodes()) {
        QStringList cells;
        for (int c = 0; c < FColumns->Count(); ++c)
            if (FColumns->Items(c)->Visible())
                cells.append(n->PlainText(c));
        // With no column items only column 0 is copied.
        if (FColumns->Count() == 0)
            cells.append(n->PlainText(0));
        lines.append(cells.join(u'\t'));
    }
    return lines.join(u'\n');
}

void TTMSFNCTreeView::CopyToClipboard()
{
    const QString text = SelectionText();
    // Nothing is copied when the text is empty, so the clipboard keeps its old contents.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool TTMSFNCTreeView::IsCellEditable(const TTMSFNCTreeViewNode*, int) const
{
    // Returns false, so the model's edit flag and edit path stay off.
    return false;
}

void TTMSFNCTreeView::CellEdited(TTMSFNCTreeViewNode* ANode, int AColumn, const QString& AText)
{
    ANode->SetText(AColumn, AText);
}

// Fallback for roles and cells the model does not answer itself; gives no value.
QVariant TTMSFNCTreeView::CellData(const TTMSFNCTreeViewNode*, int, int) const
{
    return {};
}

TTMSFNCTreeViewNode* TTMSFNCTreeView::NodeOfIndex(const QModelIndex& AIndex)
{
    return TTreeViewModel::NodeOf(AIndex);
}

void TTMSFNCTreeView::SetCheckedByUser(TTMSFNCTreeViewNode* ANode, int AColumn, bool AChecked)
{
    // The after-check event fires only if the node still exists once its check change has been
    // processed.
    QPointer<TTMSFNCTreeViewNode> node = ANode;
    ANode->SetChecked(AColumn, AChecked);
    // Checking fires the after-check event and unchecking the after-uncheck event. Both get the
    // node and the column.
    const TMethod& event = AChecked ? FOnAfterCheckNode : FOnAfterUnCheckNode;
    if (node && event.Assigned())
        CallMethod(event, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTreeViewNode*, ANode), Q_ARG(int, AColumn));
}

void TTMSFNCTreeView::ToggleCheck(TTMSFNCTreeViewNode* ANode, int AColumn)
{
    // Ignored for foreign nodes and for columns without a check box.
    if (!ANode || ANode->TreeView() != this || !ANode->CheckBox(AColumn))
        return;
    SetCheckedByUser(ANode, AColumn, !ANode->Checked(AColumn));
}

void TTMSFNCTreeView::DoNodeMouseEnter(TTMSFNCTreeViewNode* ANode)
{
    // The hover node is the one menus act on. Mouse entry, the menu key and right clicks all set
    // it.
    FHoverNode = ANode;
    if (FOnNodeMouseEnter.Assigned())
        CallMethod(FOnNodeMouseEnter, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTreeViewNode*, ANode));
}

void TTMSFNCTreeView::DoNodeClick(TTMSFNCTreeViewNode* ANode)
{
    if (FOnNodeClick.Assigned())
        CallMethod(FOnNodeClick, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTreeViewNode*, ANode));
}

QPoint TTMSFNCTreeView::PopupKeyPosition() const
{
    QTreeView* v = View();
    // With no current row the base class picks the position.
    const QModelIndex current = v ? v->currentIndex() : QModelIndex();
    if (!current.isValid())
        return TTMSFNCCustomControl::PopupKeyPosition();
    // A menu opened from the keyboard appears 16 px in from the row's left edge, at its bottom.
    const QRect r = v->visualRect(current.siblingAtColumn(0));
    return v->viewport()->mapToGlobal(QPoint(r.left() + 16, r.bottom()));
}

bool TTMSFNCTreeView::DoBeforePopup()
{
    bool allow = true;
    // A before-popup handler can veto the menu by clearing AAllow.
    if (FOnBeforePopup.Assigned())
        CallMethod(FOnBeforePopup, Q_ARG(TObject*, this), Q_ARG(bool*, &allow));
    return allow;
}

bool TTMSFNCTreeView::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (!IsDestroying() && AWatched == View() && AEvent->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(AEvent);
        // The standard copy shortcut copies the selection and is consumed even when nothing was
        // copied.
        if (ke->matches(QKeySequence::Copy)) {
            CopyToClipboard();
            return true;
        }
        // F4 or Alt+Down in the tree opens the first filter, but only while the header is visible
        // and has a filter button.
        if (FilterKey(ke, false)) {
            if (const int section = FHeader->KeyboardSection(); section >= 0 && !FHeader->isHidden()) {
                RunHandler([&] { ShowFilterDropDown(section); });
                return true;
            }
        }
        // The menu the keyboard opens acts on the current node, as a right click acts on its node.
        const bool menuKey = (ke->key() == Qt::Key_Menu && !(ke->modifiers() & ~Qt::KeypadModifier)) ||
                             (ke->key() == Qt::Key_F10 && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier);
        // The menu key or Shift+F10 first makes the current node the hover node, so the menu acts
        // on it.
        if (menuKey)
            if (auto* n = TTreeViewModel::NodeOf(View()->currentIndex()); n && n != FHoverNode.data())
                RunHandler([&] { DoNodeMouseEnter(n); });
        // Enter and Space on a node do what a click on it does (when something listens).
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        const bool activate = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || ke->key() == Qt::Key_Space;
        // Enter and Space act as a click only when OnNodeClick is set and the cell has no index
        // widget. In every other case the key falls through to the view's default handling.
        if (activate && mods == Qt::NoModifier && FOnNodeClick.Assigned() && !View()->indexWidget(View()->currentIndex())) {
            if (auto* n = TTreeViewModel::NodeOf(View()->currentIndex())) {
                RunHandler([&] { DoNodeClick(n); });
                return true;
            }
        }
    }
    // A keyboard context-menu event also picks the current node, in case the key handling above
    // did not see it.
    if (!IsDestroying() && AWatched == View() && AEvent->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(AEvent)->reason() == QContextMenuEvent::Keyboard)
        if (auto* n = TTreeViewModel::NodeOf(View()->currentIndex()); n && n != FHoverNode.data())
            RunHandler([&] { DoNodeMouseEnter(n); });
    // A resize of the viewport refits the fitted column to the new width.
    if (!IsDestroying() && FFitColumn >= 0 && AWatched == View()->viewport() && AEvent->type() == QEvent::Resize)
        FitColumnWidth();
    // A context menu on the viewport picks the node under the pointer, so the menu acts on it.
    if (!IsDestroying() && AWatched == View()->viewport() && AEvent->type() == QEvent::ContextMenu) {
        // The node under the pointer is the one the menu acts on.
        auto* ce = static_cast<QContextMenuEvent*>(AEvent);
        if (auto* n = NodeAt(ce->pos()); n && n != FHoverNode.data())
            RunHandler([&] { DoNodeMouseEnter(n); });
    }
    return TTMSFNCCustomControl::eventFilter(AWatched, AEvent);
}

void TTMSFNCTreeView::BeginSettingsLoad()
{
    // The update and FClearing stay up for the whole load. The old nodes then go without row
    // patches, and the shown list and node pointers are dropped before they can point at freed
    // nodes.
    BeginUpdate();
    FClearing = true;
    FTopShown.clear();
    FHoverNode = nullptr;
    FPendingSelect = nullptr;
}

void TTMSFNCTreeView::EndSettingsLoad()
{
    // FClearing is lowered before the closing EndUpdate, so the rebuild it triggers runs normally.
    FClearing = false;
    EndUpdate();
}
