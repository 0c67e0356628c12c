/*
 * Checks the sample data module: its components and their order, the SalesInfo table and its
 * per-year totals, the two views and the XmY SQL function, metadata queries, destruction, start-up
 * with the main form, and streaming. DmFixture creates one module per test and frees it through
 * Free when the fixture goes out of scope. Its Rows and Meta helpers open throwaway queries on the
 * module's connection and copy the result rows out before freeing the queries. PerYear walks a
 * data set from First to Eof and groups its rows and amounts by year. Several tests also check the
 * global dmVAMO, which must point at the live module and be null after Free.
 */
#include "common/kestrin_test.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "app/samplehooks.h"

#include "platform/data/bind.h"
#include "platform/ui/grid.h"
#include "platform/rtl/persistence.h"
#include "platform/rtl/streaming.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <memory>

namespace {

struct DmFixture {
    // The function-pointer deleter calls Free instead of delete, so the module is released through
    // its own path at the end of each test.
    std::unique_ptr<TdmVAMO, void (*)(TdmVAMO*)> Dm{new TdmVAMO(Application()), [](TdmVAMO* d) { d->Free(); }};

    // Opens ASQL on a new query with no owner, copies each record's values by index, and frees the
    // query before returning.
    QList<TRecordValues> Rows(const QString& ASQL)
    {
        auto* q = new TFDQuery(nullptr);
        q->SetConnection(Dm->FDConnection);
        q->Open(ASQL);
        QList<TRecordValues> rows;
        for (int i = 0; i < q->RecordCount(); ++i)
            rows << q->RecordValues(i);
        q->Free();
        return rows;
    }

    // Opens a metadata query of AKind for AObject, with ABase as the base object (the table, for
    // index fields), and copies the rows by walking First to Eof.
    QList<TRecordValues> Meta(TFDMetaInfoQuery::TFDMetaInfoKind AKind, const QString& AObject = QString(),
                              const QString& ABase = QString())
    {
        auto* m = new TFDMetaInfoQuery(nullptr);
        m->SetConnection(Dm->FDConnection);
        m->SetMetaInfoKind(AKind);
        m->SetObjectName(AObject);
        m->SetBaseObjectName(ABase);
        m->Open();
        QList<TRecordValues> rows;
        for (m->First(); !m->Eof(); m->Next()) {
            TRecordValues r;
            for (TField* f : m->Fields()->List())
                r << f->Value();
            rows << r;
        }
        // ColumnNames is rebuilt on every call, so tests read it straight after the call it
        // describes.
        ColumnNames.clear();
        for (TField* f : m->Fields()->List())
            ColumnNames << f->FieldName();
        m->Free();
        return rows;
    }
    // Field names of the latest Meta result; empty before the first call.
    QStringList ColumnNames;
};

// Rows and total amount per year of a data set, from its first record to its end.
QMap<int, QPair<int, double>> PerYear(TDataSet* ADataSet)
{
    QMap<int, QPair<int, double>> years;
    for (ADataSet->First(); !ADataSet->Eof(); ADataSet->Next()) {
        // operator[] creates a zeroed pair for a new year, so each year's count and sum start from
        // 0.
        auto& y = years[ADataSet->FieldByName(QStringLiteral("Year"))->AsInteger()];
        y.first++;
        y.second += ADataSet->FieldByName(QStringLiteral("Amount"))->AsFloat();
    }
    return years;
}

}  // namespace

TEST(DataModule, ComponentsInOrderWithFieldsParentedByTheirDataSets)
{
    DmFixture f;
    QStringList names;
    for (TComponent* c : f.Dm->ComponentList())
        names << c->Name();
    // The last component has an empty name; the check below shows that it is Query(), component
    // index 17, the eighteenth.
    EXPECT_EQ(names, QStringList({"FDMemTable", "FDMemTableYear", "FDMemTableMonth", "FDMemTableAmount", "FDConnection",
                                  "FDQuerySales", "FDQuerySalesyear", "FDQuerySalesmonth", "FDSQLiteFunctionXmY",
                                  "FDPhysSQLiteDriverLink1", "ClientDataSetSalesInfo", "ClientDataSetSalesInfoYear",
                                  "ClientDataSetSalesInfoMonth", "ClientDataSetSalesInfoAmount", "FDQuerySalesIndexed",
                                  "IntegerField1", "IntegerField2", ""}));
    EXPECT_EQ(f.Dm->Query(), f.Dm->Components(17));
    EXPECT_EQ(f.Dm->FDQuerySalesyear->GetParentComponent(), f.Dm->FDQuerySales);
    EXPECT_EQ(f.Dm->FDMemTableAmount->Precision(), 10);
    EXPECT_EQ(f.Dm->FDMemTableAmount->Scale(), 2);
    EXPECT_TRUE(f.Dm->FDQuerySalesmonth->ProviderFlags().testFlag(TField::pfInKey));
    EXPECT_TRUE(f.Dm->FDConnection->Connected());
    EXPECT_FALSE(f.Dm->FDConnection->LoginPrompt());
    EXPECT_EQ(f.Dm->FDQuerySalesIndexed->Indexes()->Count(), 1);
    // Both of these queries start closed, while the connection starts connected.
    EXPECT_FALSE(f.Dm->FDQuerySales->Active());
    EXPECT_FALSE(f.Dm->FDQuerySalesIndexed->Active());
    EXPECT_EQ(dmVAMO, f.Dm.get());
}

TEST(DataModule, EndStateOfTheTableAndTheThreeDataSets)
{
    DmFixture f;
    // One row per year, holding the year, its row count and its summed amount.
    const QList<TRecordValues> table = f.Rows(QStringLiteral("SELECT year, count(*), sum(amount) FROM SalesInfo GROUP BY year"));
    ASSERT_EQ(table.size(), 3);
    const QList<QList<double>> expected = {{2018, 12, 1620}, {2019, 12, 9750}, {2020, 12, 11700}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(table.at(i).at(c).toDouble(), expected.at(i).at(c)) << i << "," << c;

    EXPECT_EQ(f.Dm->FDMemTable->RecordCount(), 24);
    EXPECT_EQ(f.Dm->FDMemTable->FieldCount(), 3);
    // The memory table holds only the table's first two years, 2 × 12 = 24 rows, with the same
    // totals.
    const auto mem = PerYear(f.Dm->FDMemTable);
    EXPECT_EQ(mem.keys(), QList<int>({2018, 2019}));
    EXPECT_EQ(mem.value(2018), qMakePair(12, 1620.0));
    EXPECT_EQ(mem.value(2019), qMakePair(12, 9750.0));

    EXPECT_EQ(f.Dm->ClientDataSetSalesInfo->RecordCount(), 12);
    // The client data set holds 2021, a year that SalesInfo does not contain.
    const auto cds = PerYear(f.Dm->ClientDataSetSalesInfo);
    EXPECT_EQ(cds.keys(), QList<int>({2021}));
    EXPECT_EQ(cds.value(2021), qMakePair(12, 13650.0));

    // Query() is already open with every row of the table, unlike the two closed queries.
    EXPECT_EQ(f.Dm->Query()->RecordCount(), 36);

    // The two queries the application leaves closed open on the same table; the indexed one
    // in its index order (year ascending, month descending), the other with its two fields.
    f.Dm->FDQuerySales->Open();
    EXPECT_EQ(f.Dm->FDQuerySales->FieldCount(), 2);
    EXPECT_EQ(f.Dm->FDQuerySales->RecordCount(), 36);
    f.Dm->FDQuerySalesIndexed->Open();
    EXPECT_EQ(f.Dm->IntegerField1->AsInteger(), 2018);
    EXPECT_EQ(f.Dm->IntegerField2->AsInteger(), 12);
    f.Dm->FDQuerySalesIndexed->Last();
    EXPECT_EQ(f.Dm->IntegerField1->AsInteger(), 2020);
    EXPECT_EQ(f.Dm->IntegerField2->AsInteger(), 1);
}

TEST(DataModule, ViewsAndTheXmYFunction)
{
    DmFixture f;
    const QList<TRecordValues> running = f.Rows(QStringLiteral("SELECT month, amount, RunningTotal FROM [Sales running total]"));
    ASSERT_EQ(running.size(), 36);
    // Peers of a month share the total up to and including that month.
    EXPECT_DOUBLE_EQ(running.first().at(2).toDouble(), 100 + 125 + 150);
    // The last row's total covers all 36 rows, which is the sum of the three yearly totals.
    EXPECT_DOUBLE_EQ(running.last().at(2).toDouble(), 1620 + 9750 + 11700);
    double sum = 0;
    for (int i = 0; i < running.size(); ++i) {
        sum += running.at(i).at(1).toDouble();
        // At the last row of each run of equal months, the running total must equal the sum of
        // every amount so far, so rows of the same month must be adjacent.
        if (i + 1 == running.size() || running.at(i + 1).at(0) != running.at(i).at(0)) {
            EXPECT_DOUBLE_EQ(running.at(i).at(2).toDouble(), sum) << "month " << running.at(i).at(0).toInt();
        }
    }

    const QList<TRecordValues> moving = f.Rows(QStringLiteral("SELECT month, amount, SalesMovingAverage FROM [Sales_moving_average]"));
    ASSERT_EQ(moving.size(), 36);
    for (int i = 0; i < moving.size(); ++i) {
        double s = 0;
        int n = 0;
        // The expected average covers row i and its neighbours, clamped at the ends: row 0
        // averages rows 0 and 1 (n = 2), a middle row averages three rows, and row 35 averages
        // rows 34 and 35.
        for (int j = std::max(0, i - 1); j <= std::min(int(moving.size()) - 1, i + 1); ++j, ++n)
            s += moving.at(j).at(1).toDouble();
        EXPECT_NEAR(moving.at(i).at(2).toDouble(), s / n, 1e-9) << i;
    }

    // 6 × 7 = 42; the other two expectations show a 64-bit product: 4294967296 squared is 2^64,
    // which wraps to 0, while -3 × 4294967297 fits and stays exact.
    EXPECT_EQ(f.Dm->FDConnection->ExecSQLScalar(QStringLiteral("SELECT XmY(6, 7)")).toLongLong(), 42);
    EXPECT_EQ(f.Dm->FDConnection->ExecSQLScalar(QStringLiteral("SELECT XmY(4294967296, 4294967296)")).toLongLong(), 0);
    EXPECT_EQ(f.Dm->FDConnection->ExecSQLScalar(QStringLiteral("SELECT XmY(-3, 4294967297)")).toLongLong(), -12884901891LL);
}

TEST(DataModule, MetadataOfTheTableAndTheViews)
{
    DmFixture f;
    const QList<TRecordValues> tables = f.Meta(TFDMetaInfoQuery::mkTables);
    EXPECT_EQ(f.ColumnNames, QStringList({"SCHEMA_NAME", "CATALOG_NAME", "TABLE_NAME", "TABLE_TYPE"}));
    ASSERT_EQ(tables.size(), 3);
    QMap<QString, int> types;
    for (const TRecordValues& r : tables) {
        // Maps each table name to its TABLE_TYPE, so the table and the two views can be compared
        // by type.
        types.insert(r.at(2).toString(), r.at(3).toInt());
        EXPECT_EQ(r.at(1).toString(), QStringLiteral("main"));
    }
    EXPECT_EQ(types, (QMap<QString, int>{{"SalesInfo", 1}, {"Sales running total", 2}, {"Sales_moving_average", 2}}));

    const QList<TRecordValues> cols = f.Meta(TFDMetaInfoQuery::mkTableFields, QStringLiteral("SalesInfo"));
    EXPECT_EQ(f.ColumnNames, QStringList({"COLUMN_NAME", "COLUMN_TYPENAME", "COLUMN_DATATYPE", "COLUMN_POSITION",
                                          "COLUMN_PRECISION", "COLUMN_SCALE", "COLUMN_LENGTH"}));
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols.at(0), TRecordValues({"year", "INT", int(TFieldTypes::ftInteger), 1, 0, 0, 0}));
    EXPECT_EQ(cols.at(1), TRecordValues({"month", "INT", int(TFieldTypes::ftInteger), 2, 0, 0, 0}));
    EXPECT_EQ(cols.at(2), TRecordValues({"amount", "NUMERIC(10,2)", int(TFieldTypes::ftBCD), 3, 10, 2, 0}));
    EXPECT_EQ(FieldTypeName(cols.at(2).at(2).toInt()), QStringLiteral("ftBCD"));

    const QList<TRecordValues> indexes = f.Meta(TFDMetaInfoQuery::mkIndexes, QStringLiteral("SalesInfo"));
    EXPECT_EQ(f.ColumnNames, QStringList({"INDEX_NAME", "CONSTRAINT_NAME", "INDEX_TYPE"}));
    ASSERT_EQ(indexes.size(), 1);
    const QString pk = indexes.at(0).at(0).toString();
    EXPECT_EQ(pk, QStringLiteral("sqlite_autoindex_SalesInfo_1"));
    EXPECT_EQ(indexes.at(0).at(2).toString(), QStringLiteral("2"));  // primary key

    // For index fields, the index name is passed as the object and its table as the base object.
    const QList<TRecordValues> keyCols = f.Meta(TFDMetaInfoQuery::mkIndexFields, pk, QStringLiteral("SalesInfo"));
    EXPECT_EQ(f.ColumnNames, QStringList({"COLUMN_NAME", "SORT_ORDER", "COLUMN_POSITION", "FILTER"}));
    ASSERT_EQ(keyCols.size(), 2);
    EXPECT_EQ(keyCols.at(0), TRecordValues({"year", "A", 1, ""}));
    EXPECT_EQ(keyCols.at(1), TRecordValues({"month", "A", 2, ""}));
    // The index of another table gives no columns.
    EXPECT_TRUE(f.Meta(TFDMetaInfoQuery::mkIndexFields, pk, QStringLiteral("Sales running total")).isEmpty());

    const QList<TRecordValues> running = f.Meta(TFDMetaInfoQuery::mkTableFields, QStringLiteral("Sales running total"));
    ASSERT_EQ(running.size(), 3);
    EXPECT_EQ(running.at(0).at(0), QVariant("month"));
    EXPECT_EQ(running.at(1).at(0), QVariant("amount"));
    EXPECT_EQ(running.at(2).at(0), QVariant("RunningTotal"));
    EXPECT_EQ(running.at(2).at(3), QVariant(3));
    const QList<TRecordValues> moving = f.Meta(TFDMetaInfoQuery::mkTableFields, QStringLiteral("Sales_moving_average"));
    ASSERT_EQ(moving.size(), 3);
    EXPECT_EQ(moving.at(2).at(0), QVariant("SalesMovingAverage"));
    // A view has no indexes.
    EXPECT_TRUE(f.Meta(TFDMetaInfoQuery::mkIndexes, QStringLiteral("Sales_moving_average")).isEmpty());
}

TEST(DataModule, DestroyClosesTheMemoryTableAndTheConnection)
{
    auto* dm = new TdmVAMO(Application());
    // A QPointer turns null when its object is destroyed, so the test can observe what Free
    // removed.
    QPointer<TFDMemTable> mem = dm->FDMemTable;
    QPointer<TFDQuery> query = dm->Query();
    bool closedBeforeFree = false;
    // When the connection's destroyed signal fires during Free, Query() must already be gone or
    // inactive.
    QObject::connect(dm->FDConnection, &QObject::destroyed, [&] { closedBeforeFree = !query || !query->Active(); });
    dm->Free();
    EXPECT_TRUE(mem.isNull());
    EXPECT_TRUE(closedBeforeFree);
    EXPECT_EQ(dmVAMO, nullptr);
}

TEST(DataModule, StartUpMakesTheDataModuleAndTheSalesGridShowsTheMemoryTable)
{
    Application()->SetShowErrorDialogs(false);
    // The start-up hook must supply a factory, and the module it makes must be the global dmVAMO.
    ASSERT_TRUE(bool(SampleHooks::DataModuleFactory()));
    TComponent* dm = SampleHooks::DataModuleFactory()(Application());
    ASSERT_EQ(dm, dmVAMO);
    auto* form = new TfrmVAMOFMX(Application());
    const QStringList tail = {"ActionList1", "BindSourceDB1", "BindingsList1", "LinkGridToDataSourceBindSourceDB1"};
    QStringList names;
    for (TComponent* c : form->ComponentList())
        names << c->Name();
    // The four binding components appear one after another, in this order, starting at
    // ActionList1.
    EXPECT_EQ(names.mid(names.indexOf(QStringLiteral("ActionList1")), 4), tail);
    auto* link = qobject_cast<TLinkGridToDataSource*>(form->FindComponent(QStringLiteral("LinkGridToDataSourceBindSourceDB1")));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetParentComponent(), form->FindComponent(QStringLiteral("BindingsList1")));
    EXPECT_EQ(link->Category(), QStringLiteral("Quick Bindings"));
    EXPECT_EQ(link->DataSource()->DataSet(), dmVAMO->FDMemTable);

    // The grid shows the memory table's 24 rows; cell (2, 23) is the Amount column of the last
    // row.
    EXPECT_EQ(form->StringGrid1->RowCount(), 24);
    EXPECT_EQ(form->StringGrid1->ColumnHeaders(), QStringList({"Year", "Month", "Amount"}));
    EXPECT_EQ(form->StringGrid1->Cells(2, 23), QStringLiteral("1500"));

    // Shutdown order of the application: the form first, then the data module.
    form->Free();
    dm->Free();
    EXPECT_EQ(dmVAMO, nullptr);
}

TEST(DataModule, EveryComponentCanBeWrittenAsTextAndAsJSON)
{
    DmFixture f;
    // The text form must hold the connection object, its AfterConnect handler and the indexed
    // query's index name.
    const QString text = ComponentStreaming::ComponentToText(f.Dm.get());
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("object FDConnection: TFDConnection"));
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("AfterConnect = FDConnectionAfterConnect"));
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("IndexName = 'MonthascYeardesc'"));
    // JSON writing is tried on each component, reporting the name of any component that throws.
    for (TComponent* c : f.Dm->ComponentList())
        EXPECT_NO_THROW(ObjectJSON::Write(c)) << c->Name().toStdString();
    EXPECT_THAT(ObjectJSON::Write(f.Dm->FDQuerySales).toStdString(), ::testing::HasSubstr("\"CmdExecMode\":0"));
}
