#pragma once
// The sample's data module: an in-memory SQLite database with the SQL function XmY and two
// views, a query over it, and the memory table and client data set it fills.

#include "platform/data/dbclient.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/forms.h"

class TdmVAMO : public TDataModule {
    Q_OBJECT
public:
    explicit TdmVAMO(TComponent* AOwner);
    ~TdmVAMO() override;

    TFDMemTable* FDMemTable;
    TIntegerField* FDMemTableYear;
    TIntegerField* FDMemTableMonth;
    TBCDField* FDMemTableAmount;
    TFDConnection* FDConnection;
    TFDQuery* FDQuerySales;
    TIntegerField* FDQuerySalesyear;
    TIntegerField* FDQuerySalesmonth;
    TFDSQLiteFunction* FDSQLiteFunctionXmY;
    TFDPhysSQLiteDriverLink* FDPhysSQLiteDriverLink1;
    TClientDataSet* ClientDataSetSalesInfo;
    TIntegerField* ClientDataSetSalesInfoYear;
    TIntegerField* ClientDataSetSalesInfoMonth;
    TBCDField* ClientDataSetSalesInfoAmount;
    TFDQuery* FDQuerySalesIndexed;
    TIntegerField* IntegerField1;
    TIntegerField* IntegerField2;

    Q_INVOKABLE void DataModuleCreate(TObject* Sender);
    Q_INVOKABLE void DataModuleDestroy(TObject* Sender);
    Q_INVOKABLE void FDConnectionAfterConnect(TObject* Sender);
    Q_INVOKABLE void FDSQLiteFunctionXmYCalculate(TFDSQLiteFunction* AFunc, TSQLiteInputs* AInputs,
                                                  TSQLiteOutput* AOutput, TObject* AUserData);
    Q_INVOKABLE void ClientDataSetSalesInfoAfterOpen(TDataSet* DataSet);

    // The query made in DataModuleCreate.
    TFDQuery* Query() const { return FQuery; }

private:
    TFDQuery* FQuery = nullptr;
};

// The application's data module (set while it is being created, like the form references).
extern TdmVAMO* dmVAMO;
