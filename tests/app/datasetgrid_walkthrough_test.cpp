// "DataSet Grid" on the sample host, driven as a user does: open FDMemTable from the navigation
// tree and look at its 24 rows, open the closed FDQuerySales with "Open DS", move through it with
// the navigator, export it to all three formats through the pop-up menu. Set KESTRIN_VIEW_SHOTS
// to a folder (and run under a display server) for a picture of each stage.

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "sample_window_fixture.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/repository/repository.h"
#include "inspector/core/kestrin.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/navtree.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fncutils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

namespace {

struct TSampleWithGrid : TSampleWithInspector {
    TSampleWithGrid() : TSampleWithInspector(true, 1100) {}
    ~TSampleWithGrid() { TTMSFNCUtils::SetFileDialogHook(nullptr); }

    // Clicks the component's node in the tree and brings its "DataSet Grid" page to the front.
    TZKVAMOToolInstTDataSetGrid* OpenGrid(TComponent* AComponent)
    {
        return ShowPage<TZKVAMOToolInstTDataSetGrid>(OpenTab(AComponent), QStringLiteral("DataSet Grid"));
    }
};

TEST(DataSetGridWalkThrough, BrowseOpenNavigateAndExportTheSamplesDataSets)
{
    TSampleWithGrid sample;
    ASSERT_NE(sample.CV, nullptr);
    Pump(100);

    TZKVAMOToolInstTDataSetGrid* mem = sample.OpenGrid(sample.DM->FDMemTable);
    ASSERT_NE(mem, nullptr);
    TTMSFNCGrid* memGrid = mem->DG()->Grid();
    EXPECT_EQ(mem->StatusMessage(), "Browsing");
    EXPECT_EQ(memGrid->RowCount(), 24);
    EXPECT_TRUE(memGrid->View()->isVisible());
    EXPECT_GT(memGrid->View()->rowAt(0), -1) << "rows in view";
    CheckPicture(sample.Window->Widget(), QStringLiteral("datasetgrid_1_fdmemtable"), QSize(600, 400));
    EXPECT_GE(mem->Navigator()->Widget()->width(), mem->Navigator()->Widget()->minimumSizeHint().width()) << "every navigator button whole";

    // The navigator's buttons as a user presses them.
    mem->Navigator()->Button(TBindNavigator::nbLast)->click();
    EXPECT_EQ(memGrid->FocusedRow(), 23);
    mem->Navigator()->Button(TBindNavigator::nbPrior)->click();
    EXPECT_EQ(sample.DM->FDMemTable->RecNo(), 23);
    // A click on a row moves the host's cursor.
    ClickCell(memGrid->View(), memGrid->View()->model()->index(2, 1));
    EXPECT_EQ(sample.DM->FDMemTable->RecNo(), 3);

    TZKVAMOToolInstTDataSetGrid* sales = sample.OpenGrid(sample.DM->FDQuerySales);
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->StatusMessage(), "Not active");
    CheckPicture(sample.Window->Widget(), QStringLiteral("datasetgrid_2_fdquerysales_closed"), QSize(600, 400));
    TTMSFNCToolBarButton* open = sales->ToolBar()->ButtonByName("Open DS");
    ASSERT_NE(open, nullptr);
    open->Button()->click();
    EXPECT_EQ(sales->StatusMessage(), "Browsing");
    TTMSFNCGrid* salesGrid = sales->DG()->Grid();
    EXPECT_EQ(salesGrid->RowCount(), 36);
    sales->Navigator()->Button(TBindNavigator::nbNext)->click();
    sales->Navigator()->Button(TBindNavigator::nbNext)->click();
    EXPECT_EQ(salesGrid->FocusedRow(), 2);
    CheckPicture(sample.Window->Widget(), QStringLiteral("datasetgrid_3_fdquerysales_open"), QSize(600, 400));

    // Exports of all three formats, each to the file the dialog chose.
    QString chosen;
    TTMSFNCUtils::SetFileDialogHook([&chosen](TTMSFNCFileDialogRequest& ARequest) {
        ARequest.FileName = chosen;
        return true;
    });
    const QList<TMenuItem*> items = sales->DG()->GridPopMenu()->Items();
    for (int i = 0; i < 3; ++i) {
        const char* ext[] = {"csv", "xml", "html"};
        chosen = sample.Tmp.filePath(QStringLiteral("sales.") + QLatin1String(ext[i]));
        items.at(i)->Click();
        EXPECT_EQ(sales->StatusMessage(), "Exported @ " + chosen);
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("2019")) << chosen.toStdString();
    }
    CheckPicture(sample.Window->Widget(), QStringLiteral("datasetgrid_4_exported"), QSize(600, 400));

    // The host closes the query: the page says so at once.
    sample.DM->FDQuerySales->Close();
    EXPECT_EQ(sales->StatusMessage(), "Not active");
    EXPECT_EQ(salesGrid->RowCount(), 0);
}

}  // namespace
