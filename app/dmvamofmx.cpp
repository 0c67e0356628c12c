/*
 * Builds an in-memory SQLite sales database and the datasets around it, all created in code by the
 * data module's constructor. Connecting runs FDConnectionAfterConnect, which creates the SalesInfo
 * table, fills one year of rows and adds two window-function views; the XmY function is then
 * registered on the same connection. DataModuleCreate (OnCreate) opens a query on the table and
 * appends two more years. Between those two appends it copies the query's rows into FDMemTable. It
 * then creates the client data set, whose AfterOpen handler adds its own year of rows. The first
 * instance created is published through the global dmVAMO until it is destroyed.
 */
#include "app/dmvamofmx.h"
#include "app/samplehooks.h"

REGISTER_CLASS_NO_DEFAULTS(TdmVAMO, "dmVamoFMXU");

TdmVAMO* dmVAMO = nullptr;

// The host creates its data module before the main form.
static const bool kDataModuleHooked = [] {
    // The factory hands ownership of the new module to AOwner. The lambda runs once during static
    // initialization, so the hook is set before the host asks for it.
    SampleHooks::DataModuleFactory() = [](TComponent* AOwner) -> TComponent* { return new TdmVAMO(AOwner); };
    return true;
}();

namespace {

// Creates a field owned by AOwner, gives it a component name and a column name, and attaches it to
// ADataSet; every persistent field below is made this way.
template <class F>
F* NewField(TComponent* AOwner, TDataSet* ADataSet, const char* AName, const char* AFieldName)
{
    auto* f = new F(AOwner);
    f->SetName(QString::fromLatin1(AName));
    f->SetFieldName(QString::fromLatin1(AFieldName));
    f->SetDataSet(ADataSet);
    return f;
}

// A key field of the sales table: integer, required, written back and used to find the row.
TIntegerField* NewKeyField(TComponent* AOwner, TDataSet* ADataSet, const char* AName, const char* AFieldName)
{
    auto* f = NewField<TIntegerField>(AOwner, ADataSet, AName, AFieldName);
    f->SetOrigin(QString::fromLatin1(AFieldName));
    f->SetProviderFlags(TField::TProviderFlags(TField::pfInUpdate | TField::pfInWhere | TField::pfInKey));
    f->SetRequired(true);
    return f;
}

// One statement shared by FDQuerySales and FDQuerySalesIndexed, so both read the same three
// columns in the same order.
const char* const kSalesSQL = "select year, month, amount from SalesInfo";

}  // namespace

TdmVAMO::TdmVAMO(TComponent* AOwner) : TDataModule(AOwner)
{
    // Only the first module claims the global; later instances leave it pointing at the first.
    if (!dmVAMO)
        dmVAMO = this;
    SetName(QStringLiteral("dmVAMO"));
    SetWidth(960);
    SetHeight(720);

    FDMemTable = new TFDMemTable(this);
    FDMemTable->SetName(QStringLiteral("FDMemTable"));
    // fmAll fetches every row at once rather than in packets.
    FDMemTable->FetchOptions()->SetMode(TFDFetchOptions::fmAll);
    FDMemTable->ResourceOptions()->SetSilentMode(true);
    // Required fields are not checked on post, so copied rows with empty values are accepted.
    FDMemTable->UpdateOptions()->SetCheckRequired(false);
    FDMemTable->UpdateOptions()->SetAutoCommitUpdates(true);
    FDMemTableYear = NewField<TIntegerField>(this, FDMemTable, "FDMemTableYear", "Year");
    FDMemTableMonth = NewField<TIntegerField>(this, FDMemTable, "FDMemTableMonth", "Month");
    FDMemTableAmount = NewField<TBCDField>(this, FDMemTable, "FDMemTableAmount", "Amount");
    // Precision 10 and size 2 match the NUMERIC(10,2) amount column created in
    // FDConnectionAfterConnect.
    FDMemTableAmount->SetPrecision(10);
    FDMemTableAmount->SetSize(2);

    FDConnection = new TFDConnection(this);
    FDConnection->SetName(QStringLiteral("FDConnection"));
    // ":memory:" gives this connection its own empty SQLite database, which is why the schema is
    // built on every connect and is lost when the connection closes.
    FDConnection->Params()->Add(QStringLiteral("Database=:memory:"));
    FDConnection->Params()->Add(QStringLiteral("DriverID=SQLite"));
    FDConnection->SetLoginPrompt(false);
    // Runs after each connect and creates the table, its rows and the views.
    FDConnection->SetAfterConnect(MakeMethod(this, "FDConnectionAfterConnect"));

    FDQuerySales = new TFDQuery(this);
    FDQuerySales->SetName(QStringLiteral("FDQuerySales"));
    FDQuerySales->SetConnection(FDConnection);
    FDQuerySales->SQL()->Add(QString::fromLatin1(kSalesSQL));
    FDQuerySalesyear = NewKeyField(this, FDQuerySales, "FDQuerySalesyear", "year");
    FDQuerySalesmonth = NewKeyField(this, FDQuerySales, "FDQuerySalesmonth", "month");

    FDSQLiteFunctionXmY = new TFDSQLiteFunction(this);
    FDSQLiteFunctionXmY->SetName(QStringLiteral("FDSQLiteFunctionXmY"));
    FDSQLiteFunctionXmY->SetFunctionName(QStringLiteral("XmY"));
    FDSQLiteFunctionXmY->SetArgumentsCount(2);
    FDSQLiteFunctionXmY->SetOnCalculate(MakeMethod(this, "FDSQLiteFunctionXmYCalculate"));

    FDPhysSQLiteDriverLink1 = new TFDPhysSQLiteDriverLink(this);
    FDPhysSQLiteDriverLink1->SetName(QStringLiteral("FDPhysSQLiteDriverLink1"));
    // The function is bound to the SQLite driver through this link and computed by
    // FDSQLiteFunctionXmYCalculate with exactly two arguments.
    FDSQLiteFunctionXmY->SetDriverLink(FDPhysSQLiteDriverLink1);

    ClientDataSetSalesInfo = new TClientDataSet(this);
    ClientDataSetSalesInfo->SetName(QStringLiteral("ClientDataSetSalesInfo"));
    // Fills the set each time it opens; CreateDataSet in DataModuleCreate is what opens it.
    ClientDataSetSalesInfo->SetAfterOpen(MakeMethod(this, "ClientDataSetSalesInfoAfterOpen"));
    ClientDataSetSalesInfoYear = NewField<TIntegerField>(this, ClientDataSetSalesInfo, "ClientDataSetSalesInfoYear", "Year");
    ClientDataSetSalesInfoMonth = NewField<TIntegerField>(this, ClientDataSetSalesInfo, "ClientDataSetSalesInfoMonth", "Month");
    ClientDataSetSalesInfoAmount = NewField<TBCDField>(this, ClientDataSetSalesInfo, "ClientDataSetSalesInfoAmount", "Amount");

    FDQuerySalesIndexed = new TFDQuery(this);
    FDQuerySalesIndexed->SetName(QStringLiteral("FDQuerySalesIndexed"));
    FDQuerySalesIndexed->SetConnection(FDConnection);
    TFDIndex* index = FDQuerySalesIndexed->Indexes()->Add();
    // The index is made active and selected, and SetIndexName below makes the query use it for its
    // row order.
    index->SetActive(true);
    index->SetSelected(true);
    index->SetName(QStringLiteral("MonthascYeardesc"));
    index->SetFields(QStringLiteral("year;month"));
    index->SetCaseInsFields(QStringLiteral("month"));
    index->SetDescFields(QStringLiteral("month"));
    FDQuerySalesIndexed->SetIndexName(QStringLiteral("MonthascYeardesc"));
    FDQuerySalesIndexed->SQL()->Add(QString::fromLatin1(kSalesSQL));
    IntegerField1 = NewKeyField(this, FDQuerySalesIndexed, "IntegerField1", "year");
    IntegerField2 = NewKeyField(this, FDQuerySalesIndexed, "IntegerField2", "month");

    SetOnCreate(MakeMethod(this, "DataModuleCreate"));
    SetOnDestroy(MakeMethod(this, "DataModuleDestroy"));

    // Stored states take effect when loading ends, in component order: the connection opens
    // (and builds the database), then the function is registered on it.
    BeginLoading();
    FDConnection->SetConnected(true);
    FDSQLiteFunctionXmY->SetActive(true);
    FinishCreate();
}

TdmVAMO::~TdmVAMO()
{
    // Only the instance the global points at clears it, so freeing a second module leaves the
    // first one's pointer intact.
    if (dmVAMO == this)
        dmVAMO = nullptr;
}

void TdmVAMO::FDSQLiteFunctionXmYCalculate(TFDSQLiteFunction* AFunc, TSQLiteInputs* AInputs, TSQLiteOutput* AOutput,
                                           TObject* AUserData)
{
    Q_UNUSED(AFunc)
    Q_UNUSED(AUserData)
    // 64-bit product with two's-complement wrap-around.
    const quint64 x = quint64(AInputs->Inputs(0).AsInt64());
    const quint64 y = quint64(AInputs->Inputs(1).AsInt64());
    // The multiply is done on unsigned values, where overflow is defined to wrap; casting back
    // gives the two's-complement result, e.g. 2^62 times 4 comes out as 0.
    AOutput->SetAsInt64(qint64(x * y));
}

void TdmVAMO::ClientDataSetSalesInfoAfterOpen(TDataSet* DataSet)
{
    // Fields are taken by position in the order they were created: year, month, amount. Each open
    // appends another 12 rows; month 12 gets amount 12 * 175 = 2100.
    for (int m = 1; m <= 12; ++m) {
        DataSet->Append();
        DataSet->Fields()->Fields(0)->SetAsInteger(2021);
        DataSet->Fields()->Fields(1)->SetAsInteger(m);
        DataSet->Fields()->Fields(2)->SetAsFloat(m * 175);
        DataSet->Post();
    }
}

void TdmVAMO::FDConnectionAfterConnect(TObject* Sender)
{
    Q_UNUSED(Sender)
    FDConnection->ExecSQL(QStringLiteral(
        "CREATE TABLE SalesInfo (year INT NOT NULL, month INT NOT NULL, amount NUMERIC(10,2), PRIMARY KEY(year,month));"));
    FDConnection->ExecSQL(QStringLiteral(
        "INSERT INTO SalesInfo(year,month,amount) VALUES(2018,1,100), (2018,2,120), (2018,3,120), (2018,4,110), "
        "(2018,5,130), (2018,6,140), (2018,7,150), (2018,8,120), (2018,9,110), (2018,10,150),(2018,11,170), (2018,12,200);"));
    // The running total sums amounts in month order; with only the inserted year present, month 3
    // shows 100 + 120 + 120 = 340.
    FDConnection->ExecSQL(QStringLiteral(
        "CREATE VIEW [Sales running total] as SELECT month, amount, SUM(amount) OVER (ORDER BY month) RunningTotal FROM SalesInfo;"));
    // Each row averages itself with the rows before and after it. Month 2 of the inserted year
    // gives (100 + 120 + 120) / 3 = 113.33, and the first and last rows average only two values.
    FDConnection->ExecSQL(QStringLiteral(
        "CREATE VIEW [Sales_moving_average] as SELECT month, amount, AVG(amount) OVER (ORDER BY month ROWS BETWEEN 1 PRECEDING "
        "AND 1 FOLLOWING ) SalesMovingAverage FROM SalesInfo;"));
}

void TdmVAMO::DataModuleCreate(TObject* Sender)
{
    Q_UNUSED(Sender)
    FDConnection->Open();
    // Owned by the module, so it is freed with it; Query() exposes it.
    FQuery = new TFDQuery(this);
    FQuery->SetConnection(FDConnection);
    FQuery->Open(QStringLiteral("Select * from SalesInfo"));
    for (int m = 1; m <= 12; ++m) {
        FQuery->Append();
        FQuery->Fields()->Fields(0)->SetAsInteger(2019);
        FQuery->Fields()->Fields(1)->SetAsInteger(m);
        FQuery->Fields()->Fields(2)->SetAsFloat(m * 125);
        FQuery->Post();
    }
    // The copy is taken between the two append loops, so the memory table gets the inserted year
    // and the year appended above (24 rows) but not the year appended below. coStructure builds
    // its columns from the query, and coRestart starts from the first row.
    FDMemTable->CopyDataSet(FQuery, TFDDataSet::TFDCopyOptions(TFDDataSet::coStructure | TFDDataSet::coRestart
                                                                      | TFDDataSet::coAppend));
    for (int m = 1; m <= 12; ++m) {
        FQuery->Append();
        FQuery->Fields()->Fields(0)->SetAsInteger(2020);
        FQuery->Fields()->Fields(1)->SetAsInteger(m);
        FQuery->Fields()->Fields(2)->SetAsFloat(m * 150);
        FQuery->Post();
    }
    // Opening the client data set fires ClientDataSetSalesInfoAfterOpen, which supplies its rows.
    ClientDataSetSalesInfo->CreateDataSet();
}

void TdmVAMO::DataModuleDestroy(TObject* Sender)
{
    Q_UNUSED(Sender)
    FDMemTable->DisableControls();
    FDMemTable->Close();
    FDConnection->Close();
}
