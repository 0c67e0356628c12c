/*
 * Tests the inspector's edit history: undo and redo, reverting one change from the session list,
 * reverting all changes, and the changes list with its copy as text and JSON. The fixture builds a
 * form named alpha with a button, a corner button, an edit and a link that starts out pointing at
 * the button, then opens an inspector window over it. Every edit is made through the object
 * inspector tree the way a user makes it, so each one is recorded as a session step. The tests
 * then check the history, the session steps and the component values against each other.
 */
#include "oitool_fixtures.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/edithistory.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/changeslog.h"
#include "inspector/views/inspectlog.h"
#include "inspector/views/logpanel.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/stdctrls.h"

#include "common/kestrin_test.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QShortcut>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Two forms in an inspector window; every edit goes through Object Plus as the user's does.
class EditHistoryTest : public ::testing::Test {
protected:
    // TMPDIR is pointed here so that any file written during a test that honours TMPDIR lands in a
    // directory removed along with the fixture.
    QTemporaryDir tmp;
    // Saved before SetUp changes it, so TearDown can put it back.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TfrmOITest* alpha = nullptr;
    TButton* button = nullptr;
    TCornerButton* corners = nullptr;
    TEdit* edit = nullptr;
    TOILink* link = nullptr;
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;

    void SetUp() override
    {
        // Set before the window is created, so temporary files written by the window also go under
        // tmp.
        qputenv("TMPDIR", tmp.path().toUtf8());
        alpha = new TfrmOITest(Application());
        alpha->SetName("alpha");
        alpha->SetBounds(0, 0, 240, 140);
        button = new TButton(alpha);
        button->SetName("Button1");
        button->SetParent(alpha);
        button->SetText("Go");
        corners = new TCornerButton(alpha);
        corners->SetName("Corners1");
        corners->SetParent(alpha);
        corners->SetBounds(0, 40, 80, 30);
        edit = new TEdit(alpha);
        edit->SetName("Edit1");
        edit->SetParent(alpha);
        edit->SetBounds(100, 40, 80, 24);
        link = new TOILink(alpha);
        link->SetName("Link1");
        // The link starts out pointing at Button1, so this is the first value that reverting the
        // Link property must restore.
        link->SetLink(button);
        // The transform list is cleared and then given exactly one transform, so no transform
        // registered by an earlier test applies here.
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        window = new TZKVAMOKestrinForm(Application());
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    }
    void TearDown() override
    {
        window->Free();
        if (alpha)
            alpha->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Switches the view to the component's tab, keyed by its HashCode as a decimal string, then
    // returns the first object inspector tool on that tab, or null if there is no tab or no such
    // tool.
    TZKVAMOToolInstTObjectInspector* Open(TComponent* AComponent)
    {
        cv->SwitchToKey(QString::number(AComponent->HashCode()));
        TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(AComponent->HashCode()));
        if (!tab)
            return nullptr;
        for (TZKCVToolInstance* t : tab->ToolInstances())
            if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
                return oi;
        return nullptr;
    }
    TZKSSession* Session() const { return cv->Repository()->Session(); }
    TZKEditHistory* History() const { return cv->EditHistory(); }
    // Walks the steps from newest to oldest and returns the newest inspector step, passing over
    // steps of any other kind.
    TZKSSessionStepInspector* LastInspectorStep() const
    {
        for (int i = Session()->StepCount() - 1; i >= 0; --i)
            if (auto* s = qobject_cast<TZKSSessionStepInspector*>(Session()->Step(i)))
                return s;
        return nullptr;
    }
    QString Shown(TComponent* AComp, const char* APath)
    {
        // The values are refreshed first, so the tree also shows changes made outside the
        // inspector, such as by undo, redo or direct setters.
        TTMSFNCObjectInspector* oi = Open(AComp)->OIProperties();
        oi->RefreshValues();
        TTMSFNCTreeViewNode* n = oi->FindPropertyNode(APath);
        return n ? n->PlainText(1) : QStringLiteral("<none>");
    }
    bool Edit(TComponent* AComp, const char* APath, const QString& AValue)
    {
        TTMSFNCObjectInspector* oi = Open(AComp)->OIProperties();
        // Goes through EditNodeValue as a user's edit does, and returns whether the inspector
        // accepted the value.
        return oi->EditNodeValue(oi->FindPropertyNode(APath), AValue);
    }
};

// Every kind of property comes back by undo and goes again by redo; each of them is a step of
// its own, pictured, and names the step it takes back.
TEST_F(EditHistoryTest, UndoAndRedoEveryKindOfProperty)
{
    // Covers plain text, text with markup characters, an integer, an enum, a set, a boolean, a
    // colour, a nested font size and a component reference.
    const struct {
        TComponent* Comp;
        const char* Path;
        const char* Value;
    } cases[] = {
        {button, "Text", "Stop"},
        {edit, "Text", "<b>bold</b> & co"},
        {button, "Tag", "7"},
        {button, "Align", "Top"},
        {corners, "Corners", "[TopLeft]"},
        {button, "Enabled", "False"},
        {button, "TextSettings.FontColor", "#ff0000"},
        {button, "TextSettings.Font.Size", "17"},
        {link, "Link", "Edit1"},
    };
    // Every iteration ends on an undo, so each case starts from the state the previous one left
    // and no undo entry is carried over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const QString before = Shown(c.Comp, c.Path);
        ASSERT_TRUE(Edit(c.Comp, c.Path, c.Value)) << Open(c.Comp)->StatusMessage().toStdString();
        const QString after = Shown(c.Comp, c.Path);
        ASSERT_NE(after, before);
        TZKSSessionStepInspector* edited = LastInspectorStep();
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ(edited->StepMessage(), "Object Inspector Modification");

        ASSERT_TRUE(History()->Undo()) << cv->StatusMessage().toStdString();
        EXPECT_EQ(Shown(c.Comp, c.Path), before);
        TZKSSessionStepInspector* undo = LastInspectorStep();
        // An undo adds a new step of its own rather than removing the edited one.
        ASSERT_NE(undo, edited);
        EXPECT_EQ(undo->StepMessage(), "Object Inspector Modification (undo of " + edited->IDString() + ")");
        EXPECT_EQ(undo->PropertyName(), edited->PropertyName());
        EXPECT_EQ(undo->CompPath(), edited->CompPath());
        // The undo step's previous value is the value it replaced, which is the edited value.
        EXPECT_EQ(undo->PreviousValue(), after);
        ASSERT_GT(undo->ScreenDiffs()->Count(), 0);
        // Each screen diff of the undo must point to before and after bitmaps that the session
        // actually stores.
        for (int i = 0; i < undo->ScreenDiffs()->Count(); ++i) {
            EXPECT_NE(Session()->BitmapByGuid(undo->ScreenDiff(i)->BeforeGuid()), nullptr);
            EXPECT_NE(Session()->BitmapByGuid(undo->ScreenDiff(i)->AfterGuid()), nullptr);
        }

        ASSERT_TRUE(History()->Redo()) << cv->StatusMessage().toStdString();
        EXPECT_EQ(Shown(c.Comp, c.Path), after);
        EXPECT_EQ(LastInspectorStep()->StepMessage(),
                  "Object Inspector Modification (redo of " + undo->IDString() + ")");
        ASSERT_TRUE(History()->Undo());
        EXPECT_EQ(Shown(c.Comp, c.Path), before);
    }
    // Undo runs back across components, newest first, and stops at the first edit.
    EXPECT_EQ(History()->UndoList().size(), 0);
    EXPECT_FALSE(History()->Undo());
    EXPECT_EQ(cv->StatusMessage(), "Nothing to undo");
}

// The window's keys and the tool's buttons, across components, newest first.
TEST_F(EditHistoryTest, UndoRunsBackAcrossComponentsAndANewEditDropsTheRedos)
{
    QShortcut* undoKey = nullptr;
    QShortcut* redoKey = nullptr;
    // Looks for the Ctrl+Z and Ctrl+Shift+Z shortcuts on every top-level widget; if several match,
    // the last one found is used.
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QShortcut* k : w->findChildren<QShortcut*>()) {
            if (k->key() == QKeySequence(Qt::CTRL | Qt::Key_Z))
                undoKey = k;
            if (k->key() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z))
                redoKey = k;
        }
    ASSERT_NE(undoKey, nullptr);
    ASSERT_NE(redoKey, nullptr);
    TZKVAMOToolInstTObjectInspector* tool = Open(edit);
    // The tool's toolbar must carry buttons named Undo and Redo, each with a tooltip.
    for (const char* name : {"Undo", "Redo"}) {
        TTMSFNCToolBarButton* b = tool->ToolBar()->ButtonByName(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->Button()->toolTip().isEmpty()) << name;
    }

    // Three edits across two components. The undo key takes back "three" and leaves "one", the
    // Undo button clears the edit's text, the redo key restores "two" and the Redo button restores
    // "three".
    ASSERT_TRUE(Edit(button, "Text", "one"));
    ASSERT_TRUE(Edit(edit, "Text", "two"));
    ASSERT_TRUE(Edit(button, "Text", "three"));
    Q_EMIT undoKey->activated();
    EXPECT_EQ(button->Text(), "one");
    tool->ToolBar()->ButtonByName("Undo")->Button()->click();
    EXPECT_EQ(edit->Text(), "");
    Q_EMIT redoKey->activated();
    EXPECT_EQ(edit->Text(), "two");
    tool->ToolBar()->ButtonByName("Redo")->Button()->click();
    EXPECT_EQ(button->Text(), "three");
    // These two undos take back "three" and "two" and leave redo entries, which the Width edit
    // below then drops.
    ASSERT_TRUE(History()->Undo());
    ASSERT_TRUE(History()->Undo());
    EXPECT_TRUE(History()->CanRedo());
    ASSERT_TRUE(Edit(button, "Width", "90"));
    EXPECT_FALSE(History()->CanRedo()) << "a new edit starts a new line of changes";
    // These undos take back the Width edit and "one", so the button's text is back to "Go" and no
    // undo is left.
    ASSERT_TRUE(History()->Undo());
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(button->Text(), "Go");
    EXPECT_FALSE(History()->CanUndo());
}

// The component of an edit is freed: its undo is reported and skipped, the next one still works.
TEST_F(EditHistoryTest, UndoOfAnEditOnAFreedComponentIsReportedAndSkipped)
{
    ASSERT_TRUE(Edit(button, "Text", "kept"));
    ASSERT_TRUE(Edit(edit, "Text", "gone soon"));
    // Counted before the undo, to show that a failed undo adds no session step.
    const int steps = Session()->StepCount();
    edit->Free();
    edit = nullptr;
    // The newest edit belongs to the freed edit control, so this undo fails and reports the
    // property as no longer available.
    EXPECT_FALSE(History()->Undo());
    EXPECT_TRUE(cv->StatusMessage().contains("no longer available")) << cv->StatusMessage().toStdString();
    EXPECT_TRUE(cv->StatusMessage().contains("Text")) << cv->StatusMessage().toStdString();
    EXPECT_EQ(Session()->StepCount(), steps);
    // The failed entry does not block the history: the next undo, on the button, still succeeds.
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(button->Text(), "Go");
}

// Returns the row of the log table whose data object is the step, or -1 when no row holds it.
int ItemOf(TZKCVInspectLog* ALog, const TZKSSessionStepBase* AStep)
{
    for (int i = 0; i < ALog->TableView()->ItemCount(); ++i)
        if (ALog->TableView()->Item(i)->DataObject() == AStep)
            return i;
    return -1;
}

// The session list's pop-up menu reverts the selected change; a value the host changed since is
// reported with what was expected and found, and left alone.
TEST_F(EditHistoryTest, RevertThisChangeFromTheSessionList)
{
    ASSERT_TRUE(Edit(button, "Text", "edited"));
    TZKSSessionStepInspector* textStep = LastInspectorStep();
    ASSERT_TRUE(Edit(button, "Width", "90"));
    TZKSSessionStepInspector* widthStep = LastInspectorStep();
    ASSERT_TRUE(Edit(edit, "Text", "later"));
    TZKCVInspectLog* log = cv->LogPanel()->InspectLog();
    ASSERT_NE(log, nullptr);
    // Refreshed so the table lists the three edits just made.
    log->RefreshSteps();
    TPopupMenu* menu = log->StepPopMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(log->TableView()->PopupMenu(), menu);
    TMenuItem* revert = menu->Items().value(0);
    ASSERT_NE(revert, nullptr);
    EXPECT_EQ(revert->Text(), "Revert this change");

    // Not offered on a step that is not a property change.
    log->TableView()->SelectItem(0);
    // The first row is asserted not to be an inspector step, so opening the menu there must hide
    // the revert item.
    ASSERT_EQ(qobject_cast<TZKSSessionStepInspector*>(log->TableView()->Item(0)->DataObject()), nullptr);
    menu->OnPopup();
    EXPECT_FALSE(revert->Visible());

    // Reverts only the Text edit: the button goes back to "Go" while the later edit on Edit1
    // stays.
    log->TableView()->SelectItem(ItemOf(log, textStep));
    menu->OnPopup();
    EXPECT_TRUE(revert->Visible());
    revert->Click();
    EXPECT_EQ(button->Text(), "Go") << cv->StatusMessage().toStdString();
    EXPECT_EQ(edit->Text(), "later") << "only the chosen change";
    EXPECT_EQ(LastInspectorStep()->StepMessage(), "Object Inspector Modification (revert of " + textStep->IDString() + ")");
    EXPECT_TRUE(History()->CanUndo()) << "a revert is an edit: it can be undone";

    const int steps = Session()->StepCount();
    // Changed directly rather than through the inspector, so no step is recorded and the width now
    // differs from the 90 the step set.
    button->SetWidth(50);
    log->RefreshSteps();
    log->TableView()->SelectItem(ItemOf(log, widthStep));
    menu->OnPopup();
    // The revert finds 50 where it expects 90, so it leaves the width alone, adds no step and
    // reports both values.
    revert->Click();
    EXPECT_EQ(button->Width(), 50);
    EXPECT_EQ(Session()->StepCount(), steps);
    const QString status = cv->StatusMessage();
    EXPECT_TRUE(status.contains("expected 90")) << status.toStdString();
    EXPECT_TRUE(status.contains("found 50")) << status.toStdString();
}

// Revert all puts every changed property back to its first value, newest first, one step a
// property; the property of a freed component is reported and skipped.
TEST_F(EditHistoryTest, RevertAllWithOneComponentFreed)
{
    // The font size before any edit, which Revert all must restore.
    const QString size = Shown(button, "TextSettings.Font.Size");
    ASSERT_TRUE(Edit(button, "Text", "one"));
    ASSERT_TRUE(Edit(edit, "Text", "doomed"));
    ASSERT_TRUE(Edit(button, "TextSettings.Font.Size", "21"));
    ASSERT_TRUE(Edit(button, "Text", "two"));
    // Link goes Edit1, then nil, then Edit1, an undo takes it back to nil, and finally it is set
    // to Corners1. Its first value is still Button1, from SetUp.
    ASSERT_TRUE(Edit(link, "Link", "Edit1"));
    ASSERT_TRUE(Edit(link, "Link", ""));
    ASSERT_TRUE(Edit(link, "Link", "Edit1"));
    ASSERT_TRUE(History()->Undo()) << "Link back to nil";
    ASSERT_TRUE(Edit(link, "Link", "Corners1"));
    // Freed after its edit, so Revert all must skip that property and report it.
    edit->Free();
    edit = nullptr;
    const int steps = Session()->StepCount();
    TTMSFNCButton* revertAll = nullptr;
    // The Revert all button is found among the window's components by its caption.
    for (int i = 0; i < window->ComponentCount(); ++i)
        if (auto* b = qobject_cast<TTMSFNCButton*>(window->Components(i)); b && b->Text() == "Revert all changes")
            revertAll = b;
    ASSERT_NE(revertAll, nullptr);
    revertAll->Click();
    const QString status = cv->StatusMessage();
    EXPECT_EQ(button->Text(), "Go");
    EXPECT_EQ(Shown(button, "TextSettings.Font.Size"), size);
    EXPECT_EQ(link->Link(), button);
    // Four properties were changed, and the one on the freed component gets no step, so three
    // steps are added.
    ASSERT_EQ(Session()->StepCount(), steps + 3) << "one step a property, none for the freed one";
    QStringList reverted;
    for (int i = steps; i < Session()->StepCount(); ++i) {
        auto* s = qobject_cast<TZKSSessionStepInspector*>(Session()->Step(i));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->StepMessage().contains("(revert of {")) << s->StepMessage().toStdString();
        reverted << s->PropertyName();
    }
    EXPECT_EQ(reverted, QStringList({"Link", "Text", "TextSettings \\ Font \\ Size"})) << "newest change first";
    EXPECT_TRUE(status.startsWith("Reverted 3 change(s); skipped 1")) << status.toStdString();
    EXPECT_TRUE(status.contains("alpha \\ Edit1 Text: the component no longer exists")) << status.toStdString();
    EXPECT_TRUE(status.contains("no longer exists")) << status.toStdString();
    // Nothing is left to put back.
    cv->RevertAllChanges();
    EXPECT_EQ(Session()->StepCount(), steps + 3);
}

// Edit, edit, undo: one row a property with its first and last value; a property back at its
// first value shows as reverted. The copy holds the same rows as text and as JSON.
TEST_F(EditHistoryTest, TheChangesListAfterEditEditUndo)
{
    // Holds markup characters and a tab, to show that the list displays the text as is and that
    // the copy keeps fields apart.
    const QString markup = "a<b>&\tc";
    ASSERT_TRUE(Edit(button, "Text", markup));
    ASSERT_TRUE(Edit(edit, "Text", "typed"));
    ASSERT_TRUE(Edit(button, "Text", "two"));
    // The first undo takes the button back from "two" to the markup, the second clears the edit,
    // so Edit1 ends at its first value.
    ASSERT_TRUE(History()->Undo());
    ASSERT_TRUE(History()->Undo());
    TZKCVChangesLog* changes = cv->LogPanel()->ChangesLog();
    ASSERT_NE(changes, nullptr);
    changes->Refresh();
    const QList<TZKSPropertyChange> rows = changes->Changes();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].PathText(), "alpha \\ Button1");
    EXPECT_EQ(rows[0].PropertyName, "Text");
    EXPECT_EQ(rows[0].FirstValue, "Go");
    EXPECT_EQ(rows[0].LastValue, markup);
    // Three changes are counted for the button's Text: the markup edit, the "two" edit and the
    // undo of "two".
    EXPECT_EQ(rows[0].Changes, 3);
    EXPECT_FALSE(rows[0].Reverted);
    EXPECT_EQ(rows[1].PathText(), "alpha \\ Edit1");
    EXPECT_EQ(rows[1].FirstValue, "");
    EXPECT_EQ(rows[1].LastValue, "");
    EXPECT_TRUE(rows[1].Reverted);
    TTMSFNCTreeView* tree = changes->Tree();
    ASSERT_EQ(tree->Nodes()->Count(), 2);
    EXPECT_EQ(tree->Nodes()->Items(0)->PlainText(3), markup) << "the host's text is shown, not read as markup";
    EXPECT_EQ(tree->Nodes()->Items(1)->PlainText(4), "reverted");

    changes->CopyButton()->Click();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // Empty parts are skipped, so any trailing newline does not count as a row: one header and two
    // data rows.
    const QStringList lines = copied->text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Component\tProperty\tFirst value\tLast value\tChanges\tState");
    // In the text copy the tab inside the value becomes a space, so the row still splits into six
    // fields.
    EXPECT_EQ(lines[1], "alpha \\ Button1\tText\tGo\ta<b>& c\t3\tchanged") << "a tab in a value is not a field";
    EXPECT_EQ(lines[2].split(u'\t').last(), "reverted");
    // The JSON copy keeps the value exactly, tab included, under the keys first, last, property
    // and reverted.
    const QJsonArray json = QJsonDocument::fromJson(copied->data("application/json")).array();
    ASSERT_EQ(json.size(), 2);
    EXPECT_EQ(json[0].toObject().value("last").toString(), markup);
    EXPECT_EQ(json[0].toObject().value("first").toString(), "Go");
    EXPECT_EQ(json[0].toObject().value("property").toString(), "Text");
    EXPECT_TRUE(json[1].toObject().value("reverted").toBool());
}

}  // namespace
