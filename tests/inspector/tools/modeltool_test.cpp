// "Model Grid": a plain Qt program's item model in a grid that follows the model, with its
// exports recorded; a model destroyed while its page is open.

#include "inspector/core/kestrin.h"
#include "inspector/repository/qtobjects.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/modelinspector.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncutils.h"

#include "common/kestrin_test.h"
#include "common/open_tool.h"

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace {

// The model is a child of `main`, so `main.reset()` in TearDown deletes it unless a test has
// already deleted it.
class ModelToolTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    std::unique_ptr<QWidget> main;
    QStandardItemModel* model = nullptr;
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;
    QString answer;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        main = std::make_unique<QWidget>();
        main->setObjectName("PlainMain");
        // Starts with 0 rows and 3 columns; the rows are appended below.
        model = new QStandardItemModel(0, 3, main.get());
        model->setObjectName("people");
        model->setHorizontalHeaderLabels({"Name", "City", "Note"});
        // In the third column, "" gives an item whose display text is empty, while nullptr gives
        // an item with no display data at all. The grid shows the first as a value and the second
        // as NULL.
        const char* rows[][3] = {{"Ana", "Lisbon", ""}, {"Rui", "Porto", nullptr}};
        for (const auto& r : rows) {
            QList<QStandardItem*> items;
            for (const char* cell : r) {
                auto* item = new QStandardItem;
                if (cell)
                    item->setData(QString::fromLatin1(cell), Qt::DisplayRole);
                items << item;
            }
            model->appendRow(items);
        }
        // Only the item-model transform is registered for these tests.
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTItemModel());
        window = new TZKVAMOKestrinForm(Application());
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
        // Answers with `answer`; an empty answer is a cancelled dialog.
        TTMSFNCUtils::SetFileDialogHook([this](TTMSFNCFileDialogRequest& ARequest) {
            ARequest.FileName = answer;
            return !answer.isEmpty();
        });
    }
    void TearDown() override
    {
        TTMSFNCUtils::SetFileDialogHook(nullptr);
        window->Free();
        KestrinPlugins().Transforms().Clear();
        main.reset();
        qputenv("TMPDIR", oldTmp);
    }
    TZKVAMOToolInstItemModel* Open()
    {
        // Returns null when the model has no mirror, so tests assert the result before using it.
        TZKSQtMirror* mirror = TZKSQtMirrors::MirrorOf(model);
        return mirror ? OpenTool<TZKVAMOToolInstItemModel>(cv, mirror) : nullptr;
    }
};

TEST_F(ModelToolTest, TheGridShowsTheModelFollowsItAndExportsAreRecorded)
{
    TZKVAMOToolInstItemModel* tool = Open();
    ASSERT_NE(tool, nullptr);
    TTMSFNCGrid* grid = tool->DG()->Grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->ColumnCount(), 3);
    EXPECT_EQ(grid->ColumnHeader(1), "City");
    EXPECT_EQ(grid->RowCount(), 2);
    // Cells takes the column first, then the row: (0, 1) is the first column of the second row,
    // "Rui". CellIsNull(2, 0) is Ana's empty note and CellIsNull(2, 1) is Rui's missing one.
    EXPECT_EQ(grid->Cells(0, 1), "Rui");
    // An empty text is a value; a cell without one is NULL.
    EXPECT_FALSE(grid->CellIsNull(2, 0));
    EXPECT_TRUE(grid->CellIsNull(2, 1));

    // The grid follows the program's changes to the model.
    model->item(0, 1)->setText("Braga");
    // After the edit and the append, row 0 column 1 reads "Braga" and there are 3 rows. Removing
    // row 0 leaves 2, with "Rui" first.
    model->appendRow({new QStandardItem("Eva"), new QStandardItem("Faro"), new QStandardItem("x")});
    EXPECT_EQ(grid->Cells(1, 0), "Braga");
    EXPECT_EQ(grid->RowCount(), 3);
    model->removeRow(0);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(0, 0), "Rui");

    // "Export...": written where chosen, recorded as a step of the tool.
    answer = tmp.filePath("people.csv");
    ASSERT_NE(tool->ToolBar()->ButtonByName("Export..."), nullptr);
    tool->ToolBar()->ButtonByName("Export...")->Click();
    QFile csv(answer);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // A header line and two data rows, each ending in CRLF; Rui's NULL note is written as an empty
    // field. The outcome counts only the 2 data rows.
    EXPECT_EQ(csv.readAll(), "Name,City,Note\r\nRui,Porto,\r\nEva,Faro,x\r\n");
    TZKSSession* session = tool->Session();
    ASSERT_NE(session, nullptr);
    // The export must be the newest step of the session.
    auto* step = qobject_cast<TZKSSessionStepAction*>(session->Step(session->StepCount() - 1));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Action(), "Export CSV");
    EXPECT_EQ(step->Details(), answer);
    EXPECT_EQ(step->Outcome(), "Rows written = 2");
    EXPECT_EQ(step->CompPath(), "PlainMain|people");
}

TEST_F(ModelToolTest, AModelDestroyedWhileItsPageIsOpenLeavesAnEmptyGrid)
{
    TZKVAMOToolInstItemModel* tool = Open();
    ASSERT_NE(tool, nullptr);
    TTMSFNCGrid* grid = tool->DG()->Grid();
    // Deleting the model removes it from main's children, so the later reset does not delete it
    // again. The pointer is nulled so nothing else uses it.
    delete model;
    model = nullptr;
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_EQ(grid->ColumnCount(), 0);
    EXPECT_EQ(grid->Cells(0, 0), "");
    answer = tmp.filePath("gone.csv");
    tool->ToolBar()->ButtonByName("Export...")->Click();  // an empty grid, no crash
}

}  // namespace
