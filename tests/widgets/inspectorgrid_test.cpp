/*
 * Tests of the object inspector driven through its own calls, its Qt model and tree view, keyboard
 * and mouse events and the accessibility interfaces. Each test starts from ObjectInspectorTest: a
 * TEdit named Edit1 with the text "Hello" on a TfrmOITest form, shown in an inspector whose
 * update, write, changed, error and before-open events all go to one TOIEventLog. The tests read
 * that log to check which events ran and in what order, and compare the inspector's rows with the
 * live control's property values.
 */
#include "common/kestrin_test.h"
#include "oi_fixtures.h"

#include "platform/ui/stdctrls.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeView>

namespace {

class ObjectInspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form = new TfrmOITest(nullptr);
        Form->SetName(QStringLiteral("frmOITest"));
        Edit = new TEdit(Form);
        Edit->SetName(QStringLiteral("Edit1"));
        Edit->SetParent(Form);
        Edit->SetText(QStringLiteral("Hello"));
        Host = new TComponent(nullptr);
        Events = new TOIEventLog(Host);
        OI = new TTMSFNCObjectInspector(Host);
        // These events come in the order update, write, changed, and error when a value is
        // refused; the tests read them back from Events->Log.
        OI->SetOnBeforeUpdateNode(MakeMethod(Events, "BeforeUpdate"));
        OI->SetOnWritePropertyValue(MakeMethod(Events, "Write"));
        OI->SetOnPropertyValueChanged(MakeMethod(Events, "Changed"));
        OI->SetOnPropertyValueError(MakeMethod(Events, "Error"));
        OI->SetOnBeforeOpenObjectEditor(MakeMethod(Events, "BeforeOpen"));
        OI->SetObject(Edit);
    }
    void TearDown() override
    {
        // Host goes first, so the inspector and log are gone before the form frees the edit they
        // refer to.
        delete Host;
        delete Form;
    }

    // Dotted paths name nested properties and set members, e.g. "TextSettings.Font.Style.fsBold";
    // a path that is not found is reported as a test failure and returns nullptr.
    TTMSFNCTreeViewNode* Node(const char* APath)
    {
        TTMSFNCTreeViewNode* n = OI->FindPropertyNode(QString::fromLatin1(APath));
        EXPECT_NE(n, nullptr) << APath;
        return n;
    }
    // A click on the value cell's check box, through the view's model as the user's click goes.
    void ClickCheck(TTMSFNCTreeViewNode* ANode)
    {
        QAbstractItemModel* m = OI->View()->model();
        const QModelIndex idx = FindIndex(m, ANode);
        ASSERT_TRUE(idx.isValid());
        // Sets the opposite of the node's current check state, as one click would flip it.
        m->setData(idx, ANode->Checked(1) ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    // Depth-first over the model: a column-0 index whose internal pointer is the node gives its
    // column-1 value sibling; an invalid index means the node is not shown.
    QModelIndex FindIndex(QAbstractItemModel* AModel, TTMSFNCTreeViewNode* ANode, const QModelIndex& AParent = {})
    {
        for (int r = 0; r < AModel->rowCount(AParent); ++r) {
            const QModelIndex i = AModel->index(r, 0, AParent);
            if (i.internalPointer() == ANode)
                return i.siblingAtColumn(1);
            if (QModelIndex found = FindIndex(AModel, ANode, i); found.isValid())
                return found;
        }
        return {};
    }

    TfrmOITest* Form = nullptr;
    TEdit* Edit = nullptr;
    TComponent* Host = nullptr;
    TOIEventLog* Events = nullptr;
    TTMSFNCObjectInspector* OI = nullptr;
};

TEST_F(ObjectInspectorTest, ListsPublishedPropertiesSortedWithSubObjectsExpandable)
{
    QStringList top;
    for (int i = 0; i < OI->Nodes()->Count(); ++i)
        top << OI->Nodes()->Items(i)->Text(0);
    QStringList sorted = top;
    // The top-level names must already be in case-insensitive order.
    std::sort(sorted.begin(), sorted.end(), [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(top, sorted);
    EXPECT_TRUE(top.contains(QStringLiteral("Text")));
    EXPECT_FALSE(top.contains(QStringLiteral("OnClick")));  // events have their own mode
    EXPECT_EQ(Node("Text")->Text(1), QStringLiteral("Hello"));
    // A property holding an object shows its class name in brackets and expands into its own
    // properties.
    EXPECT_EQ(Node("TextSettings")->Text(1), QStringLiteral("(TTextSettings)"));
    EXPECT_EQ(Node("TextSettings.Font.Size")->Text(1), QStringLiteral("12"));
    // Set members sit under the set as check boxes.
    TTMSFNCTreeViewNode* bold = Node("TextSettings.Font.Style.fsBold");
    EXPECT_TRUE(bold->CheckBox(1));
    EXPECT_FALSE(bold->Checked(1));
    EXPECT_TRUE(Node("Visible")->CheckBox(1));
    EXPECT_TRUE(Node("Visible")->Checked(1));
    EXPECT_EQ(OI->Columns()->Items(0)->Name(), QStringLiteral("Column0"));
    EXPECT_TRUE(OI->Columns()->Items(1)->CustomEditor());

    // The property info behind a row is exposed, and the helper reads its name and type kind from
    // it.
    const TPropInfo* size = OI->NodePropInfo(Node("TextSettings.Font.Size"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(TZKVAMOFNCOIHelper::FNCGetPropInfoName(size), QStringLiteral("Size"));
    EXPECT_EQ(TZKVAMOFNCOIHelper::FNCGetPropInfoType(size), TTypeKind::tkFloat);
    EXPECT_EQ(TZKVAMOFNCOIHelper::FNCGetPropInfoType(OI->NodePropInfo(Node("TextSettings"))), TTypeKind::tkClass);
}

TEST_F(ObjectInspectorTest, OneEditRunsUpdateCheckThenWriteThenChanged)
{
    EXPECT_TRUE(OI->EditNodeValue(Node("Text"), QStringLiteral("World")));
    // One edit gives exactly three entries, in this order.
    EXPECT_EQ(Events->Log, (QStringList{QStringLiteral("update Text World"), QStringLiteral("write TEdit Text tkUString World"),
                                        QStringLiteral("changed Text World")}));
    EXPECT_EQ(Edit->Text(), QStringLiteral("World"));
    EXPECT_EQ(Node("Text")->Text(1), QStringLiteral("World"));

    // The same value again, with blanks around: the update check refuses; nothing is written.
    Events->Log.clear();
    EXPECT_FALSE(OI->EditNodeValue(Node("Text"), QStringLiteral("  World ")));
    // Only the update entry is logged, with the text as typed, so no write and no changed follow.
    EXPECT_EQ(Events->Log, QStringList{QStringLiteral("update Text   World ")});
    EXPECT_EQ(Edit->Text(), QStringLiteral("World"));
    EXPECT_EQ(Node("Text")->Text(1), QStringLiteral("World"));
}

TEST_F(ObjectInspectorTest, EditsChangeTheLiveControl)
{
    // Enumeration by element name, nested float, Boolean and set element by a click.
    EXPECT_TRUE(OI->EditNodeValue(Node("Align"), QStringLiteral("Client")));
    EXPECT_EQ(GetPropText(Edit, QStringLiteral("Align")), QStringLiteral("Client"));
    EXPECT_EQ(Node("Align")->Text(1), QStringLiteral("Client"));

    EXPECT_TRUE(OI->EditNodeValue(Node("TextSettings.Font.Size"), QStringLiteral("20")));
    EXPECT_EQ(Edit->TextSettings()->Font()->Size(), 20.f);
    // A font size of 20 reaches the live widget as a 20-pixel font.
    EXPECT_EQ(Edit->Widget()->font().pixelSize(), 20);
    EXPECT_TRUE(Events->Log.contains(QStringLiteral("write TFont Size tkFloat 20")));

    ClickCheck(Node("ReadOnly"));
    EXPECT_TRUE(Edit->ReadOnly());
    EXPECT_TRUE(Node("ReadOnly")->Checked(1));
    EXPECT_EQ(Node("ReadOnly")->Text(1), QStringLiteral("True"));

    Events->Log.clear();
    ClickCheck(Node("TextSettings.Font.Style.fsItalic"));
    EXPECT_TRUE(Edit->TextSettings()->Font()->Style().testFlag(Fmx::fsItalic));
    // Clicking a set member updates the set as a whole: the parent row reads "[fsItalic]" and the
    // update is logged for Style.
    EXPECT_EQ(Node("TextSettings.Font.Style")->Text(1), QStringLiteral("[fsItalic]"));
    EXPECT_EQ(Events->Log.first(), QStringLiteral("update Style [fsItalic]"));
    EXPECT_TRUE(Node("TextSettings.Font.Style.fsItalic")->Checked(1));
}

TEST_F(ObjectInspectorTest, RejectedValuesLeaveThePropertyAndRaiseNoChangedEvent)
{
    struct Case {
        const char* Path;
        const char* Text;
    };
    // A non-number, an unknown enumeration name, a non-float, a number too large for the property
    // and a name that is not a valid identifier.
    const Case cases[] = {{"Width", "wide"}, {"Align", "Nowhere"}, {"TextSettings.Font.Size", "big"}, {"MaxLength", "99999999999"},
                          {"Name", "not a name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        Events->Log.clear();
        TTMSFNCTreeViewNode* n = Node(c.Path);
        const QString before = n->Text(1);
        const QString live = GetPropText(Edit, QString::fromLatin1(c.Path));
        EXPECT_FALSE(OI->EditNodeValue(n, QString::fromLatin1(c.Text)));
        EXPECT_EQ(GetPropText(Edit, QString::fromLatin1(c.Path)), live);
        EXPECT_EQ(OI->FindPropertyNode(QString::fromLatin1(c.Path))->Text(1), before);
        // Three entries, the last the error, and no changed entry after it.
        ASSERT_EQ(Events->Log.size(), 3);
        EXPECT_TRUE(Events->Log.at(2).startsWith(QStringLiteral("error ")));
        EXPECT_FALSE(Events->LastMessage.isEmpty());
        // LastError holds the same message the error event received.
        EXPECT_EQ(OI->LastError(), Events->LastMessage);
    }
}

TEST_F(ObjectInspectorTest, EventModeShowsBoundHandlerNames)
{
    auto* button = new TButton(Form);
    button->SetName(QStringLiteral("btnGo"));
    button->SetOnClick(MakeMethod(Form, "btnGoClick"));
    OI->SetMode(TTMSFNCObjectInspector::oimEvents);
    OI->SetObject(button);
    // In events mode no property rows appear.
    EXPECT_EQ(OI->FindPropertyNode(QStringLiteral("Text")), nullptr);
    EXPECT_EQ(Node("OnClick")->Text(1), QStringLiteral("TfrmOITest.btnGoClick"));
    // An event with no handler shows an empty value.
    EXPECT_EQ(Node("OnDblClick")->Text(1), QString());

    OI->SetOnReadPropertyValue(MakeMethod(Events, "ReadEventValue"));
    OI->RebuildList();
    EXPECT_EQ(Node("OnClick")->Text(1), QStringLiteral("TfrmOITest.btnGoClick"));
    // With a read handler set, the unbound event shows that handler's "-" while the bound one
    // keeps its name.
    EXPECT_EQ(Node("OnDblClick")->Text(1), QStringLiteral("-"));
    // Handlers of the form are offered by name and bind on edit.
    EXPECT_TRUE(OI->NodeValueNames(Node("OnDblClick")).contains(QStringLiteral("btnGoClick")));
    EXPECT_TRUE(OI->EditNodeValue(Node("OnDblClick"), QStringLiteral("btnGoClick")));
    EXPECT_EQ(button->OnDblClick().HandlerName(), QStringLiteral("TfrmOITest.btnGoClick"));
}

TEST_F(ObjectInspectorTest, DestroyedObjectShowsNothing)
{
    TTMSFNCTreeViewNode* text = Node("Text");
    // An editor is open on the Text row when the object is freed.
    OI->StartEdit(text);
    FreeAndNil(Edit);
    QApplication::processEvents();
    EXPECT_EQ(OI->Object(), nullptr);
    EXPECT_EQ(OI->Nodes()->Count(), 0);
    OI->RebuildList();
    OI->RefreshValues();
    EXPECT_EQ(OI->Nodes()->Count(), 0);
    // Neither the inspector's nodes nor the view's model keep rows of the freed object.
    EXPECT_EQ(OI->View()->model()->rowCount({}), 0);
}

TEST_F(ObjectInspectorTest, KeyboardTypeToEditEnterCommitsEscapeCancels)
{
    QTreeView* v = OI->View();
    OI->Widget()->resize(400, 600);
    OI->Widget()->show();
    QApplication::processEvents();
    TTMSFNCTreeViewNode* text = Node("Text");
    OI->SelectNode(text);
    ASSERT_EQ(v->currentIndex().column(), 0);

    // Typing on a selected row in the name column opens the value editor, starting with the typed
    // character.
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
    QApplication::sendEvent(v, &x);
    auto* editor = qobject_cast<QLineEdit*>(v->indexWidget(v->currentIndex()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("X"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
    EXPECT_EQ(Edit->Text(), QStringLiteral("X"));

    OI->StartEdit(Node("Text"));
    editor = qobject_cast<QLineEdit*>(v->indexWidget(v->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("discarded"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &escape);
    QApplication::processEvents();
    EXPECT_EQ(Edit->Text(), QStringLiteral("X"));

    // Enumerations pick from a list of their names.
    OI->StartEdit(Node("Align"));
    auto* combo = qobject_cast<QComboBox*>(v->indexWidget(v->currentIndex()));
    ASSERT_NE(combo, nullptr);
    const int client = combo->findText(QStringLiteral("Client"));
    ASSERT_GE(client, 0);
    combo->setCurrentIndex(client);
    // activated is emitted by hand, as a user's pick in the list would emit it.
    Q_EMIT combo->activated(client);
    QApplication::processEvents();
    EXPECT_EQ(GetPropText(Edit, QStringLiteral("Align")), QStringLiteral("Client"));

    // Space toggles a Boolean row.
    OI->SelectNode(Node("ReadOnly"));
    // Space on a selected Boolean row toggles its value without opening an editor.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(v, &space);
    EXPECT_TRUE(Edit->ReadOnly());
    OI->Widget()->hide();
}

TEST_F(ObjectInspectorTest, OneClickTogglesABooleanAndOpensTheEditorOfAValue)
{
    QTreeView* v = OI->View();
    OI->Widget()->resize(400, 900);
    OI->Widget()->show();
    QApplication::processEvents();
    auto click = [&](TTMSFNCTreeViewNode* ANode) {
        const QModelIndex idx = FindIndex(v->model(), ANode);
        v->scrollTo(idx);
        // The centre of the value cell, in viewport and global coordinates, so press and release
        // hit the same point.
        const QPoint p = v->visualRect(idx).center();
        const QPoint g = v->viewport()->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &release);
        QApplication::processEvents();
    };
    click(Node("Password"));
    EXPECT_TRUE(Edit->Password());
    // One write for press plus release shows the value was toggled once, not toggled and back.
    EXPECT_EQ(Events->Log.filter(QStringLiteral("write")).size(), 1);  // toggled once, not back
    click(Node("Password"));
    EXPECT_FALSE(Edit->Password());

    click(Node("Hint"));
    // On a value that is not Boolean, one click opens a line editor.
    EXPECT_NE(qobject_cast<QLineEdit*>(v->indexWidget(FindIndex(v->model(), Node("Hint")))), nullptr);
    OI->Widget()->hide();
}

TEST_F(ObjectInspectorTest, ObjectEditorAsksFirstWithTheReferredObject)
{
    auto* other = new TButton(Form);
    other->SetName(QStringLiteral("btnOther"));
    Edit->SetTagObject(other);
    OI->RebuildList();
    // With the event refusing, no editor opens, yet the event has been given the object that
    // TagObject refers to.
    Events->AllowOpen = false;
    EXPECT_EQ(OI->OpenObjectEditor(Node("TagObject")), nullptr);
    EXPECT_EQ(Events->EditorObject, other);
    Events->AllowOpen = true;
    QDialog* dialog = OI->OpenObjectEditor(Node("TagObject"));
    ASSERT_NE(dialog, nullptr);
    // The caller owns the dialog that OpenObjectEditor returns.
    delete dialog;
}

}  // namespace

namespace {

// Cells as a screen reader finds them: the value of "Text" takes new text, and the interfaces
// stay sound while the rows are rebuilt under them and when the inspector goes.
TEST_F(ObjectInspectorTest, ValueCellsTakeTextThroughTheAccessibilityInterfaceAcrossRebuilds)
{
    // Accessibility is switched on so Qt builds the interfaces the test walks.
    QAccessible::setActive(true);
    OI->Widget()->resize(400, 600);
    OI->Widget()->show();
    QApplication::processEvents();
    // Walks the view's accessible children for the one named AName and returns the child after it,
    // the value cell beside it; nullptr if the name is not found.
    auto valueOf = [&](const QString& AName) -> QAccessibleInterface* {
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(OI->View());
        for (int i = 0; grid && i + 1 < grid->childCount(); ++i)
            if (grid->child(i)->text(QAccessible::Name) == AName)
                return grid->child(i + 1);
        return nullptr;
    };
    QAccessibleInterface* value = valueOf(QStringLiteral("Text"));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->editableTextInterface(), nullptr);
    // Replaces characters 0 to 5, the whole of "Hello", the way a screen reader would edit the
    // cell.
    value->editableTextInterface()->replaceText(0, 5, QStringLiteral("Howdy"));
    EXPECT_EQ(Edit->Text(), QStringLiteral("Howdy"));
    // The change runs through the inspector's usual path, so exactly one changed entry is logged.
    EXPECT_EQ(Events->Log.count(QStringLiteral("changed Text Howdy")), 1) << Events->Log.join(u'|').toStdString();
    // The name beside it is no editable text.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(OI->View());
    QAccessibleInterface* name = grid->child(grid->indexOfChild(value) - 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Name), QStringLiteral("Text"));
    EXPECT_FALSE(name->state().editable);
    EXPECT_EQ(name->editableTextInterface(), nullptr);

    // Rebuilt rows: Qt drops its cell interfaces; the ones handed out before stand for nothing.
    OI->RebuildList();
    QApplication::processEvents();
    // An interface taken before the rebuild no longer stands for a cell and offers no editable
    // text.
    EXPECT_FALSE(value->isValid());
    EXPECT_EQ(value->editableTextInterface(), nullptr);
    QAccessibleInterface* again = valueOf(QStringLiteral("Text"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(QAccessible::Value), QStringLiteral("Howdy"));
    // Setting the Value text also writes through to the live control.
    again->setText(QAccessible::Value, QStringLiteral("Hi"));
    EXPECT_EQ(Edit->Text(), QStringLiteral("Hi"));

    // The inspector goes with its interfaces.
    delete Host;
    Host = nullptr;
    QApplication::processEvents();
}

}  // namespace
