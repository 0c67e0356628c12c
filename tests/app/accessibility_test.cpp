// What a screen reader finds in the inspector window on the sample host: the window's accessible
// tree walked from the top, every shown control with a role and a name, the main ones by the
// names that say what they are; hidden tabs not showing; value cells of the object inspector
// edited through the accessibility interface (and recorded); the filter drop-down and the
// pop-up menu still there.

#include "common/kestrin_test.h"
#include "sample_window_fixture.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctableview.h"
#include "inspector/views/inspectlog.h"
#include "platform/widgets/inspectorgrid.h"

#include <QAccessible>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMultiMap>
#include <QTreeView>

namespace {

void Pump(int AMs = 20)
{
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < AMs);
}

// Roles a screen reader announces as controls of their own: each must say what it is.
bool NeedsName(QAccessible::Role ARole)
{
    switch (ARole) {
    case QAccessible::Window:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Graphic:
    case QAccessible::PageTabList:
    case QAccessible::PageTab:
    case QAccessible::PushButton:
    case QAccessible::ToolBar:
    case QAccessible::StatusBar:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::CheckBox:
    case QAccessible::PopupMenu:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

struct TFound {
    QMultiMap<QString, QAccessible::Role> Shown;  // name -> role of every shown element
    QStringList Unnamed;                           // shown controls without a name
    int NoRole = 0;
    int Windows = 0;
};

void Walk(QAccessibleInterface* AIface, TFound& AFound, int ADepth = 0)
{
    if (!AIface || !AIface->isValid() || ADepth > 40)
        return;
    const QAccessible::State state = AIface->state();
    const QAccessible::Role role = AIface->role();
    const bool cell = role == QAccessible::TreeItem || role == QAccessible::Cell || role == QAccessible::ListItem ||
                      role == QAccessible::ColumnHeader || role == QAccessible::RowHeader;
    if (!state.invisible) {
        const QString name = AIface->text(QAccessible::Name);
        if (role == QAccessible::NoRole)
            ++AFound.NoRole;
        AFound.Windows += role == QAccessible::Window;
        if (!cell)
            AFound.Shown.insert(name, role);
        if (NeedsName(role) && name.trimmed().isEmpty())
            AFound.Unnamed << QStringLiteral("%1 (%2) under %3")
                                  .arg(int(role))
                                  .arg(AIface->object() ? QString::fromLatin1(AIface->object()->metaObject()->className())
                                                        : QStringLiteral("-"))
                                  .arg(AIface->parent() ? AIface->parent()->text(QAccessible::Name) : QString());
    }
    if (cell || state.invisible)
        return;  // cells have no children; nothing below a hidden element shows
    for (int i = 0; i < AIface->childCount(); ++i)
        Walk(AIface->child(i), AFound, ADepth + 1);
}

TFound WalkWindow(QWidget* AWindow)
{
    TFound found;
    Walk(QAccessible::queryAccessibleInterface(AWindow), found);
    return found;
}

QAccessibleInterface* FindByName(QAccessibleInterface* AIface, const QString& AName, QAccessible::Role ARole, int ADepth = 0)
{
    if (!AIface || ADepth > 40)
        return nullptr;
    if (AIface->role() == ARole && AIface->text(QAccessible::Name) == AName)
        return AIface;
    if (AIface->role() == QAccessible::TreeItem || AIface->role() == QAccessible::Cell)
        return nullptr;
    for (int i = 0; i < AIface->childCount(); ++i)
        if (QAccessibleInterface* f = FindByName(AIface->child(i), AName, ARole, ADepth + 1))
            return f;
    return nullptr;
}

TEST(InspectorAccessibility, EveryShownControlHasARoleAndANameAndTheMainOnesSayWhatTheyAre)
{
    QAccessible::setActive(true);
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TfrmVAMOFMX* form = sample.Form;
    // Edit1's tab with the Object Plus pages, and the session view with a property change open.
    const QString key = QString::number(form->Edit1->HashCode());
    cv->SwitchToKey(key);
    TZKCVDetailTab* tab = cv->ComponentTabs().value(key);
    ASSERT_NE(tab, nullptr);
    Pump(50);

    // Both windows are frames named by their captions.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(sample.Window->Widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), sample.Window->Caption());
    QAccessibleInterface* host = QAccessible::queryAccessibleInterface(form->Widget());
    EXPECT_EQ(host->role(), QAccessible::Window);
    EXPECT_EQ(host->text(QAccessible::Name), QStringLiteral("VAMO FMX Sample"));

    TFound found = WalkWindow(sample.Window->Widget());
    if (qEnvironmentVariableIsSet("A11Y_DUMP"))
        for (auto it = found.Shown.cbegin(); it != found.Shown.cend(); ++it)
            std::printf("%d\t%s\n", int(it.value()), qPrintable(it.key()));
    EXPECT_EQ(found.NoRole, 0);
    EXPECT_EQ(found.Windows, 1) << "panels are panes, not windows";
    EXPECT_TRUE(found.Unnamed.isEmpty()) << found.Unnamed.join(QStringLiteral("\n")).toStdString();
    // Tabs of tool pages that are not in front are in the tree of the window, but not shown.
    const std::pair<const char*, QAccessible::Role> expected[] = {
        {"Navigation tree", QAccessible::Tree},
        {"Component tabs", QAccessible::PageTabList},
        {"Inspector tool bar", QAccessible::ToolBar},
        {"Status line", QAccessible::StatusBar},
        {"Show Session", QAccessible::NoRole},
        {"Object Plus pages", QAccessible::PageTabList},
        {"Object Plus properties", QAccessible::Tree},
        {"Object Plus tool bar", QAccessible::ToolBar},
        {"Help", QAccessible::NoRole},
    };
    // (NoRole: a button, whichever kind Qt calls it.)
    for (const auto& [name, role] : expected)
        EXPECT_TRUE(role == QAccessible::NoRole ? found.Shown.contains(QString::fromLatin1(name))
                                                : found.Shown.values(QString::fromLatin1(name)).contains(role))
            << name;

    // Each tool tree by its tool's name, as it comes to the front.
    TZKCVDetailTab* appTab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(appTab, nullptr);
    cv->PageDisp()->ActivatePage(appTab->TabItem.data());
    for (int i = 0; i < appTab->TabControl()->PageCount(); ++i) {
        appTab->TabControl()->SetActivePageIndex(i);
        const QString page = appTab->TabControl()->Pages(i)->Text();
        if (page == QLatin1String("Object Plus"))
            continue;  // the application's own object inspector: its trees are named below
        found = WalkWindow(sample.Window->Widget());
        EXPECT_TRUE(found.Shown.values(page).contains(QAccessible::Tree)) << page.toStdString();
        EXPECT_TRUE(found.Unnamed.isEmpty()) << found.Unnamed.join(QStringLiteral("\n")).toStdString();
    }

    // The other Object Plus pages.
    cv->SwitchToKey(key);
    TZKVAMOToolInstTObjectInspector* tool = nullptr;
    for (TZKCVToolInstance* t : tab->ToolInstances())
        if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            tool = oi;
    ASSERT_NE(tool, nullptr);
    const char* pages[] = {"Object Plus events", "Object Plus details", "Object Plus type information"};
    QAccessibleInterface* toolTabs = QAccessible::queryAccessibleInterface(tool->PC()->TabBar());
    ASSERT_NE(toolTabs, nullptr);
    for (int i = 0; i < 3; ++i) {
        tool->PC()->SetActivePageIndex(i + 1);
        found = WalkWindow(sample.Window->Widget());
        EXPECT_TRUE(found.Shown.values(QString::fromLatin1(pages[i])).contains(QAccessible::Tree)) << pages[i];
        // The tool tab in front says it is the selected one, and only it.
        for (int t = 0; t < 4; ++t) {
            QAccessibleInterface* tab = toolTabs->child(t);
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_TRUE(tab->state().selectable);
            EXPECT_EQ(tab->state().selected, t == i + 1) << "tab " << t << " with page " << i + 1 << " in front";
        }
    }
    tool->PC()->SetActivePageIndex(0);

    // A closed tab stays in the tab row's tree of elements but does not show.
    TTMSFNCPageControl* tabs = cv->PageDisp()->PC();
    QAccessibleInterface* row = FindByName(window, QStringLiteral("Component tabs"), QAccessible::PageTabList);
    ASSERT_NE(row, nullptr);
    const int index = tabs->IndexOfPage(tab->TabItem.data());
    ASSERT_TRUE(tabs->ClosePage(index));
    QAccessibleInterface* closed = row->child(index);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->role(), QAccessible::PageTab);
    EXPECT_TRUE(closed->state().invisible);
    EXPECT_FALSE(row->child(cv->PageDisp()->DefaultPage())->state().invisible);
    EXPECT_EQ(row->indexOfChild(closed), index);

    // The session view with a property change open: the list and both pictures.
    TTMSFNCObjectInspector* grid = tool->OIProperties();
    ASSERT_TRUE(grid->EditNodeValue(grid->FindPropertyNode(QStringLiteral("Text")), QStringLiteral("Pictured")));
    cv->ShowSessionClick(cv->ToolBar()->ButtonByName(QStringLiteral("Show Session")));
    Pump(700);
    TTMSFNCTableView* steps = cv->LogPanel()->InspectLog()->TableView();
    ASSERT_TRUE(steps->ShowDetail(steps->ItemCount() - 1));
    Pump(50);
    found = WalkWindow(sample.Window->Widget());
    EXPECT_TRUE(found.Unnamed.isEmpty()) << found.Unnamed.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(found.Shown.values(QStringLiteral("Before image")).contains(QAccessible::Graphic));
    EXPECT_TRUE(found.Shown.values(QStringLiteral("After image")).contains(QAccessible::Graphic));
    steps->HideDetail();
    Pump();
    found = WalkWindow(sample.Window->Widget());
    EXPECT_TRUE(found.Shown.values(QStringLiteral("Session steps")).contains(QAccessible::List));
    EXPECT_TRUE(found.Shown.values(QStringLiteral("Log pages")).contains(QAccessible::PageTabList));
}

TEST(InspectorAccessibility, ValueCellsAreEditedThroughTheAccessibilityInterface)
{
    QAccessible::setActive(true);
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TfrmVAMOFMX* form = sample.Form;
    TZKSSession* session = cv->Repository()->Session();
    const int stepsBefore = session->StepCount();
    cv->SwitchToKey(QString::number(form->Edit1->HashCode()));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(form->Edit1->HashCode()));
    ASSERT_NE(tab, nullptr);
    TTMSFNCObjectInspector* oi = nullptr;
    for (TZKCVToolInstance* t : tab->ToolInstances())
        if (auto* tool = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            oi = tool->OIProperties();
    ASSERT_NE(oi, nullptr);
    Pump(50);

    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(oi->View());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Tree);
    // The cells of the "Text" row: the name is read only, the value takes a new text.
    QAccessibleInterface* nameCell = nullptr;
    QAccessibleInterface* valueCell = nullptr;
    for (int i = 0; i + 1 < grid->childCount() && !valueCell; ++i)
        if (grid->child(i)->role() == QAccessible::TreeItem && grid->child(i)->text(QAccessible::Name) == QLatin1String("Text")) {
            nameCell = grid->child(i);
            valueCell = grid->child(i + 1);
        }
    ASSERT_NE(valueCell, nullptr);
    EXPECT_EQ(nameCell->editableTextInterface(), nullptr);
    EXPECT_FALSE(nameCell->state().editable);
    EXPECT_TRUE(valueCell->state().editable);
    EXPECT_EQ(valueCell->text(QAccessible::Value), form->Edit1->Text());
    EXPECT_EQ(grid->indexOfChild(valueCell), grid->indexOfChild(nameCell) + 1);
    EXPECT_EQ(valueCell->parent(), grid);
    QAccessibleEditableTextInterface* edit = valueCell->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(valueCell->textInterface(), nullptr);
    const int length = valueCell->textInterface()->characterCount();
    EXPECT_EQ(length, form->Edit1->Text().size());
    edit->replaceText(0, length, QStringLiteral("Read aloud"));
    EXPECT_EQ(form->Edit1->Text(), QStringLiteral("Read aloud"));
    edit->insertText(4, QStringLiteral("ing"));
    EXPECT_EQ(form->Edit1->Text(), QStringLiteral("Reading aloud"));
    // Each change is a recorded edit, as one made in the in-place editor.
    QStringList values;
    for (int i = stepsBefore; i < session->StepCount(); ++i)
        if (auto* s = qobject_cast<TZKSSessionStepInspector*>(session->Step(i)); s && s->PropertyName() == QLatin1String("Text"))
            values << s->PropertyValue();
    EXPECT_EQ(values, (QStringList{"Read aloud", "Reading aloud"}));
}

TEST(InspectorAccessibility, FilterDropDownAndPopupMenuStayReachable)
{
    QAccessible::setActive(true);
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TTMSFNCTreeView* nav = cv->TreeDisp()->TV();
    QWidget* dropDown = nav->ShowFilterDropDown(0);
    ASSERT_NE(dropDown, nullptr);
    Pump();
    QAccessibleInterface* filter = QAccessible::queryAccessibleInterface(dropDown);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(QAccessible::Name), QStringLiteral("Filter"));
    QStringList parts;
    for (int i = 0; i < filter->childCount(); ++i)
        parts << filter->child(i)->text(QAccessible::Name);
    EXPECT_THAT(parts, ::testing::IsSupersetOf({QStringLiteral("Filter pattern"), QStringLiteral("Filter values")}));
    dropDown->close();
    Pump();

    cv->TreeDisp()->TVNodeMouseEnter(nav, cv->TreeDisp()->AppNode());
    cv->TreeDisp()->PM()->Popup(10, 10);
    Pump();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* m = QAccessible::queryAccessibleInterface(menu);
    EXPECT_EQ(m->role(), QAccessible::PopupMenu);
    QStringList items;
    for (int i = 0; i < m->childCount(); ++i)
        if (m->child(i)->role() == QAccessible::MenuItem)
            items << m->child(i)->text(QAccessible::Name);
    EXPECT_EQ(items, (QStringList{"ShowPath", "Refresh"}));  // "Go To Active" only on forms
    menu->close();
}

}  // namespace
