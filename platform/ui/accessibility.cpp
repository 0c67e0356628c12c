#include "platform/ui/accessibility.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QTreeView>

namespace {

const char* const kRoleProperty = "kestrinAccessibleRole";
const char* const kKindProperty = "kestrinAccessibleKind";
const QByteArray kHiddenTabs = QByteArrayLiteral("hidden-tabs");
const QByteArray kEditableCells = QByteArrayLiteral("editable-cells");

// Qt frees its interfaces itself while the application lives; once it is gone, nothing is
// touched any more (the interface cache may be on its way out with the statics).
bool CacheUsable()
{
    return QCoreApplication::instance() != nullptr;
}

// Forwards everything to Qt's own interface of the same thing, looked up by id at each call: Qt
// frees the interfaces of cells when the view's model changes.
class TProxy : public QAccessibleInterface {
public:
    explicit TProxy(QAccessibleInterface* AInner) : FInner(QAccessible::uniqueId(AInner)) {}

    QAccessibleInterface* Inner() const { return CacheUsable() ? QAccessible::accessibleInterface(FInner) : nullptr; }
    QAccessible::Id InnerId() const { return FInner; }

    bool isValid() const override
    {
        QAccessibleInterface* i = Inner();
        return i && i->isValid();
    }
    QObject* object() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->object() : nullptr;
    }
    QWindow* window() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->window() : nullptr;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation AMatch) const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->relations(AMatch) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    QAccessibleInterface* focusChild() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->focusChild() : nullptr;
    }
    QAccessibleInterface* childAt(int AX, int AY) const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->childAt(AX, AY) : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->parent() : nullptr;
    }
    QAccessibleInterface* child(int AIndex) const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->child(AIndex) : nullptr;
    }
    int childCount() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->childCount() : 0;
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->indexOfChild(AChild) : -1;
    }
    QString text(QAccessible::Text AText) const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->text(AText) : QString();
    }
    void setText(QAccessible::Text AText, const QString& AValue) override
    {
        if (QAccessibleInterface* i = Inner())
            i->setText(AText, AValue);
    }
    QRect rect() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->rect() : QRect();
    }
    QAccessible::Role role() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessibleInterface* i = Inner();
        if (i)
            return i->state();
        QAccessible::State s;
        s.invalid = true;
        return s;
    }
    QColor foregroundColor() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->foregroundColor() : QColor();
    }
    QColor backgroundColor() const override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->backgroundColor() : QColor();
    }
    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        QAccessibleInterface* i = Inner();
        return i ? i->interface_cast(AType) : nullptr;
    }

private:
    QAccessible::Id FInner;
};

// The interface of a whole widget: owns Qt's own interface of it and the proxies of those of its
// children that need one.
class TWidgetProxy : public TProxy {
public:
    using TProxy::TProxy;

    ~TWidgetProxy() override
    {
        if (!CacheUsable())
            return;
        for (QAccessible::Id id : std::as_const(FProxies))
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        if (Inner())
            QAccessible::deleteAccessibleInterface(InnerId());
    }

    QAccessibleInterface* child(int AIndex) const override { return Wrap(TProxy::child(AIndex)); }
    QAccessibleInterface* focusChild() const override { return Wrap(TProxy::focusChild()); }
    QAccessibleInterface* childAt(int AX, int AY) const override { return Wrap(TProxy::childAt(AX, AY)); }
    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        // One of ours stands for Qt's interface of the same child.
        const QAccessible::Id id = AChild ? QAccessible::uniqueId(const_cast<QAccessibleInterface*>(AChild)) : 0;
        for (auto it = FProxies.cbegin(); it != FProxies.cend(); ++it)
            if (it.value() == id)
                return TProxy::indexOfChild(QAccessible::accessibleInterface(it.key()));
        return TProxy::indexOfChild(AChild);
    }

protected:
    virtual bool WantsProxy(QAccessibleInterface*) const { return false; }
    virtual QAccessibleInterface* MakeProxy(QAccessibleInterface* AChild) const { return AChild; }

private:
    QAccessibleInterface* Wrap(QAccessibleInterface* AChild) const
    {
        if (!AChild || !WantsProxy(AChild))
            return AChild;
        const QAccessible::Id innerId = QAccessible::uniqueId(AChild);
        if (const auto it = FProxies.constFind(innerId); it != FProxies.cend())
            if (QAccessibleInterface* p = QAccessible::accessibleInterface(it.value()))
                return p;
        if (FProxies.size() > 256)
            DropStale();
        QAccessibleInterface* proxy = MakeProxy(AChild);
        FProxies.insert(innerId, QAccessible::registerAccessibleInterface(proxy));
        return proxy;
    }

    // Proxies of interfaces Qt has freed stand for nothing any more.
    void DropStale() const
    {
        for (auto it = FProxies.begin(); it != FProxies.end();) {
            if (!QAccessible::accessibleInterface(it.key())) {
                if (QAccessible::accessibleInterface(it.value()))
                    QAccessible::deleteAccessibleInterface(it.value());
                it = FProxies.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Qt's interface of a child to our proxy of it.
    mutable QHash<QAccessible::Id, QAccessible::Id> FProxies;
};

// ---------------------------------------------------------------- tabs

// Qt keeps one interface per tab index, so a tab's proxy keeps the index it was made for.
class TTabProxy : public TProxy {
public:
    TTabProxy(QAccessibleInterface* AInner, QTabBar* ABar, int AIndex) : TProxy(AInner), FBar(ABar), FIndex(AIndex) {}

    int Index() const { return FIndex; }

    QRect rect() const override
    {
        if (const auto* placed = dynamic_cast<const Accessibility::ITabPlacement*>(FBar.data())) {
            const QRect r = placed->PlacedTabRect(FIndex);
            return r.isEmpty() ? QRect() : QRect(FBar->mapToGlobal(r.topLeft()), r.size());
        }
        return TProxy::rect();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = TProxy::state();
        if (const auto* placed = dynamic_cast<const Accessibility::ITabPlacement*>(FBar.data()))
            s.offscreen = !FBar->rect().contains(placed->PlacedTabRect(FIndex));
        const int index = FIndex;
        // The tab in front is the selected one: a screen reader tells which page is shown.
        if (FBar && index >= 0 && index < FBar->count()) {
            s.selectable = true;
            s.selected = index == FBar->currentIndex();
            // Qt calls the tab in front focused wherever the focus is.
            s.focused = s.selected && FBar->hasFocus();
        }
        if (FBar && index >= 0 && index < FBar->count() && !FBar->isTabVisible(index)) {
            s.invisible = true;
            s.offscreen = true;
            s.focusable = false;
            s.focused = false;
            s.selected = false;
            s.active = false;
        }
        return s;
    }

private:
    QPointer<QTabBar> FBar;
    int FIndex;
};

class TTabBarProxy : public TWidgetProxy {
public:
    TTabBarProxy(QAccessibleInterface* AInner, QTabBar* ABar) : TWidgetProxy(AInner), FBar(ABar) {}

    // The row is called by its own name when it has one (Qt names it after the tab in front).
    QString text(QAccessible::Text AText) const override
    {
        if (AText == QAccessible::Name && FBar && !FBar->accessibleName().isEmpty())
            return FBar->accessibleName();
        return TWidgetProxy::text(AText);
    }

    // A row that places its tabs itself answers by its own places.
    QAccessibleInterface* childAt(int AX, int AY) const override
    {
        if (const auto* placed = dynamic_cast<const Accessibility::ITabPlacement*>(FBar.data())) {
            const QPoint at = FBar->mapFromGlobal(QPoint(AX, AY));
            for (int i = 0; i < FBar->count(); ++i)
                if (placed->PlacedTabRect(i).contains(at))
                    return child(i);
            return nullptr;
        }
        return TWidgetProxy::childAt(AX, AY);
    }

    // Qt's own answer compares the tab's parent with itself, which is this proxy now.
    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        if (auto* tab = dynamic_cast<const TTabProxy*>(AChild))
            return tab->Index();
        return TWidgetProxy::indexOfChild(AChild);
    }

protected:
    bool WantsProxy(QAccessibleInterface* AChild) const override { return AChild->role() == QAccessible::PageTab; }
    QAccessibleInterface* MakeProxy(QAccessibleInterface* AChild) const override
    {
        int index = -1;
        if (QAccessibleInterface* bar = Inner())
            for (int i = 0; FBar && i < FBar->count() && index < 0; ++i)
                if (bar->child(i) == AChild)
                    index = i;
        return new TTabProxy(AChild, FBar.data(), index);
    }

private:
    QPointer<QTabBar> FBar;
};

// ---------------------------------------------------------------- items of item views

// Qt describes the items of a view that is not shown (a page behind another, a closed panel) as
// showing, and its current item as focused wherever the focus is.
void ItemState(const QAbstractItemView* AView, QAccessible::State& AState)
{
    if (!AView)
        return;
    if (!AView->isVisible()) {
        AState.invisible = true;
        AState.offscreen = true;
        AState.focused = false;
    } else if (!AView->hasFocus()) {
        AState.focused = false;
    }
}

class TItemProxy : public TProxy {
public:
    TItemProxy(QAccessibleInterface* AInner, QAbstractItemView* AView) : TProxy(AInner), FItemView(AView) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = TProxy::state();
        ItemState(FItemView.data(), s);
        return s;
    }

private:
    QPointer<QAbstractItemView> FItemView;
};

// ---------------------------------------------------------------- editable cells

// The model index of a cell: Qt's row of a tree cell counts the rows the view shows, top down.
QModelIndex CellIndex(QTreeView* AView, QAccessibleInterface* ACell)
{
    QAccessibleTableCellInterface* cell = ACell ? ACell->tableCellInterface() : nullptr;
    QAbstractItemModel* model = AView ? AView->model() : nullptr;
    if (!cell || !model)
        return {};
    const int row = cell->rowIndex();
    const int column = cell->columnIndex();
    QModelIndex at = model->index(0, 0, AView->rootIndex());
    for (int i = 0; i < row && at.isValid(); ++i)
        at = AView->indexBelow(at);
    return at.isValid() ? at.siblingAtColumn(column) : QModelIndex();
}

class TCellProxy : public TItemProxy, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    TCellProxy(QAccessibleInterface* AInner, QTreeView* AView) : TItemProxy(AInner, AView), FView(AView) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = TItemProxy::state();
        s.editable = Editable();
        return s;
    }
    void setText(QAccessible::Text AText, const QString& AValue) override
    {
        if ((AText == QAccessible::Value || AText == QAccessible::Name) && Editable())
            Commit(AValue);
        else
            TItemProxy::setText(AText, AValue);
    }
    QString text(QAccessible::Text AText) const override
    {
        if (AText == QAccessible::Value && Editable())
            return Value();
        return TItemProxy::text(AText);
    }
    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        if (AType == QAccessible::TextInterface && Editable())
            return static_cast<QAccessibleTextInterface*>(this);
        if (AType == QAccessible::EditableTextInterface && Editable())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return TItemProxy::interface_cast(AType);
    }

    // Text: the cell's shown value, without selection or caret of its own.
    void selection(int, int* AStart, int* AEnd) const override { *AStart = *AEnd = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int AStart, int AEnd) const override { return Value().mid(AStart, qMax(0, AEnd - AStart)); }
    int characterCount() const override { return int(Value().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int AOffset, int* AStart, int* AEnd) const override
    {
        *AStart = *AEnd = AOffset;
        return {};
    }

    // Editing writes the whole new value at once, as the in-place editor's Enter does.
    void deleteText(int AStart, int AEnd) override { Commit(Value().remove(AStart, qMax(0, AEnd - AStart))); }
    void insertText(int AOffset, const QString& AText) override { Commit(Value().insert(AOffset, AText)); }
    void replaceText(int AStart, int AEnd, const QString& AText) override
    {
        Commit(Value().replace(AStart, qMax(0, AEnd - AStart), AText));
    }

private:
    QModelIndex Index() const { return FView ? CellIndex(FView.data(), Inner()) : QModelIndex(); }
    bool Editable() const
    {
        const QModelIndex i = Index();
        return i.isValid() && (i.flags() & Qt::ItemIsEditable);
    }
    QString Value() const { return Index().data(Qt::DisplayRole).toString(); }
    void Commit(const QString& AText)
    {
        const QModelIndex i = Index();
        if (i.isValid() && (i.flags() & Qt::ItemIsEditable))
            const_cast<QAbstractItemModel*>(i.model())->setData(i, AText, Qt::EditRole);
    }

    QPointer<QTreeView> FView;
};

// An item view: its items follow the view's visibility and focus; the cells of a tree view whose
// model makes them editable also offer editable text.
class TItemViewProxy : public TWidgetProxy {
public:
    TItemViewProxy(QAccessibleInterface* AInner, QAbstractItemView* AView, bool AEditableCells)
        : TWidgetProxy(AInner), FView(AView), FEditableCells(AEditableCells)
    {
    }

protected:
    bool WantsProxy(QAccessibleInterface* AChild) const override
    {
        switch (AChild->role()) {
        case QAccessible::TreeItem:
        case QAccessible::Cell:
        case QAccessible::ListItem:
        case QAccessible::Row:
        case QAccessible::RowHeader:
        case QAccessible::ColumnHeader:
            return true;
        default:
            return false;
        }
    }
    QAccessibleInterface* MakeProxy(QAccessibleInterface* AChild) const override
    {
        const QAccessible::Role r = AChild->role();
        if (FEditableCells && (r == QAccessible::TreeItem || r == QAccessible::Cell))
            if (auto* tree = qobject_cast<QTreeView*>(FView.data()))
                return new TCellProxy(AChild, tree);
        return new TItemProxy(AChild, FView.data());
    }

private:
    QPointer<QAbstractItemView> FView;
    bool FEditableCells;
};

// ---------------------------------------------------------------- factory

QAccessibleInterface* Factory(const QString&, QObject* AObject)
{
    static bool inside = false;
    if (inside || !AObject || !AObject->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(AObject);
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid())
        return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    const QByteArray kind = widget->property(kKindProperty).toByteArray();
    // Every tab row: its tabs say which one is in front (Qt's own answer does not follow it).
    auto* tabRow = qobject_cast<QTabBar*>(widget);
    // Every item view: its items say whether they are shown.
    auto* itemView = qobject_cast<QAbstractItemView*>(widget);
    if (kind.isEmpty() && !tabRow && !itemView)
        return nullptr;
    // Qt's own interface first (it goes into the cache under the widget; ours replaces it there
    // and frees it when the widget goes).
    inside = true;
    QAccessibleInterface* standard = QAccessible::queryAccessibleInterface(widget);
    inside = false;
    if (!standard)
        return nullptr;
    if (tabRow)
        return new TTabBarProxy(standard, tabRow);
    if (itemView)
        return new TItemViewProxy(standard, itemView, kind == kEditableCells);
    // Qt's interface is cached already: handing it back would enter it twice.
    return new TWidgetProxy(standard);
}

}  // namespace

void Accessibility::Install()
{
    static bool installed = false;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QAccessible::installFactory(&Factory);
    installed = true;
}

void Accessibility::SetRole(QWidget* AWidget, QAccessible::Role ARole)
{
    Install();
    if (AWidget)
        AWidget->setProperty(kRoleProperty, int(ARole));
}

void Accessibility::TrackHiddenTabs(QWidget* ATabBar)
{
    Install();
    if (ATabBar)
        ATabBar->setProperty(kKindProperty, kHiddenTabs);
}

void Accessibility::EditableCells(QWidget* AItemView)
{
    Install();
    if (AItemView)
        AItemView->setProperty(kKindProperty, kEditableCells);
}
