// "FNC Control": the four sections of a kit control, saving and loading its settings through the
// check boxes of the tree (appearance only, cancel, failed writes, files that must not load),
// "Reload", "Export" into the session, and a tool page on a component that is no kit control.

#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/fncinspector.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncstdctrls.h"
#include "platform/widgets/fncutils.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"
#include "common/open_tool.h"
#include "fnctool_fixtures.h"
#include "tree_texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one; the failed-save test first asserts that the earlier file is not empty, which keeps
// that comparison meaningful.
QByteArray ReadAll(const QString& AFile)
{
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes shorter content fully replace a longer file. ASSERT_TRUE inside a void helper
// returns only from this helper, so the calling test goes on after a failed open.
void WriteAll(const QString& AFile, const QByteArray& AData)
{
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
}

// A form with two kit trees (one with an undo history), a kit edit (no undo manager), a grid
// adapter (no persistence), a faulty kit control and a plain button; an inspector window on it.
class FncToolTest : public ::testing::Test {
protected:
    // A fresh directory per test. SetUp points TMPDIR at it and TearDown restores the old value,
    // so temporary-folder paths used during a test fall inside this directory.
    QTemporaryDir tmp;
    // Captured when the fixture is constructed, before SetUp changes TMPDIR, so TearDown can put
    // back the caller's value.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TForm* form = nullptr;
    TTMSFNCTreeView* tree = nullptr;
    TTMSFNCTreeView* fresh = nullptr;
    TTMSFNCEdit* edit = nullptr;
    TTMSFNCGridDatabaseAdapter* adapter = nullptr;
    TKitFaulty* faulty = nullptr;
    TButton* button = nullptr;
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;
    // Every request the file-dialog hook receives, in order; tests compare its size before and
    // after a check to tell whether a dialog was offered.
    QList<TTMSFNCFileDialogRequest> dialogs;
    QString answer;  // the file the dialog chooses; empty: cancelled

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        Application()->SetShowErrorDialogs(false);
        form = new TForm(Application());
        form->SetName("frmKitTest");
        tree = new TTMSFNCTreeView(form);
        tree->SetName("tvRegions");
        tree->SetParent(form);
        // One column named "Region", so a full load into the empty tree can be checked by this
        // column text.
        tree->ClearColumns();
        tree->Columns()->Add()->SetText("Region");
        tree->AddNode()->SetText(0, "North");
        // These values are what the "Data Properties" rows must show: "first", "42", "True", and
        // the form's class name. DataPointer is left unset and shows "False".
        tree->SetDataString("first");
        tree->SetDataInteger(42);
        tree->SetDataBoolean(true);
        tree->SetDataObject(form);
        // Three states are pushed, with a node added after each. The undo at the end leaves "Add
        // East" as the next undo and "Add West" as the next redo, with a count of 3.
        tree->UndoManager()->PushState("Add South");
        tree->AddNode()->SetText(0, "South");
        tree->UndoManager()->PushState("Add East");
        tree->AddNode()->SetText(0, "East");
        tree->UndoManager()->PushState("Add West");
        tree->AddNode()->SetText(0, "West");
        tree->UndoManager()->Undo();  // "Add West" can be redone
        // No nodes and no undo states. It is the target of the loads and gives the "State Count
        // =0" header.
        fresh = new TTMSFNCTreeView(form);
        fresh->SetName("tvFresh");
        fresh->SetParent(form);
        edit = new TTMSFNCEdit(form);
        edit->SetName("edKit");
        edit->SetParent(form);
        // Not parented to the form, and shown by the tool as not supporting persistence.
        adapter = new TTMSFNCGridDatabaseAdapter(form);
        adapter->SetName("Adapter");
        faulty = new TKitFaulty(form);
        faulty->SetName("Faulty");
        faulty->SetParent(form);
        button = new TButton(form);
        button->SetName("btnPlain");
        button->SetParent(form);

        // Clears transforms left by earlier tests, so the two added here are the whole registered
        // set.
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        KestrinPlugins().AddTransform(new TZKVAMOTxTTMSFNCCustomControl());
        window = new TZKVAMOKestrinForm(Application());
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
        // Records each request, answers with `answer` and returns false when it is empty, which
        // the tool takes as a cancelled dialog. The lambda captures this, so TearDown removes it
        // first.
        TTMSFNCUtils::SetFileDialogHook([this](TTMSFNCFileDialogRequest& ARequest) {
            dialogs << ARequest;
            ARequest.FileName = answer;
            return !answer.isEmpty();
        });
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in exactly the reverse order: hook, window, transforms, form, then
        // TMPDIR.
        TTMSFNCUtils::SetFileDialogHook(nullptr);
        window->Free();
        KestrinPlugins().Transforms().Clear();
        form->Free();
        qputenv("TMPDIR", oldTmp);
    }
    TZKSupportRepoCompRef* Ref(TComponent* AComponent) const
    {
        return cv->Repository()->RootByName("frmKitTest")->Hashes().Value(AComponent->HashCode());
    }
    // When APages is given, it receives the names of the pages offered for the component.
    TZKVAMOToolInstTMSFNCCustomControl* Open(TComponent* AComponent, QStringList* APages = nullptr)
    {
        return OpenTool<TZKVAMOToolInstTMSFNCCustomControl>(cv, AComponent, APages);
    }
    // Found by row text under "Persistence Options" on every call, rather than kept, so the
    // current node is always used.
    static TTMSFNCTreeViewNode* SaveRow(TZKVAMOToolInstTMSFNCCustomControl* ATool)
    {
        return Child(Top(ATool->TV(), "Persistence Options"), "Save Settings to file");
    }
    static TTMSFNCTreeViewNode* LoadRow(TZKVAMOToolInstTMSFNCCustomControl* ATool)
    {
        return Child(Top(ATool->TV(), "Persistence Options"), "Load Settings from file");
    }
    // Checks the row's "Value" box as the user does; returns the row's "Value" afterwards.
    static QString Check(TZKVAMOToolInstTMSFNCCustomControl* ATool, TTMSFNCTreeViewNode* ARow, const QString& AAnswer,
                         QString& AAnswerSlot)
    {
        // The slot is filled before the toggle because the hook reads it while ToggleCheck runs.
        AAnswerSlot = AAnswer;
        ATool->TV()->ToggleCheck(ARow, 1);
        // The tool clears the box after acting, so the next Check toggles it on again and triggers
        // a new action; the cancel test relies on this.
        EXPECT_FALSE(ARow->Checked(1)) << "the box is unchecked again";
        return ARow->Text(1);
    }
};

TEST_F(FncToolTest, TheFourSectionsShowTheControlAndReloadFollowsIt)
{
    QStringList pages;
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(tree, &pages);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(pages, QStringList({"Object Plus", "FNC Control"}));
    TTMSFNCTreeView* tv = tool->TV();
    EXPECT_EQ(tv->Columns()->Count(), 2);
    EXPECT_EQ(tv->Columns()->Items(0)->Text(), "Property");
    EXPECT_EQ(tv->Columns()->Items(0)->Width(), 250);
    EXPECT_EQ(tv->Columns()->Items(1)->Text(), "Value");
    EXPECT_EQ(tv->ClipboardMode(), TTMSFNCTreeView::tcmTextOnly);
    EXPECT_EQ(tv->SelectionArea(), TTMSFNCTreeView::tsaFromText);
    EXPECT_EQ(TopTexts(tv),
              QStringList({"Data Properties", "Persistence Options", "Undo Manager - Assigned", "Product Info"}));

    TTMSFNCTreeViewNode* data = Top(tv, "Data Properties");
    EXPECT_TRUE(data->Extended());
    EXPECT_TRUE(data->Expanded());
    EXPECT_EQ(ChildTexts(data), QStringList({"DataString", "DataInteger", "DataBoolean", "DataPointer", "DataObject"}));
    EXPECT_EQ(ChildTexts(data, 1), QStringList({"first", "42", "True", "False", "TForm"}));

    TTMSFNCTreeViewNode* persist = Top(tv, "Persistence Options");
    EXPECT_EQ(ChildTexts(persist, 1), QStringList({"<-- Check to Export", "<-- Check to Import"}));
    // Both rows share one layout: a box in column 1, expanded, and a single "Appearance Only"
    // child with its box in column 0, all starting unchecked.
    for (TTMSFNCTreeViewNode* row : {SaveRow(tool), LoadRow(tool)}) {
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->CheckBox(1));
        EXPECT_FALSE(row->Checked(1));
        EXPECT_TRUE(row->Expanded());
        ASSERT_EQ(ChildTexts(row), QStringList({"Appearance Only"}));
        EXPECT_TRUE(row->Child(0)->CheckBox(0));
        EXPECT_FALSE(row->Child(0)->Checked(0));
    }
    // The save row carries the persistence object as its DataObject, and each persistence object
    // keeps its own "Appearance Only" node.
    EXPECT_EQ(SaveRow(tool)->DataObject(), tool->PersistSave());
    EXPECT_EQ(tool->PersistSave()->AppearanceNode.data(), SaveRow(tool)->Child(0));
    EXPECT_EQ(tool->PersistLoad()->AppearanceNode.data(), LoadRow(tool)->Child(0));

    // Stack order, with both the undo and the redo side.
    TTMSFNCTreeViewNode* undo = Top(tv, "Undo Manager - Assigned");
    EXPECT_EQ(ChildTexts(undo), QStringList({"Capacity", "Can Undo", "Next Undo Action", "Can Redo", "Next Redo Action",
                                             "State Count =3"}));
    // Only the first five values are compared; the "State Count" row's value is not checked.
    EXPECT_EQ(ChildTexts(undo, 1).mid(0, 5), QStringList({"20", "True", "Add East", "True", "Add West"}));
    TTMSFNCTreeViewNode* states = Child(undo, "State Count =3");
    EXPECT_TRUE(states->Expanded());
    // States are numbered 0 to 2 in the order they were pushed.
    EXPECT_EQ(ChildTexts(states), QStringList({"0", "1", "2"}));
    EXPECT_EQ(ChildTexts(states, 1), QStringList({"Add South", "Add East", "Add West"}));

    TTMSFNCTreeViewNode* info = Top(tv, "Product Info");
    EXPECT_EQ(ChildTexts(info), QStringList({"Version", "Doc URL", "Tips URL"}));
    EXPECT_EQ(ChildTexts(info, 1), QStringList({tree->GetVersion(), tree->GetDocURL(), tree->GetTipsURL()}));

    // The tree shows the last load; "Reload" picks up the change.
    tree->SetDataString("second");
    // Both changes are made after the page is built, so until LoadSettingsTree runs the row still
    // shows "first". An unassigned DataObject then reads "Not Assigned".
    tree->SetDataObject(nullptr);
    EXPECT_EQ(Child(Top(tv, "Data Properties"), "DataString")->Text(1), "first");
    tool->LoadSettingsTree();
    EXPECT_EQ(Child(Top(tv, "Data Properties"), "DataString")->Text(1), "second");
    EXPECT_EQ(Child(Top(tv, "Data Properties"), "DataObject")->Text(1), "Not Assigned");

    // The proposed export file.
    EXPECT_EQ(tool->PersistSave()->ExportPath(), QDir(TTMSFNCUtils::GetTempPath()).filePath("TTMSFNCTreeView.json"));
}

TEST_F(FncToolTest, MissingUndoManagerStatesAndPersistenceAreSaidInTheHeaders)
{
    // The edit has no undo manager, so the header says "NIL" and has no rows under it.
    TZKVAMOToolInstTMSFNCCustomControl* noUndo = Open(edit);
    ASSERT_NE(noUndo, nullptr);
    TTMSFNCTreeViewNode* h = Top(noUndo->TV(), "Undo Manager - NIL");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetChildCount(), 0);

    TZKVAMOToolInstTMSFNCCustomControl* empty = Open(fresh);
    ASSERT_NE(empty, nullptr);
    TTMSFNCTreeViewNode* undo = Top(empty->TV(), "Undo Manager - Assigned");
    // With no states, the "Next Undo Action" and "Next Redo Action" rows are left out, giving four
    // rows instead of six.
    EXPECT_EQ(ChildTexts(undo), QStringList({"Capacity", "Can Undo", "Can Redo", "State Count =0"}));
    EXPECT_EQ(Child(undo, "State Count =0")->GetChildCount(), 0);

    TZKVAMOToolInstTMSFNCCustomControl* noPersist = Open(adapter);
    ASSERT_NE(noPersist, nullptr);
    // For the adapter, the second top entry is replaced by this message and has no children.
    EXPECT_EQ(TopTexts(noPersist->TV()).at(1), "Does not support Persistence Info Interface");
    EXPECT_EQ(noPersist->TV()->Nodes()->Items(1)->GetChildCount(), 0);
}

TEST_F(FncToolTest, NotAKitControlFailsTheCheckWithAnEmptyTree)
{
    TZKSupportRepoCompRef* ref = Ref(button);
    ASSERT_NE(ref, nullptr);
    // The button is no kit control, so the FNC tool is attached to its reference by hand. The tool
    // opens, but its check fails and its tree stays empty.
    ref->ToolAdd(new TZKVAMOInspTMSFNCCustomControl(ref));
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(button);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->StatusMessage(), "Failed Check");
    EXPECT_EQ(tool->TV()->Nodes()->Count(), 0);
    tool->LoadSettingsTree();  // "Reload" keeps it so
    EXPECT_EQ(tool->TV()->Nodes()->Count(), 0);
    EXPECT_EQ(tool->StatusMessage(), "Failed Check");
}

TEST_F(FncToolTest, SavedSettingsLoadIntoASecondControlWithAndWithoutAppearanceOnly)
{
    // Two appearance settings are changed before saving, so that an appearance-only load can be
    // recognised on the empty tree.
    tree->SetColumnSizing(true);
    tree->SetMultiSelect(true);
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(tree);
    ASSERT_NE(tool, nullptr);
    const QString full = tmp.filePath("full.json");
    const QString look = tmp.filePath("look");  // the proposed extension is added

    EXPECT_EQ(Check(tool, SaveRow(tool), full, answer), "@ " + full);
    EXPECT_EQ(tool->StatusMessage(), "Settings saved to " + full);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].Kind, TTMSFNCFileDialogRequest::fdkSave);
    // Only the name part of the request's FileName is joined to its Folder, so the check holds
    // whether or not FileName carries a folder.
    EXPECT_EQ(QDir(dialogs[0].Folder).filePath(QFileInfo(dialogs[0].FileName).fileName()),
              tool->PersistSave()->ExportPath());
    EXPECT_EQ(dialogs[0].Filter, "JSON files (*.json)|*.JSON");

    // Checking the "Appearance Only" child switches the save object to appearance-only. The second
    // file must hold MultiSelect but no nodes or node texts.
    SaveRow(tool)->Child(0)->SetChecked(0, true);
    EXPECT_TRUE(tool->PersistSave()->AppearanceOnly());
    EXPECT_EQ(Check(tool, SaveRow(tool), look, answer), "@ " + look + ".json");
    const QByteArray fullText = ReadAll(full), lookText = ReadAll(look + ".json");
    EXPECT_TRUE(fullText.contains("\"Nodes\"") && fullText.contains("North"));
    EXPECT_TRUE(lookText.contains("\"MultiSelect\""));
    EXPECT_FALSE(lookText.contains("\"Nodes\"") || lookText.contains("North")) << "content is not appearance";

    // Loading through the second control's own tool.
    TZKVAMOToolInstTMSFNCCustomControl* other = Open(fresh);
    ASSERT_NE(other, nullptr);
    // Loading the appearance-only file brings over both changed settings but no nodes. The status
    // message ends with the count of changed settings.
    EXPECT_EQ(Check(other, LoadRow(other), look + ".json", answer), "@ " + look + ".json");
    EXPECT_THAT(other->StatusMessage().toStdString(), ::testing::StartsWith(("Settings loaded from " + look + ".json: ").toStdString()));
    EXPECT_EQ(dialogs.last().Kind, TTMSFNCFileDialogRequest::fdkOpen);
    EXPECT_EQ(dialogs.last().Folder, TTMSFNCUtils::GetTempPath());
    EXPECT_TRUE(fresh->MultiSelect());
    EXPECT_TRUE(fresh->ColumnSizing());
    EXPECT_EQ(fresh->Nodes()->Count(), 0);

    // The full file brings the nodes and the "Region" column. Equal SaveSettingsToText output
    // means every saved setting matches.
    EXPECT_EQ(Check(other, LoadRow(other), full, answer), "@ " + full);
    EXPECT_EQ(TopTexts(fresh), TopTexts(tree));
    EXPECT_EQ(fresh->Columns()->Items(0)->Text(), "Region");
    EXPECT_EQ(fresh->SaveSettingsToText(), tree->SaveSettingsToText());
}

TEST_F(FncToolTest, CancellingLeavesExportFailedAndTheDialogComesBack)
{
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(tree);
    ASSERT_NE(tool, nullptr);
    // For both rows, two cancels in a row each offer a new dialog, and each leaves "export
    // Failed", the load row included.
    for (TTMSFNCTreeViewNode* row : {SaveRow(tool), LoadRow(tool)}) {
        const int before = dialogs.size();
        EXPECT_EQ(Check(tool, row, QString(), answer), "export Failed");
        EXPECT_EQ(Check(tool, row, QString(), answer), "export Failed");
        EXPECT_EQ(dialogs.size(), before + 2) << "offered again on the next check";
    }
    // A cancelled save writes nothing at the proposed path.
    EXPECT_FALSE(QFile::exists(tool->PersistSave()->ExportPath()));
}

TEST_F(FncToolTest, AFailedSaveSaysSoAndKeepsTheEarlierFile)
{
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(faulty);
    ASSERT_NE(tool, nullptr);
    const QString file = tmp.filePath("faulty.json");
    // The first save runs with Fail unset and gives a non-empty file to compare against.
    ASSERT_EQ(Check(tool, SaveRow(tool), file, answer), "@ " + file);
    const QByteArray earlier = ReadAll(file);
    ASSERT_FALSE(earlier.isEmpty());

    faulty->Fail = true;  // writing the settings raises half-way
    // Created after the first save, so only the lines of the failing saves are captured.
    LogCapture log;
    QString value = Check(tool, SaveRow(tool), file, answer);
    EXPECT_TRUE(value.startsWith("Save failed: ")) << value.toStdString();
    EXPECT_TRUE(value.contains("settings unreadable")) << value.toStdString();
    EXPECT_EQ(ReadAll(file), earlier) << "the earlier file survives";
    // The folder holding only faulty.json shows that the failed write left no side file behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList({"faulty.json"})) << "no temporary file left";

    faulty->Fail = false;
    // A folder that does not exist gives a "Cannot create file" error with no "@ " file text. It
    // is logged once, beside the earlier "settings unreadable" line.
    const QString nowhere = tmp.filePath("missing/folder/x.json");
    value = Check(tool, SaveRow(tool), nowhere, answer);
    EXPECT_TRUE(value.startsWith("Save failed: Cannot create file")) << value.toStdString();
    EXPECT_FALSE(value.contains("@ "));
    EXPECT_TRUE(log.Lines().contains("settings unreadable"));
    EXPECT_EQ(log.Lines().filter("Cannot create file").size(), 1);
}

TEST_F(FncToolTest, AFileThatCannotLoadChangesNothingAndSaysWhy)
{
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(tree);
    ASSERT_NE(tool, nullptr);
    const QString good = tmp.filePath("good.json");
    // A tree file to cut short, and an edit file to load as the wrong class.
    tree->SaveSettingsToFile(good);
    const QString editFile = tmp.filePath("edit.json");
    edit->SaveSettingsToFile(editFile);
    struct Case {
        const char* Name;
        QByteArray Content;  // empty: keep the file as it is
        QString Reason;
    };
    const QByteArray goodText = ReadAll(good);
    // Cases with empty Content keep the file as it is: edit.json was written by the edit, and
    // absent.json is never written. In the "refused" case, ColumnSizing is taken before
    // SelectionArea 99 is refused, so ColumnSizing must be false again afterwards.
    const QList<Case> cases = {
        {"edit.json", {}, "The settings are of class TTMSFNCEdit, not of TTMSFNCTreeView"},
        {"truncated.json", goodText.left(goodText.size() / 2), "Not a settings file"},
        {"text.json", "just some words", "Not a settings file"},
        {"notype.json", "{\"ColumnSizing\": true}", "Not a settings file"},
        // A value refused after another was taken: the taken one goes back.
        {"refused.json", "{\"$type\":\"TTMSFNCTreeView\",\"ColumnSizing\":true,\"SelectionArea\":99}",
         "Invalid property value"},
        {"absent.json", {}, "Cannot open file"},
    };
    // ColumnSizing is set false before the snapshot, so a value left behind by the refused case
    // would show in both checks below.
    tree->SetColumnSizing(false);
    const QString before = tree->SaveSettingsToText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = tmp.filePath(c.Name);
        if (!c.Content.isEmpty())
            WriteAll(file, c.Content);
        // A new capture per case, so the last line belongs to this case's load.
        LogCapture log;
        const QString value = Check(tool, LoadRow(tool), file, answer);
        EXPECT_TRUE(value.startsWith("Load failed: ")) << value.toStdString();
        EXPECT_TRUE(value.contains(c.Reason)) << value.toStdString();
        EXPECT_EQ(tree->SaveSettingsToText(), before);
        EXPECT_FALSE(tree->ColumnSizing());
        ASSERT_FALSE(log.Lines().isEmpty());
        EXPECT_TRUE(value.endsWith(log.Lines().last())) << "the log keeps the message";
    }
}

TEST_F(FncToolTest, ExportAddsOneInfoTreeStepThatLoadsBackIntoATree)
{
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(tree);
    ASSERT_NE(tool, nullptr);
    TZKSSession* session = cv->Repository()->Session();
    ASSERT_NE(session, nullptr);
    // The new step is expected at index `before`.
    const int before = session->StepCount();
    tool->ExportCompInfo();
    ASSERT_EQ(session->StepCount(), before + 1);
    auto* step = qobject_cast<TZKSSessionStepInfoTree*>(session->Step(before));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->StepMessage(), "Export FNC Comp Info");
    EXPECT_EQ(step->InfoStreamHeader()->InfoStreamExtension(), "json");
    EXPECT_EQ(tool->StatusMessage(), "Exported to the session");
    std::unique_ptr<QBuffer> stream;
    // The session hands the stored stream back through a unique_ptr buffer. The tree is owned by
    // the form and freed with it.
    ASSERT_TRUE(session->InfoStreamByHeader(step->InfoStreamHeader(), stream));
    auto* shown = new TTMSFNCTreeView(form);
    shown->LoadSettingsFromStream(stream.get());
    // Loading the exported stream gives the same sections and data values as the tool's own tree.
    EXPECT_EQ(TopTexts(shown), TopTexts(tool->TV()));
    EXPECT_EQ(ChildTexts(Top(shown, "Data Properties"), 1), ChildTexts(Top(tool->TV(), "Data Properties"), 1));
}

// Saving and loading settings are steps of the session; a load names every setting it changed.
TEST_F(FncToolTest, SaveAndLoadAreStepsAndALoadListsTheSettingsItChanged)
{
    TZKVAMOToolInstTMSFNCCustomControl* tool = Open(tree);
    ASSERT_NE(tool, nullptr);
    TZKSSession* session = cv->Repository()->Session();
    // Walks from the newest step backwards and returns the newest action step, skipping other step
    // kinds; returns null when there is none.
    auto last = [session]() -> TZKSSessionStepAction* {
        for (int i = session->StepCount() - 1; i >= 0; --i)
            if (auto* a = qobject_cast<TZKSSessionStepAction*>(session->Step(i)))
                return a;
        return nullptr;
    };
    const QString file = tmp.filePath("tree.json");
    tree->SetMultiSelect(true);
    Check(tool, SaveRow(tool), file, answer);
    ASSERT_NE(last(), nullptr);
    EXPECT_EQ(last()->Tool(), "FNC Control");
    EXPECT_EQ(last()->Action(), "Save Settings");
    EXPECT_EQ(last()->CompPath(), "frmKitTest|tvRegions");
    EXPECT_EQ(last()->Details(), file);
    EXPECT_EQ(last()->Outcome(), "Saved");
    EXPECT_FALSE(last()->ChangesData());

    // A cancelled save is still recorded as a step, with its own outcome and status.
    Check(tool, SaveRow(tool), QString(), answer);
    EXPECT_EQ(last()->Outcome(), "Cancelled by the user");
    EXPECT_EQ(tool->StatusMessage(), "Settings not saved: cancelled");

    // The live control changes, then the file puts it back: the step lists what the load changed.
    tree->SetMultiSelect(false);
    // Two settings are moved away from the file: MultiSelect goes from true to false, and
    // ColumnSizing is flipped. The load restores both, giving "2 settings changed", with details
    // as "Name: old -> new".
    tree->SetColumnSizing(!tree->ColumnSizing());
    Check(tool, LoadRow(tool), file, answer);
    TZKSSessionStepAction* load = last();
    EXPECT_EQ(load->Action(), "Load Settings");
    EXPECT_TRUE(load->ChangesData());
    EXPECT_EQ(load->Outcome(), "Loaded: 2 settings changed");
    EXPECT_THAT(load->Details().toStdString(), ::testing::HasSubstr("MultiSelect: False -> True"));
    // Only the name is matched for ColumnSizing, since its direction depends on its starting
    // value.
    EXPECT_THAT(load->Details().toStdString(), ::testing::HasSubstr("ColumnSizing: "));
    EXPECT_EQ(tool->StatusMessage(), "Settings loaded from " + file + ": 2 settings changed");
    EXPECT_TRUE(tree->MultiSelect());

    // Loading the same again changes nothing, and says so.
    Check(tool, LoadRow(tool), file, answer);
    // The file now equals the live state, so nothing is counted and the step is not marked as
    // changing data.
    EXPECT_EQ(last()->Outcome(), "Loaded: 0 settings changed");
    EXPECT_FALSE(last()->ChangesData());
}

}  // namespace

namespace {

// The host frees the control while its page is open: the page says so, nothing is saved.
TEST_F(FncToolTest, AControlFreedBehindThePageIsReportedNotTouched)
{
    // A guarded pointer lets the test tell whether the page itself was destroyed with the control.
    QPointer<TZKVAMOToolInstTMSFNCCustomControl> tool = Open(edit);
    ASSERT_FALSE(tool.isNull());
    TTMSFNCTreeViewNode* save = SaveRow(tool);
    ASSERT_NE(save, nullptr);
    // The pointer is nulled so nothing later uses the freed edit.
    edit->Free();
    edit = nullptr;
    ASSERT_FALSE(tool.isNull()) << "the page stays until its tab is closed";
    const int before = dialogs.size();
    // Toggled directly rather than through Check. With the control gone, no dialog is offered and
    // the row reads "export Failed".
    tool->TV()->ToggleCheck(save, 1);
    EXPECT_EQ(save->Text(1), "export Failed");
    EXPECT_EQ(dialogs.size(), before) << "no dialog for a control that is gone";
    tool->LoadSettingsTree();
    // The leading space is part of the message as the tool sets it.
    EXPECT_EQ(tool->StatusMessage(), " Component is no longer available");
    EXPECT_EQ(tool->TV()->Nodes()->Count(), 0);
}

}  // namespace
