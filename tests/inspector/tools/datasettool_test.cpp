// "DataSet Grid" and the data-set transforms: fields gathered under "Fields(n)" in index order,
// index and aggregate labels, the grid tool's status line following the data set's state, the
// navigator, and the exports with their dialog, cancel and failure.

#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/data/bind.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/forms.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncutils.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"
#include "common/open_tool.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

namespace {

// A data module with: an open memory table of 24 rows with three persistent fields (made in
// another order than their index order), a memory table without fields, a query opened with
// fields of its own (not owned by the module), and a closed query with an index and an aggregate.
class DataSetHost : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TDataModule* dm = nullptr;
    TFDMemTable* mem = nullptr;
    TFDMemTable* empty = nullptr;
    TFDConnection* conn = nullptr;
    TFDQuery* query = nullptr;
    TFDQuery* indexed = nullptr;
    TField* memFields[3] = {};

    void SetUp() override
    {
        // TMPDIR points into the fixture's temporary directory before anything asks for the temp
        // path, so export names, proposed folders and "Open Temp Dir" all resolve inside it and
        // vanish with it.
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Keeps error dialogs from being shown while the tests provoke failed opens and exports.
        Application()->SetShowErrorDialogs(false);
        // The module is named "dmGrid" because the repository root is looked up by that name and
        // step component paths begin with it.
        dm = new TDataModule(Application());
        dm->SetName("dmGrid");
        mem = new TFDMemTable(dm);
        mem->SetName("Mem");
        // Component names decide the order checked under "Fields(3)"; field names become the
        // grid's column headers.
        const char* names[] = {"MemAmount", "MemYear", "MemMonth"};
        const char* fieldNames[] = {"Amount", "Year", "Month"};
        for (int i = 0; i < 3; ++i) {
            // Amount is a float field, Year and Month are integer fields.
            TField* f = i == 0 ? static_cast<TField*>(new TFloatField(dm)) : new TIntegerField(dm);
            f->SetName(names[i]);
            f->SetFieldName(fieldNames[i]);
            // The fields are owned by the module and only attached to the table, which makes them
            // the module's children, unlike the runtime query's fields.
            f->SetDataSet(mem);
            memFields[i] = f;
        }
        // Moving Amount from index 0 to 2 shifts Year to 0 and Month to 1, so the index order is
        // Year, Month, Amount while creation order stays Amount, Year, Month.
        memFields[0]->SetIndex(2);  // Year, Month, Amount
        // Builds the table's storage from the three persistent fields and leaves it open.
        mem->CreateDataSet();
        // Values follow index order Year, Month, Amount: i=1 gives 2018, 1, 10.5; i=13 gives 2019,
        // 1, 136.5; i=24 gives 2019, 12, 252, the value read back from the last grid row.
        for (int i = 1; i <= 24; ++i)
            mem->AppendRecord({2018 + (i - 1) / 12, (i - 1) % 12 + 1, i * 10.5});
        mem->First();

        // Left without fields and never opened, to check the transforms on a data set with nothing
        // to list.
        empty = new TFDMemTable(dm);
        empty->SetName("Empty");

        conn = new TFDConnection(dm);
        conn->SetName("Conn");
        // An in-memory SQLite database exists only while the connection is open, so closing it
        // loses table t; the closed-connection test switches to a file for that reason.
        conn->Params()->Add("Database=:memory:");
        conn->Params()->Add("DriverID=SQLite");
        // No login prompt, so Open does not wait on a dialog.
        conn->SetLoginPrompt(false);
        conn->Open();
        // Two rows, (1,'x',1.5) and (2,'y',2.5), back every query in the tests.
        conn->ExecSQL("create table t(a int, b text, c real); insert into t values (1,'x',1.5),(2,'y',2.5)");
        query = new TFDQuery(dm);
        query->SetName("Runtime");
        query->SetConnection(conn);
        // Opening with SQL creates fields a, b and c at run time, owned by the query rather than
        // the module.
        query->Open("select a, b, c from t");

        // Given SQL but never opened here, so at load time it has no fields, only its index and
        // aggregate definitions.
        indexed = new TFDQuery(dm);
        indexed->SetName("Indexed");
        indexed->SetConnection(conn);
        indexed->SQL()->Add("select a, b from t");
        // One index and one aggregate produce the labels "Indexes (1)" and "Aggregates (1)".
        TFDIndex* index = indexed->Indexes()->Add();
        index->SetName("ByA");
        index->SetFields("a");
        TFDAggregate* agg = indexed->Aggregates()->Add();
        agg->SetName("Total");
        agg->SetExpression("SUM(a)");
    }
    void TearDown() override
    {
        // Freeing the module frees every component it owns, fields included.
        dm->Free();
        // Restored after the module is gone, so later tests see the TMPDIR they started with.
        qputenv("TMPDIR", oldTmp);
    }
};

// The transforms on a repository of their own.
class DataSetTransformTest : public DataSetHost {
protected:
    // A transform registry local to this fixture, so these tests build a repository from exactly
    // the four transforms added in Load.
    TKestrinPlugins holder;
    TZKSRepository* repo = nullptr;

    // Call after creating any LogCapture: the tests read labels and log lines straight after, so
    // the repository's construction is where the transforms run.
    void Load()
    {
        holder.AddTransform(new TZKVAMOTxTObject());
        holder.AddTransform(new TZKVAMOTxTFDConnection());
        holder.AddTransform(new TZKVAMOTxTFDDataSet());
        holder.AddTransform(new TZKVAMOTxTDataSet());
        repo = new TZKSRepository(&holder);
    }
    void TearDown() override
    {
        // The repository is deleted before the base class frees the module and its components.
        delete repo;
        DataSetHost::TearDown();
    }
    TZKSupportRepoCompRef* Ref(TComponent* AComponent) const
    {
        // Finds the module's root by name and looks the component up by its hash code; callers
        // assert the result before using it.
        return repo->RootByName("dmGrid")->Hashes().Value(AComponent->HashCode());
    }
    static QStringList LabelTexts(TZKSRepoBase* AItem)
    {
        // Collects each label's first text in label order, e.g. {"Fields(3)"} for the memory
        // table.
        QStringList out;
        for (TZKSRepoLabel* l : AItem->Labels())
            out << l->Text1();
        return out;
    }
    static QStringList ToolNames(TZKSupportRepoCompRef* ARef)
    {
        // Class names of the tools attached to a reference, in attachment order.
        QStringList out;
        for (TZKSInspectToolBase* t : ARef->Tools())
            out << t->ClassName();
        return out;
    }
};

TEST_F(DataSetTransformTest, FieldsGoUnderOneLabelInIndexOrderEachWithObjectPlus)
{
    // Created before Load so the transforms' log lines are captured.
    LogCapture log;
    Load();
    TZKSupportRepoCompRef* ref = Ref(mem);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(LabelTexts(ref), QStringList({"Fields(3)"}));
    TZKSRepoLabel* label = ref->Labels().first();
    QStringList order;
    // Label items come in index order and each field gets only the Object Plus tool.
    for (TZKSupportRepoCompRef* f : label->Items()) {
        order << f->AppComponent()->Name();
        EXPECT_EQ(ToolNames(f), QStringList({"TZKVAMOInspTObject"}));
    }
    EXPECT_EQ(order, QStringList({"MemYear", "MemMonth", "MemAmount"}));
    // The fields are moved under the label, so the data set keeps no plain child items.
    EXPECT_EQ(ref->ItemCount(), 0) << "the fields are no longer plain children of the data set";
    EXPECT_EQ(ToolNames(ref), QStringList({"TZKVAMOInspTObject", "TZKVAMOInspTDataSetGrid"}));

    // A data set without fields has no label.
    EXPECT_TRUE(Ref(empty)->Labels().isEmpty());
    // A data set without fields still gets the grid tool next to Object Plus.
    EXPECT_EQ(ToolNames(Ref(empty)), QStringList({"TZKVAMOInspTObject", "TZKVAMOInspTDataSetGrid"}));

    // The runtime query's fields belong to it, not to the module: new references, logged as such.
    TZKSupportRepoCompRef* q = Ref(query);
    ASSERT_EQ(LabelTexts(q), QStringList({"Fields(3)"}));
    QStringList fieldNames;
    for (TZKSupportRepoCompRef* f : q->Labels().first()->Items()) {
        fieldNames << qobject_cast<TField*>(f->AppComponent())->FieldName();
        // Although owned by the query, each runtime field is registered in the module root's hash
        // table.
        EXPECT_EQ(repo->RootByName("dmGrid")->Hashes().Value(f->AppCompHash()), f) << "held by the root";
        EXPECT_EQ(ToolNames(f), QStringList({"TZKVAMOInspTObject"}));
    }
    EXPECT_EQ(fieldNames, QStringList({"a", "b", "c"}));

    const QStringList lines = log.Lines();
    // Three "Not Assigned" lines: a, b and c of Runtime. Four data sets (Mem, Empty, Runtime,
    // Indexed) give four "TDataset found" and four "Fields Transformed" lines. "Field count = 3"
    // comes from Mem and Runtime only, because Indexed is closed.
    EXPECT_EQ(lines.count("Not Assigned"), 3) << "only the runtime query's fields were not child items";
    EXPECT_EQ(lines.count("Assigned"), 0);
    EXPECT_EQ(lines.count("TDataset found, adding grid to inspector"), 4);
    EXPECT_EQ(lines.count("Fields Transformed"), 4);
    EXPECT_EQ(lines.count("Field count = 3"), 2);
    EXPECT_EQ(lines.count("Field count = 2"), 0) << "the closed indexed query has no fields yet";
}

TEST_F(DataSetTransformTest, FDDataSetsCountTheirIndexesAndAggregates)
{
    LogCapture log;
    Load();
    // The index label comes before the aggregate label.
    EXPECT_EQ(LabelTexts(Ref(indexed)), QStringList({"Indexes (1)", "Aggregates (1)"}));
    EXPECT_TRUE(LabelTexts(Ref(mem)).filter("Indexes").isEmpty());
    // Every FireDAC data set logs both lines, with or without definitions; the connection gets
    // the query tool and the browser.
    EXPECT_EQ(log.Lines().count("Indexes Transformed"), 4);
    EXPECT_EQ(log.Lines().count("Aggregates Transformed"), 4);
    EXPECT_EQ(ToolNames(Ref(conn)), QStringList({"TZKVAMOInspTObject", "TZKVAMOInspTFDConnQuery", "TZKVAMOInspTFDConnBrowse"}));
}

// The grid tool in the inspector window.
class DataSetToolTest : public DataSetHost {
protected:
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;
    QList<TTMSFNCFileDialogRequest> dialogs;
    // The file hook returns false when this is empty, which the tool sees as a cancelled dialog.
    QString answer;  // the file the dialog chooses; empty: cancelled
    QStringList opened;
    QStringList questions;  // asked before a change: "instruction | content"
    // The task-dialog hook returns this; tests set mrCancel to refuse a question.
    int reply = TTMSFNCTaskDialog::mrOk;

    void SetUp() override
    {
        DataSetHost::SetUp();
        window = OpenWindowWithDataTools();
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
        // Replaces the real file dialog: records each request, hands back `answer` as the chosen
        // file and reports confirmed only for a non-empty answer.
        TTMSFNCUtils::SetFileDialogHook([this](TTMSFNCFileDialogRequest& ARequest) {
            dialogs << ARequest;
            ARequest.FileName = answer;
            return !answer.isEmpty();
        });
        // Records each URL instead of opening it, and reports success.
        TTMSFNCUtils::SetOpenURLHook([this](const QString& AURL) {
            opened << AURL;
            return true;
        });
        // Records each question as "instruction | content", checks that Cancel is the default
        // button, and answers with `reply`.
        TTMSFNCTaskDialog::SetAnswerHook([this](TTMSFNCTaskDialog* D) {
            questions << D->Instruction() + QStringLiteral(" | ") + D->Content();
            EXPECT_TRUE(D->CancelIsDefault());
            return reply;
        });
    }
    void TearDown() override
    {
        // The hooks capture `this`, so they are cleared before the fixture is destroyed.
        TTMSFNCTaskDialog::SetAnswerHook({});
        TTMSFNCUtils::SetFileDialogHook(nullptr);
        TTMSFNCUtils::SetOpenURLHook(nullptr);
        window->Free();
        // Clears the global transform list so the next test starts without registrations left from
        // this window.
        KestrinPlugins().Transforms().Clear();
        DataSetHost::TearDown();
    }
    TZKVAMOToolInstTDataSetGrid* Open(TComponent* AComponent, QStringList* APages = nullptr)
    {
        // Opens the grid tool for a component; APages, when given, receives the page captions of
        // its tab.
        return OpenTool<TZKVAMOToolInstTDataSetGrid>(cv, AComponent, APages);
    }
};

TEST_F(DataSetToolTest, AClosedDataSetOpensFromTheToolAndTheStatusFollowsTheHost)
{
    QStringList pages;
    TZKVAMOToolInstTDataSetGrid* tool = Open(indexed, &pages);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(pages, QStringList({"Object Plus", "DataSet Grid"}));
    // Indexed is closed, so the status says "Not active" and the grid has no rows.
    EXPECT_EQ(tool->StatusMessage(), "Not active");
    TTMSFNCGrid* grid = tool->DG()->Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->RowCount(), 0);

    ASSERT_NE(tool->ToolBar()->ButtonByName("Open DS"), nullptr);
    EXPECT_TRUE(tool->ToolBar()->ButtonByName("Open DS")->Enabled());
    tool->ToolBar()->ButtonByName("Open DS")->Click();
    EXPECT_TRUE(indexed->Active());
    EXPECT_EQ(tool->StatusMessage(), "Browsing");
    // "Open DS" is disabled while the data set is open.
    EXPECT_FALSE(tool->ToolBar()->ButtonByName("Open DS")->Enabled()) << "nothing to open while it is open";
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->ColumnHeader(1), "b");
    // Cells takes column then zero-based data row: column 1 (b) of row 1 is the second record,
    // 'y'.
    EXPECT_EQ(grid->Cells(1, 1), "y");
    // The first cell's font family is checked to be Consolas.
    EXPECT_EQ(grid->View()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().families().value(0), "Consolas");

    // The navigator moves the cursor, and the grid with it.
    TBindNavigator* nav = tool->Navigator();
    ASSERT_NE(nav, nullptr);
    // nbLast moves to record 2, which the grid shows as focused row 1.
    nav->Button(TBindNavigator::nbLast)->click();
    EXPECT_EQ(indexed->RecNo(), 2);
    EXPECT_EQ(grid->FocusedRow(), 1);
    nav->Button(TBindNavigator::nbEdit)->click();
    EXPECT_EQ(tool->StatusMessage(), "Editing");
    nav->Button(TBindNavigator::nbCancel)->click();
    EXPECT_EQ(tool->StatusMessage(), "Browsing");

    // The host changes the data set behind the inspector's back.
    indexed->Insert();
    EXPECT_EQ(tool->StatusMessage(), "Inserting");
    EXPECT_EQ(grid->RowCount(), 3);
    indexed->Cancel();
    indexed->Close();
    EXPECT_EQ(tool->StatusMessage(), "Not active");
    EXPECT_EQ(grid->RowCount(), 0);

    // ... or frees it.
    indexed->Open();
    // Freed while open; the pointer is cleared so nothing uses it after the free.
    indexed->Free();
    indexed = nullptr;
    EXPECT_EQ(tool->StatusMessage(), "Not active");
    EXPECT_EQ(grid->RowCount(), 0);
    tool->ToolBar()->ButtonByName("Open DS")->Click();
    // Once the component is gone, "Open DS" reports it in the status line, leading space included.
    EXPECT_EQ(tool->StatusMessage(), " Component is no longer available");
}

TEST_F(DataSetToolTest, AnOpenTableShowsItsRowsAtOnce)
{
    TZKVAMOToolInstTDataSetGrid* tool = Open(mem);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->StatusMessage(), "Browsing");
    TTMSFNCGrid* grid = tool->DG()->Grid();
    // All 24 rows show at once because the table was opened in SetUp.
    EXPECT_EQ(grid->RowCount(), 24);
    EXPECT_EQ(grid->ColumnHeader(0), "Year");
    // Column 2 (Amount) of row 23 is the 24th record, 24 × 10.5 = 252.
    EXPECT_EQ(grid->Cells(2, 23), "252");
}

TEST_F(DataSetToolTest, TheToolSaysWhenTheDataSetCannotOpenAndLinksItsHelp)
{
    TZKVAMOToolInstTDataSetGrid* tool = Open(indexed);
    ASSERT_NE(tool, nullptr);
    // With table t gone, opening Indexed fails and the status carries the error after the fixed
    // prefix.
    conn->ExecSQL("drop table t");
    // Created after the drop, so only the failed open's line is matched.
    LogCapture log;
    tool->ToolBar()->ButtonByName("Open DS")->Click();
    EXPECT_THAT(tool->StatusMessage().toStdString(), ::testing::StartsWith("Could not open the data set: "));
    EXPECT_EQ(log.Matching("Open DS failed: ").size(), 1);
    ASSERT_NE(tool->ToolBar()->HelpButton(), nullptr);
    tool->ToolBar()->HelpButton()->Click();
    ASSERT_EQ(opened.size(), 1);
    // The help button opens a single URL for the grid tool's help page.
    EXPECT_TRUE(opened.first().endsWith("/kestrin/inspectors/dataset-grid.html"));
}

TEST(DataGridNames, ExportFileNameAndFilter)
{
    // A fixed time gives names with every part zero-padded: 9:05:02 becomes 09_05_02.
    const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 2));
    const struct {
        const char* Ext;
        const char* Name;
        const char* Filter;
    } cases[] = {
        {"csv", "GridExport_2024_03_07_09_05_02.csv", "CSV Files (*.csv)|*.CSV"},
        {"xml", "GridExport_2024_03_07_09_05_02.xml", "XML Files (*.xml)|*.XML"},
        {"html", "GridExport_2024_03_07_09_05_02.html", "HTML Files (*.html)|*.HTML"},
    };
    for (const auto& c : cases) {
        const QString name = TZKCVDataGrid::ExportFileName(c.Ext, at);
        // Export names are placed in the temp path, which SetUp pointed into tmp.
        EXPECT_EQ(name, QDir(TTMSFNCUtils::GetTempPath()).filePath(c.Name));
        // The description shows the lower-case pattern; the pattern after '|' is upper-case.
        EXPECT_EQ(TZKCVDataGrid::ExportFilter(c.Ext), c.Filter);
    }
}

TEST_F(DataSetToolTest, ExportsAskForAFileAndSayWhereTheyWroteOrWhyNot)
{
    mem->Open();
    TZKVAMOToolInstTDataSetGrid* tool = Open(mem);
    ASSERT_NE(tool, nullptr);
    TZKPopupMenu* menu = tool->DG()->GridPopMenu();
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (TMenuItem* item : menu->Items())
        captions << item->Text();
    // The menu indexes used below rely on this order: 0 CSV, 1 XML, 2 HTML, 3 temp directory.
    EXPECT_EQ(captions, QStringList({"Save To CSV", "Save To XML", "Save To HTML", "Open Temp Dir"}));
    EXPECT_EQ(tool->DG()->Grid()->PopupMenu(), menu);

    // Cancelled: logged with the proposed name, nothing written, the status line unchanged.
    LogCapture log;
    // An empty answer makes the dialog hook report a cancel.
    answer.clear();
    const QString before = tool->StatusMessage();
    menu->Items().at(0)->Click();
    ASSERT_EQ(dialogs.size(), 1);
    const TTMSFNCFileDialogRequest ask = dialogs.first();
    EXPECT_EQ(ask.Filter, "CSV Files (*.csv)|*.CSV");
    // The proposed folder is the temp path, which is tmp through TMPDIR.
    EXPECT_EQ(QDir::cleanPath(ask.Folder), QDir::cleanPath(tmp.path()));
    EXPECT_THAT(ask.FileName.toStdString(), ::testing::MatchesRegex(".*/GridExport_[0-9]{4}(_[0-9]{2}){5}\\.csv"));
    // A cancel is logged as a failed export naming the proposed file.
    EXPECT_EQ(log.Matching("Failed export to "), QStringList({"Failed export to " + ask.FileName}));
    EXPECT_EQ(tool->StatusMessage(), before);
    EXPECT_FALSE(QFile::exists(ask.FileName));

    // Confirmed: written where chosen, the extension added to a name without one.
    answer = tmp.filePath("chosen");
    menu->Items().at(1)->Click();
    EXPECT_EQ(tool->StatusMessage(), "Exported @ " + tmp.filePath("chosen.xml"));
    EXPECT_TRUE(QFile::exists(tmp.filePath("chosen.xml")));

    // A folder that cannot be written: the status line says so, with the path and the reason.
    log.Clear();
    // The folders do not exist, and the exporter does not create them, as the check on "no" shows.
    answer = tmp.filePath("no/such/folder/out.html");
    menu->Items().at(2)->Click();
    EXPECT_THAT(tool->StatusMessage().toStdString(),
                ::testing::StartsWith(("Export failed: Could not write " + answer + ": ").toStdString()));
    EXPECT_THAT(tool->StatusMessage().toStdString(), ::testing::Not(::testing::HasSubstr("Exported @")));
    EXPECT_EQ(log.Lines().filter("Could not write " + answer).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("no")));

    // "Open Temp Dir" opens a file URL for the temp path.
    menu->Items().at(3)->Click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QUrl(opened.first()).toLocalFile(), QDir(TTMSFNCUtils::GetTempPath()).absolutePath());
}

// Walks the session's steps from newest to oldest and returns the first action step, skipping
// other step kinds; without a session the loop starts at -1 and returns null.
TZKSSessionStepAction* LastAction(TZKCVToolInstance* ATool)
{
    TZKSSession* session = ATool->Session();
    for (int i = session ? session->StepCount() - 1 : -1; i >= 0; --i)
        if (auto* a = qobject_cast<TZKSSessionStepAction*>(session->Step(i)))
            return a;
    return nullptr;
}

// Object Plus reads the values again when its page is shown: after "Open DS" on the grid page,
// coming back shows the data set open without a "Reload".
TEST_F(DataSetToolTest, ObjectPlusShowsWhatTheGridChangedWhenShownAgain)
{
    // Shown so that page switches and processEvents deliver the page-show handling.
    window->Show();
    TZKVAMOToolInstTDataSetGrid* grid = Open(indexed);
    ASSERT_NE(grid, nullptr);
    auto* oi = OpenTool<TZKVAMOToolInstTObjectInspector>(cv, indexed);
    ASSERT_NE(oi, nullptr);
    // Component tabs are keyed by the decimal text of the component's hash code.
    TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(indexed->HashCode()));
    ASSERT_NE(tab, nullptr);
    TTMSFNCPageControl* tools = tab->TabControl();
    // Returns the page index holding the tool, or -1 when it is on no page.
    auto pageOf = [&](TZKCVToolInstance* ATool) {
        for (int i = 0; i < tools->PageCount(); ++i)
            if (tab->ToolInstance(tools->Pages(i)) == ATool)
                return i;
        return -1;
    };
    auto active = [&] {
        TTMSFNCTreeViewNode* n = oi->OIProperties()->FindPropertyNode("Active");
        return n ? n->PlainText(1) : QStringLiteral("<none>");
    };
    tools->SetActivePageIndex(pageOf(oi));
    QApplication::processEvents();
    EXPECT_EQ(active(), "False");
    tools->SetActivePageIndex(pageOf(grid));
    grid->ToolBar()->ButtonByName("Open DS")->Click();
    ASSERT_TRUE(indexed->Active());
    tools->SetActivePageIndex(pageOf(oi));
    // Lets the page-show handling run before the value is read.
    QApplication::processEvents();
    EXPECT_EQ(active(), "True");
}

// "Close Other Tabs" keeps the tab it was asked on and the application's; "Close All Tabs" keeps
// the application's only.
TEST_F(DataSetToolTest, OtherAndAllComponentTabsClose)
{
    ASSERT_NE(Open(mem), nullptr);
    ASSERT_NE(Open(indexed), nullptr);
    ASSERT_NE(OpenTool<TZKVAMOToolInstTObjectInspector>(cv, conn), nullptr);
    TZKCVDetailPane* pane = cv->PageDisp();
    ASSERT_NE(pane->AppDetailTab(), nullptr);
    // The tabs shown, by component (a closed tab is kept hidden for the next open).
    auto shown = [&] {
        QStringList keys;
        for (auto it = cv->ComponentTabs().cbegin(); it != cv->ComponentTabs().cend(); ++it)
            if (it.value() != pane->AppDetailTab() && it.value()->TabItem && it.value()->TabItem->TabVisible())
                keys << it.key();
        keys.sort();
        return keys;
    };
    ASSERT_EQ(shown().size(), 3);
    const QString kept = QString::number(indexed->HashCode());
    // Takes a page index; -1 keeps no component tab, only the application's.
    pane->CloseTabsExcept(pane->PC()->IndexOfPage(cv->ComponentTabs().value(kept)->TabItem));
    EXPECT_EQ(shown(), QStringList{kept});
    EXPECT_TRUE(pane->AppDetailTab()->TabItem->TabVisible());
    pane->CloseTabsExcept(-1);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(pane->AppDetailTab()->TabItem->TabVisible()) << "the application's tab stays";
}

// "Export..." on the tool bar: one dialog for the three formats, the format taken from the
// chosen name, the folder of the last export proposed next time; a name in no format it writes
// writes nothing.
TEST_F(DataSetToolTest, TheExportButtonWritesTheFormatTheNameSaysInTheLastFolder)
{
    mem->Open();
    TZKVAMOToolInstTDataSetGrid* tool = Open(mem);
    ASSERT_NE(tool, nullptr);
    TTMSFNCToolBarButton* exportButton = tool->ToolBar()->ButtonByName("Export...");
    ASSERT_NE(exportButton, nullptr);
    // An existing folder, so every accepted name can be written.
    const QDir folder(tmp.filePath("exports"));
    ASSERT_TRUE(QDir().mkpath(folder.path()));

    const struct {
        QString Answer;
        // The format comes from the extension, case-insensitively ("b.HTM" is HTML); a bare "c"
        // gets ".csv"; "d.txt" matches no format and is rejected.
        QString Written;  // empty: nothing written
        QString Action;
        QString Start;  // how the file starts
    } cases[] = {
        {folder.filePath("a.xml"), folder.filePath("a.xml"), "Export XML", "<?xml"},
        {folder.filePath("b.HTM"), folder.filePath("b.HTM"), "Export HTML", "<"},
        {folder.filePath("c"), folder.filePath("c.csv"), "Export CSV", ""},
        {folder.filePath("d.txt"), "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer.toStdString());
        // Snapshot of the step count, used to show that a rejected name adds no step.
        const int steps = tool->Session()->StepCount();
        dialogs.clear();
        answer = c.Answer;
        exportButton->Click();
        ASSERT_EQ(dialogs.size(), 1);
        // One combined filter; the HTML entry also accepts *.HTM.
        EXPECT_EQ(dialogs.first().Filter, "CSV Files (*.csv)|*.CSV|XML Files (*.xml)|*.XML|HTML Files (*.html)|*.HTML;*.HTM");
        if (c.Written.isEmpty()) {
            EXPECT_EQ(tool->StatusMessage(), "Export failed: " + c.Answer + " does not end in .csv, .xml or .html");
            EXPECT_FALSE(QFile::exists(c.Answer));
            EXPECT_EQ(tool->Session()->StepCount(), steps);
            continue;
        }
        EXPECT_EQ(tool->StatusMessage(), "Exported @ " + c.Written);
        QFile f(c.Written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // For CSV the expected start is empty, which any file starts with, so only that the file
        // opens is checked.
        EXPECT_TRUE(f.readAll().trimmed().startsWith(c.Start.toUtf8()));
        ASSERT_NE(LastAction(tool), nullptr);
        EXPECT_EQ(LastAction(tool)->Action(), c.Action);
    }
    // Every dialog after the first proposes the folder the last export went to.
    dialogs.clear();
    answer.clear();
    exportButton->Click();
    ASSERT_EQ(dialogs.size(), 1);
    // The rejected "d.txt" wrote nothing, so the folder proposed is the one "c.csv" went to.
    EXPECT_EQ(QDir::cleanPath(dialogs.first().Folder), QDir::cleanPath(folder.path()));
    EXPECT_EQ(QFileInfo(dialogs.first().FileName).absolutePath(), QDir::cleanPath(folder.path()));
}

// What the navigator does to the host's data is in the session: the record, the fields' old and
// new values, what a delete removed. A delete asks first; cancelled, nothing is deleted.
TEST_F(DataSetToolTest, NavigatorChangesAreStepsAndADeleteAsksFirst)
{
    TZKVAMOToolInstTDataSetGrid* tool = Open(query);
    ASSERT_NE(tool, nullptr);
    TBindNavigator* nav = tool->Navigator();
    nav->Button(TBindNavigator::nbFirst)->click();
    // Kept only to show that the post adds a newer action.
    TZKSSessionStepAction* first = LastAction(tool);

    nav->Button(TBindNavigator::nbEdit)->click();
    query->FieldByName("b")->SetAsString("z");
    nav->Button(TBindNavigator::nbPost)->click();
    TZKSSessionStepAction* post = LastAction(tool);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(post, first);
    EXPECT_EQ(post->Tool(), "DataSet Grid");
    EXPECT_EQ(post->Action(), "Post");
    EXPECT_EQ(post->CompPath(), "dmGrid|Runtime");
    // The record number, then one line per changed field as "name: old -> new".
    EXPECT_EQ(post->Details(), "Record #1\nb: x -> z");
    EXPECT_TRUE(post->ChangesData());
    EXPECT_EQ(post->Outcome(), "Done");
    // The post reached the SQLite table, not just the query's buffer.
    EXPECT_EQ(conn->ExecSQLScalar("select b from t where a = 1").toString(), "z");

    nav->Button(TBindNavigator::nbInsert)->click();
    EXPECT_EQ(LastAction(tool)->Action(), "Insert");
    query->FieldByName("a")->SetAsString("3");
    query->FieldByName("b")->SetAsString("w");
    nav->Button(TBindNavigator::nbPost)->click();
    // A new record lists every field; c was never set and shows NULL.
    EXPECT_EQ(LastAction(tool)->Details(), "New record: a=3, b=w, c=NULL");

    nav->Button(TBindNavigator::nbEdit)->click();
    nav->Button(TBindNavigator::nbCancel)->click();
    EXPECT_EQ(LastAction(tool)->Action(), "Cancel");
    EXPECT_THAT(LastAction(tool)->Details().toStdString(), ::testing::StartsWith("Unposted changes dropped"));

    nav->Button(TBindNavigator::nbFirst)->click();
    reply = TTMSFNCTaskDialog::mrCancel;
    nav->Button(TBindNavigator::nbDelete)->click();
    ASSERT_EQ(questions.size(), 1);
    // The question shows the record about to be deleted; after nbFirst that is the inserted a=3
    // row.
    EXPECT_THAT(questions.first().toStdString(), ::testing::HasSubstr("#1\na=3, b=w, c=NULL"));
    // Refused, so all three records remain.
    EXPECT_EQ(query->RecordCount(), 3);
    EXPECT_EQ(tool->StatusMessage(), "Not deleted: cancelled");
    EXPECT_EQ(LastAction(tool)->Outcome(), "Cancelled by the user; not deleted");

    reply = TTMSFNCTaskDialog::mrOk;
    nav->Button(TBindNavigator::nbDelete)->click();
    // Deleted from both the query and the table: 3 to 2.
    EXPECT_EQ(query->RecordCount(), 2);
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from t").toInt(), 2);
    EXPECT_EQ(LastAction(tool)->Action(), "Delete");
    EXPECT_EQ(LastAction(tool)->Details(), "Record #1: a=3, b=w, c=NULL");
    EXPECT_EQ(LastAction(tool)->Outcome(), "Done");

    // An export: the file and the rows written.
    answer = tmp.filePath("rows.csv");
    tool->DG()->GridPopMenu()->Items().at(0)->Click();
    EXPECT_EQ(LastAction(tool)->Action(), "Export CSV");
    // An export step records the file as details and the row count as outcome.
    EXPECT_EQ(LastAction(tool)->Details(), answer);
    EXPECT_EQ(LastAction(tool)->Outcome(), "Rows written = 2");
}

// "Open DS" never connects what the application closed without asking.
TEST_F(DataSetToolTest, OpenDSOnAClosedConnectionAsksFirst)
{
    // A database that outlives its connection.
    conn->Close();
    // A file database keeps table t across a close, which an in-memory one would lose.
    conn->Params()->SetValues("Database", tmp.filePath("host.db"));
    conn->Open();
    // The file database is new, so table t is made again in it.
    conn->ExecSQL("create table t(a int, b text); insert into t values (1, 'x'), (2, 'y')");
    TZKVAMOToolInstTDataSetGrid* tool = Open(indexed);
    ASSERT_NE(tool, nullptr);
    // Closed after the tool opened, so Indexed is inactive with its connection closed.
    conn->Close();
    reply = TTMSFNCTaskDialog::mrCancel;
    tool->ToolBar()->ButtonByName("Open DS")->Click();
    ASSERT_EQ(questions.size(), 1);
    // The question names the connection to be reconnected.
    EXPECT_THAT(questions.first().toStdString(), ::testing::HasSubstr("connects Conn again"));
    EXPECT_FALSE(conn->Connected());
    EXPECT_FALSE(indexed->Active());
    EXPECT_EQ(tool->StatusMessage(), "Not opened: the connection is closed and was left closed");
    EXPECT_EQ(LastAction(tool)->Action(), "Open DS");
    EXPECT_EQ(LastAction(tool)->Outcome(), "Cancelled by the user; not opened");

    reply = TTMSFNCTaskDialog::mrOk;
    tool->ToolBar()->ButtonByName("Open DS")->Click();
    EXPECT_TRUE(conn->Connected());
    EXPECT_TRUE(indexed->Active());
    // Confirmed: the connection is opened again and both rows load.
    EXPECT_EQ(LastAction(tool)->Outcome(), "Opened: 2 records after connecting Conn again");
    EXPECT_TRUE(LastAction(tool)->ChangesData());

    // An open connection: no question.
    indexed->Close();
    // The connection is still open, so no question is added and the count stays 2.
    tool->ToolBar()->ButtonByName("Open DS")->Click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(LastAction(tool)->Outcome(), "Opened: 2 records");
}

// A data set marked private, or every grid under the strict setting: its record values stay out
// of the steps, what was done stays in.
TEST_F(DataSetToolTest, RecordValuesOfAPrivateDataSetAreMaskedInItsSteps)
{
    TZKVAMOToolInstTDataSetGrid* tool = Open(query);
    ASSERT_NE(tool, nullptr);
    TBindNavigator* nav = tool->Navigator();
    // Round 0 marks the query private, round 1 masks all text; each is undone after the post and
    // before the step is read, so masking is settled when the post is recorded.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            ZKPrivacy::MarkPrivate(query);
        else
            ZKPrivacy::SetMaskAllText(true);
        nav->Button(TBindNavigator::nbEdit)->click();
        query->FieldByName("b")->SetAsString(round == 0 ? "secret-one" : "secret-two");
        nav->Button(TBindNavigator::nbPost)->click();
        ZKPrivacy::MarkPrivate(query, false);
        ZKPrivacy::SetMaskAllText(false);
        TZKSSessionStepAction* post = LastAction(tool);
        ASSERT_NE(post, nullptr);
        EXPECT_EQ(post->Action(), "Post");
        // The whole details text is replaced by the mask text, not just the values.
        EXPECT_EQ(post->Details(), ZKPrivacy::MaskText()) << round;
        EXPECT_EQ(post->Outcome(), "Done");
    }
    nav->Button(TBindNavigator::nbEdit)->click();
    query->FieldByName("b")->SetAsString("open");
    nav->Button(TBindNavigator::nbPost)->click();
    // Unmarked, the values show again; "secret-two" is the old value left by round 1.
    EXPECT_THAT(LastAction(tool)->Details().toStdString(), ::testing::HasSubstr("secret-two -> open")) << "unmarked again";
}

}  // namespace
