#pragma once
// The SQLite access layer: connection, driver link, user functions, the common base of its data
// sets (options, index and aggregate definitions, copying), queries (also asynchronous), memory
// tables and metadata queries.

#include "platform/data/db.h"

#include <QStringList>

#include <atomic>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

class TFDConnection;
class TFDDataSet;
class TFDQuery;
class TFDSQLiteFunction;
struct TFDAsyncCommand;

DECLARE_EXCEPTION(EFDException, EDatabaseError)

// An error reported by the database engine; the message is SQLite's own text.
class EFDDBEngineException : public EFDException {
public:
    EFDDBEngineException(const QString& AMessage, int AErrorCode = 0)
        : EFDException(AMessage), FErrorCode(AErrorCode)
    {
    }
    QString ClassName() const override { return QStringLiteral("EFDDBEngineException"); }
    // SQLite's result code (SQLITE_ERROR, SQLITE_INTERRUPT, ...).
    int ErrorCode() const { return FErrorCode; }
    // The statement was interrupted (SQLITE_INTERRUPT): stopped, not failed.
    bool Interrupted() const { return (FErrorCode & 0xff) == 9; }

private:
    int FErrorCode;
};

// What one statement of a text would do, as SQLite judges it once prepared; nothing is run.
struct TSQLStatementVerdict {
    QString Text;             // the statement as written
    bool ChangesData = true;  // writes, changes the schema or the connection's state, or could not be judged
    QString Kind;             // "INSERT", "DROP TABLE", "PRAGMA foreign_keys", ...; empty for a read
    QStringList Tables;       // the tables it writes, where SQLite names them
    QString Error;            // why it could not be prepared (it is then taken as changing data)
};

// Handler signature: (TObject* ASender, TObject* AInitiator, Exception* AException). The
// exception stays the caller's.
DECLARE_EVENT_TYPE(TFDErrorEvent)
// Handler signature: (TFDSQLiteFunction* AFunc, TSQLiteInputs* AInputs, TSQLiteOutput* AOutput, TObject* AUserData)
DECLARE_EVENT_TYPE(TFDSQLiteFunctionCalculateEvent)

// ---------------------------------------------------------------- connection

class TFDConnection : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TStrings* Params READ Params)
    Q_PROPERTY(QString DriverName READ DriverName WRITE SetDriverName STORED false)
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected)
    Q_PROPERTY(bool LoginPrompt READ LoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(TNotifyEvent BeforeConnect READ BeforeConnect WRITE SetBeforeConnect)
    Q_PROPERTY(TNotifyEvent AfterConnect READ AfterConnect WRITE SetAfterConnect)
    Q_PROPERTY(TNotifyEvent BeforeDisconnect READ BeforeDisconnect WRITE SetBeforeDisconnect)
    Q_PROPERTY(TNotifyEvent AfterDisconnect READ AfterDisconnect WRITE SetAfterDisconnect)
public:
    explicit TFDConnection(TComponent* AOwner);
    ~TFDConnection() override;

    // "Database=..." (a file path, or ":memory:") and "DriverID=SQLite".
    TStrings* Params() const { return FParams; }
    QString DriverName() const { return FParams->Values(QStringLiteral("DriverID")); }
    void SetDriverName(const QString& A) { FParams->SetValues(QStringLiteral("DriverID"), A); }
    bool Connected() const { return FHandle != nullptr; }
    void SetConnected(bool AValue);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool A) { FLoginPrompt = A; }

    TNotifyEvent BeforeConnect() const { return FBeforeConnect; }
    void SetBeforeConnect(const TNotifyEvent& A) { FBeforeConnect = A; }
    TNotifyEvent AfterConnect() const { return FAfterConnect; }
    void SetAfterConnect(const TNotifyEvent& A) { FAfterConnect = A; }
    TNotifyEvent BeforeDisconnect() const { return FBeforeDisconnect; }
    void SetBeforeDisconnect(const TNotifyEvent& A) { FBeforeDisconnect = A; }
    TNotifyEvent AfterDisconnect() const { return FAfterDisconnect; }
    void SetAfterDisconnect(const TNotifyEvent& A) { FAfterDisconnect = A; }

    // Runs SQL text as given (every statement of it, in order), binding the values to its
    // parameters (?, ?NNN, :name in order of appearance). Returns the rows changed.
    qint64 ExecSQL(const QString& ASQL, const QVariantList& AParams = {});
    // The first column of the first row of a query, or null.
    QVariant ExecSQLScalar(const QString& ASQL, const QVariantList& AParams = {});

    // Prepares every statement of a text in turn, runs none, and says for each whether it would
    // change the database or the connection (SQLite's read-only verdict, widened to the
    // statements that change the connection: ATTACH, DETACH, transactions, savepoints, pragma
    // settings). A statement that cannot be prepared is taken as changing data when one before it
    // does (it may depend on it); otherwise it would fail as it does here. Raises while
    // disconnected.
    QList<TSQLStatementVerdict> JudgeSQL(const QString& ASQL) const;
    static bool ChangesData(const QList<TSQLStatementVerdict>& AVerdicts);

    // The open database; nullptr while disconnected.
    sqlite3* Handle() const { return FHandle; }
    // The data sets that use this connection.
    QList<TFDDataSet*> DataSets() const;
    // True while an asynchronous statement steps on another thread: the connection is held
    // by it, and a statement run on this thread now waits for it.
    bool CommandsRunning() const;

    void Loaded() override;

    // Raises EFDDBEngineException with SQLite's message for a failed result code.
    void Check(int AResult) const;

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    friend class TFDDataSet;
    friend class TFDQuery;
    friend class TFDMetaInfoQuery;
    friend class TFDSQLiteFunction;
    void DoConnect();
    void DoDisconnect();
    void RegisterFunctions();
    void AttachDataSet(TFDDataSet* ADataSet);
    void DetachDataSet(TFDDataSet* ADataSet);
    void AddRunning(const std::shared_ptr<TFDAsyncCommand>& ACommand);
    void CancelRunning();

    TStrings* FParams;
    bool FLoginPrompt = true;
    bool FStreamedConnected = false;
    sqlite3* FHandle = nullptr;
    QList<QPointer<TFDDataSet>> FDataSets;
    QList<std::weak_ptr<TFDAsyncCommand>> FRunning;
    TNotifyEvent FBeforeConnect, FAfterConnect, FBeforeDisconnect, FAfterDisconnect;
};

// Binds values to the parameters of a prepared statement; raises on a value it cannot bind.
void BindSQLiteValues(sqlite3_stmt* AStmt, const QVariantList& AValues);
// The value of a result column as a variant (qint64, double, QString, QByteArray or null).
QVariant SQLiteColumnValue(sqlite3_stmt* AStmt, int AColumn);
// The field type for a declared column type ("INT", "NUMERIC(10,2)", "VARCHAR(20)"), with its
// size, precision and scale where the declaration gives them.
struct TSQLiteTypeInfo {
    TFieldType DataType = TFieldTypes::ftUnknown;
    int Precision = 0;
    int Scale = 0;
    int Length = 0;
};
TSQLiteTypeInfo SQLiteDeclaredType(const QString& ADeclType);
// An identifier as SQL text: as it is when it is a plain name that is not a keyword, else in
// double quotes (inner quotes doubled).
QString SQLiteIdentifier(const QString& AName);

// ---------------------------------------------------------------- driver link and functions

class TFDPhysSQLiteDriverLink : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString DriverID READ DriverID WRITE SetDriverID)
    Q_PROPERTY(QString VendorLib READ VendorLib WRITE SetVendorLib)
public:
    explicit TFDPhysSQLiteDriverLink(TComponent* AOwner) : TComponent(AOwner) {}
    QString DriverID() const { return FDriverID; }
    void SetDriverID(const QString& A) { FDriverID = A; }
    QString VendorLib() const { return FVendorLib; }
    void SetVendorLib(const QString& A) { FVendorLib = A; }

private:
    QString FDriverID;
    QString FVendorLib;
};

// The arguments of one call of a user function.
class TSQLiteInput {
public:
    explicit TSQLiteInput(sqlite3_value* AValue) : FValue(AValue) {}
    bool IsNull() const;
    qint64 AsInt64() const;
    int AsInteger() const { return int(AsInt64()); }
    double AsFloat() const;
    QString AsString() const;
    QVariant AsVariant() const;

private:
    sqlite3_value* FValue;
};

class TSQLiteInputs {
public:
    TSQLiteInputs(int ACount, sqlite3_value** AValues);
    int Count() const { return int(FItems.size()); }
    const TSQLiteInput& operator[](int AIndex) const { return FItems.at(AIndex); }
    const TSQLiteInput& Inputs(int AIndex) const { return FItems.at(AIndex); }

private:
    std::vector<TSQLiteInput> FItems;
};

// The result of one call of a user function; null unless set.
class TSQLiteOutput {
public:
    void SetAsInt64(qint64 A) { FValue = A; }
    void SetAsInteger(int A) { FValue = qint64(A); }
    void SetAsFloat(double A) { FValue = A; }
    void SetAsString(const QString& A) { FValue = A; }
    void SetAsVariant(const QVariant& A) { FValue = A; }
    void Clear() { FValue = QVariant(); }
    const QVariant& Value() const { return FValue; }

private:
    QVariant FValue;
};

// A user-defined SQL function, registered on every SQLite connection while it is active. Its
// OnCalculate handler runs on the thread that executes the statement (a worker thread for
// asynchronous queries). An exception from the handler fails the statement with its message.
class TFDSQLiteFunction : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TFDPhysSQLiteDriverLink* DriverLink READ DriverLink WRITE SetDriverLink)
    Q_PROPERTY(QString FunctionName READ FunctionName WRITE SetFunctionName)
    Q_PROPERTY(int ArgumentsCount READ ArgumentsCount WRITE SetArgumentsCount)
    Q_PROPERTY(bool Deterministic READ Deterministic WRITE SetDeterministic)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TFDSQLiteFunctionCalculateEvent OnCalculate READ OnCalculate WRITE SetOnCalculate)
public:
    explicit TFDSQLiteFunction(TComponent* AOwner);
    ~TFDSQLiteFunction() override;

    TFDPhysSQLiteDriverLink* DriverLink() const { return FDriverLink.data(); }
    void SetDriverLink(TFDPhysSQLiteDriverLink* A) { FDriverLink = A; }
    QString FunctionName() const { return FFunctionName; }
    void SetFunctionName(const QString& A);
    int ArgumentsCount() const { return FArgumentsCount; }
    void SetArgumentsCount(int A);
    bool Deterministic() const { return FDeterministic; }
    void SetDeterministic(bool A) { FDeterministic = A; }
    bool Active() const { return FActive; }
    void SetActive(bool AValue);
    TFDSQLiteFunctionCalculateEvent OnCalculate() const { return FOnCalculate; }
    void SetOnCalculate(const TFDSQLiteFunctionCalculateEvent& A) { FOnCalculate = A; }

    void Loaded() override;

    // Registers on / removes from one connection.
    void RegisterOn(sqlite3* ADb);
    void UnregisterFrom(sqlite3* ADb);

    // Every function that is active, in creation order.
    static QList<TFDSQLiteFunction*> ActiveFunctions();

private:
    struct TContext;
    static void Call(sqlite3_context* ACtx, int AArgc, sqlite3_value** AArgv);
    void ReRegister(bool AWasActive);

    QPointer<TFDPhysSQLiteDriverLink> FDriverLink;
    QString FFunctionName;
    int FArgumentsCount = 0;
    bool FDeterministic = true;
    bool FActive = false;
    bool FStreamedActive = false;
    std::shared_ptr<TContext> FContext;
    TFDSQLiteFunctionCalculateEvent FOnCalculate;
};

// ---------------------------------------------------------------- options

class TFDFetchOptions : public TPersistent {
    Q_OBJECT
public:
    enum TFDFetchMode { fmManual, fmOnDemand, fmAll, fmExactRecsMax };
    Q_ENUM(TFDFetchMode)

private:
    Q_PROPERTY(TFDFetchMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(int RowsetSize READ RowsetSize WRITE SetRowsetSize)
    Q_PROPERTY(int RecsMax READ RecsMax WRITE SetRecsMax)

public:
    explicit TFDFetchOptions(TPersistent* AOwner) : FOwner(AOwner) {}
    TFDFetchMode Mode() const { return FMode; }
    void SetMode(TFDFetchMode A) { FMode = A; }
    int RowsetSize() const { return FRowsetSize; }
    void SetRowsetSize(int A) { FRowsetSize = A; }
    int RecsMax() const { return FRecsMax; }
    void SetRecsMax(int A) { FRecsMax = A; }
    TPersistent* GetOwner() const override { return FOwner; }
    QString GetNamePath() const override;
    void Assign(TPersistent* ASource) override;

private:
    TPersistent* FOwner;
    TFDFetchMode FMode = fmOnDemand;
    int FRowsetSize = 50;
    int FRecsMax = -1;
};

class TFDResourceOptions : public TPersistent {
    Q_OBJECT
public:
    enum TFDAsyncMode { amBlocking, amNonBlocking, amCancelDialog, amAsync };
    Q_ENUM(TFDAsyncMode)

private:
    Q_PROPERTY(TFDAsyncMode CmdExecMode READ CmdExecMode WRITE SetCmdExecMode)
    Q_PROPERTY(bool SilentMode READ SilentMode WRITE SetSilentMode)

public:
    explicit TFDResourceOptions(TPersistent* AOwner) : FOwner(AOwner) {}
    TFDAsyncMode CmdExecMode() const { return FCmdExecMode; }
    void SetCmdExecMode(TFDAsyncMode A) { FCmdExecMode = A; }
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool A) { FSilentMode = A; }
    TPersistent* GetOwner() const override { return FOwner; }
    QString GetNamePath() const override;
    void Assign(TPersistent* ASource) override;

private:
    TPersistent* FOwner;
    TFDAsyncMode FCmdExecMode = amBlocking;
    bool FSilentMode = false;
};

class TFDUpdateOptions : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(bool CheckRequired READ CheckRequired WRITE SetCheckRequired)
    Q_PROPERTY(bool AutoCommitUpdates READ AutoCommitUpdates WRITE SetAutoCommitUpdates)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QString UpdateTableName READ UpdateTableName WRITE SetUpdateTableName)
public:
    explicit TFDUpdateOptions(TPersistent* AOwner) : FOwner(AOwner) {}
    bool CheckRequired() const { return FCheckRequired; }
    void SetCheckRequired(bool A) { FCheckRequired = A; }
    bool AutoCommitUpdates() const { return FAutoCommitUpdates; }
    void SetAutoCommitUpdates(bool A) { FAutoCommitUpdates = A; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool A) { FReadOnly = A; }
    // The table appended and edited rows are written to; empty: the table the columns come from.
    QString UpdateTableName() const { return FUpdateTableName; }
    void SetUpdateTableName(const QString& A) { FUpdateTableName = A; }
    TPersistent* GetOwner() const override { return FOwner; }
    QString GetNamePath() const override;
    void Assign(TPersistent* ASource) override;

private:
    TPersistent* FOwner;
    bool FCheckRequired = true;
    bool FAutoCommitUpdates = false;
    bool FReadOnly = false;
    QString FUpdateTableName;
};

// ---------------------------------------------------------------- indexes and aggregates

class TFDIndex : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Fields READ Fields WRITE SetFields)
    Q_PROPERTY(QString CaseInsFields READ CaseInsFields WRITE SetCaseInsFields)
    Q_PROPERTY(QString DescFields READ DescFields WRITE SetDescFields)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
public:
    QString Name() const { return FName; }
    void SetName(const QString& A) { FName = A; Changed(); }
    // Field names separated by ';'.
    QString Fields() const { return FFields; }
    void SetFields(const QString& A) { FFields = A; Changed(); }
    QString CaseInsFields() const { return FCaseInsFields; }
    void SetCaseInsFields(const QString& A) { FCaseInsFields = A; Changed(); }
    QString DescFields() const { return FDescFields; }
    void SetDescFields(const QString& A) { FDescFields = A; Changed(); }
    bool Active() const { return FActive; }
    void SetActive(bool A) { FActive = A; Changed(); }
    bool Selected() const { return FSelected; }
    void SetSelected(bool A) { FSelected = A; Changed(); }
    QString DisplayName() const override { return FName; }

private:
    QString FName, FFields, FCaseInsFields, FDescFields;
    bool FActive = false;
    bool FSelected = false;
};

class TFDIndexes : public TCollection {
    Q_OBJECT
public:
    explicit TFDIndexes(TPersistent* AOwner) : TCollection(&TFDIndex::staticMetaObject, AOwner) {}
    TFDIndex* Items(int AIndex) const { return ItemAs<TFDIndex>(AIndex); }
    TFDIndex* Add() { return AddAs<TFDIndex>(); }
    TFDIndex* FindIndex(const QString& AName) const;
};

// A summary over all records: SUM, AVG, MIN, MAX or COUNT of a field, or COUNT(*).
class TFDAggregate : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
public:
    QString Name() const { return FName; }
    void SetName(const QString& A) { FName = A; }
    QString Expression() const { return FExpression; }
    void SetExpression(const QString& A) { FExpression = A; }
    bool Active() const { return FActive; }
    void SetActive(bool A) { FActive = A; }
    QString DisplayName() const override { return FName; }
    // The current value over the data set's records; null when inactive or with no records.
    // Raises EFDException for an expression it cannot evaluate.
    QVariant Value() const;

private:
    QString FName, FExpression;
    bool FActive = false;
};

class TFDAggregates : public TCollection {
    Q_OBJECT
public:
    explicit TFDAggregates(TPersistent* AOwner) : TCollection(&TFDAggregate::staticMetaObject, AOwner) {}
    TFDAggregate* Items(int AIndex) const { return ItemAs<TFDAggregate>(AIndex); }
    TFDAggregate* Add() { return AddAs<TFDAggregate>(); }
    TFDAggregate* FindAggregate(const QString& AName) const;
};

// ---------------------------------------------------------------- data sets

class TFDDataSet : public TDataSet {
    Q_OBJECT
public:
    enum TFDCopyOption {
        coStructure = 0x0001, coCalcFields = 0x0002, coIndexesReset = 0x0004, coIndexesCopy = 0x0008,
        coConstraintsReset = 0x0010, coConstraintsCopy = 0x0020, coAggregatesReset = 0x0040,
        coAggregatesCopy = 0x0080, coRestart = 0x0100, coAppend = 0x0200, coEdit = 0x0400,
        coDelete = 0x0800, coRefresh = 0x1000
    };
    Q_DECLARE_FLAGS(TFDCopyOptions, TFDCopyOption)
    Q_FLAG(TFDCopyOptions)

private:
    Q_PROPERTY(TFDFetchOptions* FetchOptions READ FetchOptions)
    Q_PROPERTY(TFDResourceOptions* ResourceOptions READ ResourceOptions)
    Q_PROPERTY(TFDUpdateOptions* UpdateOptions READ UpdateOptions)
    Q_PROPERTY(TCollection* Indexes READ IndexesCollection)
    Q_PROPERTY(QString IndexName READ IndexName WRITE SetIndexName)
    Q_PROPERTY(TCollection* Aggregates READ AggregatesCollection)
    Q_PROPERTY(bool AggregatesActive READ AggregatesActive WRITE SetAggregatesActive)

public:
    explicit TFDDataSet(TComponent* AOwner);
    ~TFDDataSet() override;

    TFDFetchOptions* FetchOptions() const { return FFetchOptions; }
    TFDResourceOptions* ResourceOptions() const { return FResourceOptions; }
    TFDUpdateOptions* UpdateOptions() const { return FUpdateOptions; }
    TFDIndexes* Indexes() const { return FIndexes; }
    TCollection* IndexesCollection() const { return FIndexes; }
    QString IndexName() const { return FIndexName; }
    // Selects an index definition by name and orders the records by it; empty for none.
    void SetIndexName(const QString& AName);
    TFDAggregates* Aggregates() const { return FAggregates; }
    TCollection* AggregatesCollection() const { return FAggregates; }
    bool AggregatesActive() const { return FAggregatesActive; }
    void SetAggregatesActive(bool A) { FAggregatesActive = A; }

    // Copies another data set into this one: its structure (coStructure), its records from the
    // first (coRestart), appended (coAppend).
    void CopyDataSet(TDataSet* ASource, TFDCopyOptions AOptions);
    // Opens an empty data set with the persistent fields or the field definitions.
    void CreateDataSet();

    // The connection the data set runs on, if any.
    virtual TFDConnection* ConnectionObject() const { return nullptr; }

protected:
    bool CheckRequired() const override { return FUpdateOptions->CheckRequired(); }
    void SortRecords() override;
    bool InternalOpen() override;  // in-memory: structure from fields or definitions, no records
    TFDIndex* SelectedIndex() const;

    bool FCreatingDataSet = false;

private:
    TFDFetchOptions* FFetchOptions;
    TFDResourceOptions* FResourceOptions;
    TFDUpdateOptions* FUpdateOptions;
    TFDIndexes* FIndexes;
    TFDAggregates* FAggregates;
    QString FIndexName;
    bool FAggregatesActive = false;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFDDataSet::TFDCopyOptions)

// A query on a connection. Open fetches every row; appended, edited and deleted rows are written
// back to the table the columns come from with parameterised statements. With
// ResourceOptions.CmdExecMode = amAsync the statement runs on a worker thread; BeforeOpen and
// BeforeExecute come at the call, AfterOpen, AfterExecute and OnError later on the thread that
// made the call (the user-interface thread).
class TFDQuery : public TFDDataSet {
    Q_OBJECT
    Q_PROPERTY(TFDConnection* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(TStrings* SQL READ SQL)
    Q_PROPERTY(TDataSetNotifyEvent BeforeExecute READ BeforeExecute WRITE SetBeforeExecute)
    Q_PROPERTY(TDataSetNotifyEvent AfterExecute READ AfterExecute WRITE SetAfterExecute)
    Q_PROPERTY(TFDErrorEvent OnError READ OnError WRITE SetOnError)
public:
    explicit TFDQuery(TComponent* AOwner);
    ~TFDQuery() override;

    TFDConnection* Connection() const { return static_cast<TFDConnection*>(FConnection.data()); }
    void SetConnection(TFDConnection* AConnection);
    TFDConnection* ConnectionObject() const override { return Connection(); }
    TStrings* SQL() const { return FSQL; }

    using TDataSet::Open;
    void Open(const QString& ASQL);
    // Runs the SQL without a result set; returns the rows changed (0 while asynchronous).
    void ExecSQL();
    qint64 ExecSQL(const QString& ASQL);
    // Runs the SQL: opens the query when it yields a result set (true), else executes it.
    bool OpenOrExecute();
    qint64 RowsAffected() const { return FRowsAffected; }
    // True while an asynchronous command runs.
    bool Executing() const;
    // Stops a running asynchronous command and waits for it; a result fetched on demand keeps
    // the rows it has and fetches no more.
    void AbortJob();
    // With CmdExecMode amAsync and FetchOptions.Mode fmOnDemand, opening fetches the first
    // RowsetSize rows (AfterOpen follows them) and leaves the statement waiting: FetchMore
    // fetches the next RowsetSize rows on a worker thread and appends them. Other modes fetch
    // every row on open.
    bool CanFetchMore() const override;
    void FetchMore() override;

    // Parameter values bound in order to the SQL's parameters.
    QVariantList& ParamValues() { return FParamValues; }
    // Runs the query again and returns to the same record number where there is one.
    void Refresh() override;

    TDataSetNotifyEvent BeforeExecute() const { return FBeforeExecute; }
    void SetBeforeExecute(const TDataSetNotifyEvent& A) { FBeforeExecute = A; }
    TDataSetNotifyEvent AfterExecute() const { return FAfterExecute; }
    void SetAfterExecute(const TDataSetNotifyEvent& A) { FAfterExecute = A; }
    TFDErrorEvent OnError() const { return FOnError; }
    void SetOnError(const TFDErrorEvent& A) { FOnError = A; }

protected:
    bool InternalOpen() override;
    void InternalClose() override;
    void InternalPost(const TRecordValues& AOld, const TRecordValues& ANew, bool AInserting) override;
    void InternalDelete(const TRecordValues& AOld) override;
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    friend class TFDConnection;
    bool IsAsync() const;
    sqlite3* CheckConnection();
    sqlite3_stmt* Prepare(sqlite3* ADb, const QString& ASQL, QString* ATail = nullptr);
    void DescribeColumns(sqlite3_stmt* AStmt);
    void RaiseError(const Exception& E);  // OnError, then raise a copy
    void ReportError(const Exception& E);  // OnError only
    void StartAsync(sqlite3_stmt* AStmt, bool AOpen, const QString& ATail);
    void RunCommand(const std::shared_ptr<TFDAsyncCommand>& ACommand);
    void FinalizePaused(const std::shared_ptr<TFDAsyncCommand>& ACommand);
    bool IsOnDemand() const;
    void AsyncDone(const std::shared_ptr<TFDAsyncCommand>& ACommand);
    QString UpdateTable() const;
    QList<int> KeyColumns() const;

    QPointer<TComponent> FConnection;  // compared when half destroyed, never cast then
    TStrings* FSQL;
    QVariantList FParamValues;
    qint64 FRowsAffected = 0;
    std::shared_ptr<TFDAsyncCommand> FAsync;
    std::shared_ptr<TFDAsyncCommand> FPaused;  // an open result's statement waiting for FetchMore
    TDataSetNotifyEvent FBeforeExecute, FAfterExecute;
    TFDErrorEvent FOnError;
};

// An in-memory table.
class TFDMemTable : public TFDDataSet {
    Q_OBJECT
public:
    explicit TFDMemTable(TComponent* AOwner);
};

// Metadata of a connection as a result set. Kinds and their columns:
//   mkTables: SCHEMA_NAME, CATALOG_NAME, TABLE_NAME, TABLE_TYPE (0 synonym, 1 table, 2 view,
//     3 temporary table, 4 local table)
//   mkTableFields (ObjectName = table): COLUMN_NAME, COLUMN_TYPENAME, COLUMN_DATATYPE (a
//     TFieldType ordinal), COLUMN_POSITION, COLUMN_PRECISION, COLUMN_SCALE, COLUMN_LENGTH
//   mkIndexes (ObjectName = table): INDEX_NAME, CONSTRAINT_NAME, INDEX_TYPE (0 non-unique,
//     1 unique, 2 primary key); a rowid table's INTEGER PRIMARY KEY is listed as
//     "sqlite_rowid_primary_key"
//   mkIndexFields (BaseObjectName = table, ObjectName = index): COLUMN_NAME, SORT_ORDER ("A" or
//     "D"), COLUMN_POSITION, FILTER
// CatalogName names the database ("main", "temp" or an attached one; empty for all with
// mkTables, "main" otherwise); SQLite has no schemas, so SCHEMA_NAME is empty.
class TFDMetaInfoQuery : public TFDDataSet {
    Q_OBJECT
public:
    enum TFDMetaInfoKind { mkNone, mkTables, mkTableFields, mkIndexes, mkIndexFields, mkPrimaryKey, mkPrimaryKeyFields, mkForeignKeys, mkForeignKeyFields, mkPackages, mkProcs, mkProcArgs, mkGenerators, mkResultSetFields };
    Q_ENUM(TFDMetaInfoKind)

private:
    Q_PROPERTY(TFDConnection* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(TFDMetaInfoKind MetaInfoKind READ MetaInfoKind WRITE SetMetaInfoKind)
    Q_PROPERTY(QString CatalogName READ CatalogName WRITE SetCatalogName)
    Q_PROPERTY(QString SchemaName READ SchemaName WRITE SetSchemaName)
    Q_PROPERTY(QString ObjectName READ ObjectName WRITE SetObjectName)
    Q_PROPERTY(QString BaseObjectName READ BaseObjectName WRITE SetBaseObjectName)

public:
    explicit TFDMetaInfoQuery(TComponent* AOwner);
    ~TFDMetaInfoQuery() override;

    TFDConnection* Connection() const { return static_cast<TFDConnection*>(FConnection.data()); }
    void SetConnection(TFDConnection* AConnection);
    TFDConnection* ConnectionObject() const override { return Connection(); }
    TFDMetaInfoKind MetaInfoKind() const { return FKind; }
    void SetMetaInfoKind(TFDMetaInfoKind A);
    QString CatalogName() const { return FCatalogName; }
    void SetCatalogName(const QString& A) { FCatalogName = A; }
    QString SchemaName() const { return FSchemaName; }
    void SetSchemaName(const QString& A) { FSchemaName = A; }
    QString ObjectName() const { return FObjectName; }
    void SetObjectName(const QString& A) { FObjectName = A; }
    QString BaseObjectName() const { return FBaseObjectName; }
    void SetBaseObjectName(const QString& A) { FBaseObjectName = A; }

protected:
    bool InternalOpen() override;
    void InternalPost(const TRecordValues&, const TRecordValues&, bool) override;
    void InternalDelete(const TRecordValues&) override;
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    QPointer<TComponent> FConnection;  // compared when half destroyed, never cast then
    TFDMetaInfoKind FKind = mkTables;
    QString FCatalogName, FSchemaName, FObjectName, FBaseObjectName;
};
