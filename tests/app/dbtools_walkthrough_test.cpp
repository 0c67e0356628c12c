// "DB Browser" and "Query Tool" on the sample host's connection, driven as a user does: open
// FDConnection from the navigation tree, find SalesInfo with its columns and primary key and the
// two views in the browser, pick "Query this table" on SalesInfo and read its 36 rows in the
// query tool. Set KESTRIN_VIEW_SHOTS to a folder (and run under a display server) for pictures.

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "sample_window_fixture.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdconninspectors.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/navtree.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctreeview.h"

#include <QTemporaryDir>
#include <QTreeView>

namespace {

QStringList ChildTexts(TTMSFNCTreeViewNode* ANode)
{
    QStringList out;
    for (int i = 0; i < ANode->Nodes()->Count(); ++i)
        out << ANode->Nodes()->Items(i)->Text(0);
    return out;
}

TEST(DbToolsWalkThrough, TheBrowserShowsSalesInfoAndQueryThisTableShowsItsRows)
{
    TSampleWithInspector sample(true, 1100);
    ASSERT_NE(sample.CV, nullptr);
    Pump(100);
    QStringList pages;
    TZKCVDetailTab* tab = sample.OpenTab(sample.DM->FDConnection, &pages);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(pages.contains("Query Tool")) << pages.join(", ").toStdString();
    EXPECT_TRUE(pages.contains("DB Browser"));
    EXPECT_LT(pages.indexOf("Query Tool"), pages.indexOf("DB Browser"));

    auto* browser = sample.ShowPage<TZKVAMOToolInstTFDConnBrowse>(tab, "DB Browser");
    ASSERT_NE(browser, nullptr);
    TTMSFNCTreeView* tv = browser->TV();
    ASSERT_EQ(tv->Nodes()->Count(), 2);
    TTMSFNCTreeViewNode* tables = tv->Nodes()->Items(0);
    TTMSFNCTreeViewNode* views = tv->Nodes()->Items(1);
    EXPECT_EQ(tables->Text(0), "Tables");
    EXPECT_EQ(ChildTexts(views), QStringList({"Sales running total", "Sales_moving_average"}));
    const int at = int(ChildTexts(tables).indexOf("SalesInfo"));
    ASSERT_GE(at, 0) << ChildTexts(tables).join(", ").toStdString();
    TTMSFNCTreeViewNode* sales = tables->Nodes()->Items(at);
    EXPECT_EQ(ChildTexts(sales), QStringList({"Columns (3)", "Indexes (1)"}));
    const QStringList columns = ChildTexts(sales->Nodes()->Items(0));
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns.at(2), "(3) <FONT color=\"#000080\">amount </FONT> <FONT color=\"#FF0000\">NUMERIC(10,2)</FONT> ");
    TTMSFNCTreeViewNode* pk = sales->Nodes()->Items(1)->Nodes()->Items(0);
    EXPECT_EQ(ChildTexts(pk), QStringList({"Columns (2)"}));
    EXPECT_EQ(ChildTexts(pk->Nodes()->Items(0)), QStringList({"year", "month"}));
    tv->ExpandNode(sales, true);
    tv->ScrollToNode(sales);
    CheckPicture(sample.Window->Widget(), QStringLiteral("dbbrowser_1_salesinfo"), QSize(600, 400));

    // A click on SalesInfo, then "Query this table" from its pop-up menu.
    tv->SelectNode(sales);
    Pump(10);
    bool allow = false;
    browser->TreeBeforePopup(tv, &allow);
    ASSERT_TRUE(allow);
    ASSERT_FALSE(browser->TableMenu()->Items().isEmpty());
    browser->TableMenu()->Items().at(0)->Click();
    auto* query = qobject_cast<TZKVAMOToolInstTFDConnQuery*>(tab->ToolInstance(tab->TabControl()->ActivePage()));
    ASSERT_NE(query, nullptr) << "the query tool is in front";
    EXPECT_EQ(query->MemoQuery()->Text(), "select year, month, amount from SalesInfo");
    QElapsedTimer t;
    t.start();
    while (query->Running() && t.elapsed() < 10000)
        Pump(10);
    EXPECT_EQ(query->StatusMessage(), "DataSet opened by query");
    TTMSFNCGrid* grid = query->DG()->Grid();
    EXPECT_EQ(grid->ColumnCount(), 3);
    EXPECT_EQ(grid->RowCount(), 36);
    Pump(50);
    EXPECT_EQ(grid->RowCount(), 36) << "every row, fetched as the grid asked";
    CheckPicture(sample.Window->Widget(), QStringLiteral("dbbrowser_2_query_salesinfo"), QSize(600, 400));

    // The host's own query on the same connection still works.
    sample.DM->FDQuerySales->Close();
    sample.DM->FDQuerySales->Open();
    EXPECT_EQ(sample.DM->FDQuerySales->RecordCount(), 36);
}

}  // namespace
