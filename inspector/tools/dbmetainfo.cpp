/*
 * Reads a database's table metadata into owned objects: tables and views, each with its columns
 * and indexes, each index with its columns. MetaInfoCollect drives it: it frees the previous
 * lists, checks the connection, walks the table list query and calls CollectColumns and
 * CollectIndexes for each row, the latter calling CollectIndexColumns per index; only rows of the
 * table and view types are kept. Every read goes through LiveConnection, which throws unless the
 * connection exists, is open and is idle. Tables own their columns and indexes, indexes own their
 * columns, and the session owns both lists. Table items also give a SELECT statement and HTML and
 * plain display names.
 */
#include "inspector/tools/dbmetainfo.h"

#include "platform/data/sqlclient.h"

#include <memory>

REGISTER_CLASS(TZKDBMetaObject, "FMX.ZK.DBMetaInfo");
REGISTER_CLASS(TZKDBMetaTableItem, "FMX.ZK.DBMetaInfo");
REGISTER_CLASS(TZKDBTableMetaInfo, "FMX.ZK.DBMetaInfo");
REGISTER_CLASS(TZKDBTableColumn, "FMX.ZK.DBMetaInfo");
REGISTER_CLASS(TZKDBTableIndex, "FMX.ZK.DBMetaInfo");
REGISTER_CLASS(TZKDBIndexColumn, "FMX.ZK.DBMetaInfo");
REGISTER_CLASS(TZKDBMetaInfoSession, "FMX.ZK.DBMetaInfo");

namespace {

// An empty catalog and "main" in any case count as the main one, whose names are written without a
// catalog prefix.
bool IsMainCatalog(const QString& ACatalog)
{
    return ACatalog.isEmpty() || ACatalog.compare(QStringLiteral("main"), Qt::CaseInsensitive) == 0;
}

// Deleter for std::unique_ptr that frees through Free rather than delete; null is skipped.
struct TFreeObject {
    void operator()(TObject* AObject) const
    {
        if (AObject)
            AObject->Free();
    }
};
using TMetaQueryPtr = std::unique_ptr<TFDMetaInfoQuery, TFreeObject>;

}  // namespace

// ---------------------------------------------------------------- table

TZKDBTableMetaInfo::TZKDBTableMetaInfo(const QString& ATableName, const QString& ASchema, const QString& ACatalog)
    : TZKDBMetaTableItem(ATableName, ASchema, ACatalog)
{
}

// Columns and indexes are owned by the table and deleted with it.
TZKDBTableMetaInfo::~TZKDBTableMetaInfo()
{
    qDeleteAll(FIndexes);
    FIndexes.clear();
    qDeleteAll(FTableColumns);
    FTableColumns.clear();
}

// Each name goes through SQLiteIdentifier; e.g. columns a and b of table t in catalog aux give
// "select a, b from aux.t" with the names quoted.
QString TZKDBTableMetaInfo::GenerateSelectStatement() const
{
    QStringList names;
    for (const TZKDBTableColumn* c : FTableColumns)
        names << SQLiteIdentifier(c->ColumnName());
    QString table = SQLiteIdentifier(FTableName);
    if (!IsMainCatalog(FCatalog))
        table = SQLiteIdentifier(FCatalog) + u'.' + table;
    QString sql = QStringLiteral("select ") + names.join(QStringLiteral(", "));
    // The space before "from" is added only when there is a column list.
    if (!names.isEmpty())
        sql += u' ';
    return sql + QStringLiteral("from ") + table;
}

QString TZKDBTableMetaInfo::TableDisplayHtml() const
{
    // The escaped table name, then its column count in bold.
    return QStringLiteral("<FONT  size=\"14\" color=\"#003399\">") + FTableName.toHtmlEscaped() + QStringLiteral("</FONT>   <B>")
           + QString::number(FTableColumns.size()) + QStringLiteral("</B>");
}

QString TZKDBTableMetaInfo::DisplayName() const
{
    // Example: "orders" in catalog "aux" gives "aux.orders"; in the main catalog just "orders".
    return IsMainCatalog(FCatalog) ? FTableName : FCatalog + u'.' + FTableName;
}

// ---------------------------------------------------------------- columns and indexes

TZKDBTableColumn::TZKDBTableColumn(const TZKDBMetaTableItem* ATable, const QString& AColumnName)
    : TZKDBMetaTableItem(ATable ? ATable->TableName() : QString(), ATable ? ATable->Schema() : QString(),
                         ATable ? ATable->CataLog() : QString()),
      FColumnName(AColumnName)
{
}

TZKDBTableColumn::TZKDBTableColumn(const QString& ATableName, const QString& AColumnName, const QString& ASchema,
                                   const QString& ACatalog)
    : TZKDBMetaTableItem(ATableName, ASchema, ACatalog), FColumnName(AColumnName)
{
}

QString TZKDBTableColumn::ColumnDisplayHtml() const
{
    // Example: position 3, column Name of type TEXT gives "(3) Name TEXT" with the name and type
    // in their own colours.
    return u'(' + QString::number(FColumnPosition) + QStringLiteral(") <FONT color=\"#000080\">") + FColumnName.toHtmlEscaped()
           + QStringLiteral(" </FONT> <FONT color=\"#FF0000\">") + FColumnTypeName.toHtmlEscaped() + QStringLiteral("</FONT> ");
}

TZKDBTableIndex::~TZKDBTableIndex()
{
    qDeleteAll(FIndexColumns);
    FIndexColumns.clear();
}

// ---------------------------------------------------------------- session

TZKDBMetaInfoSession::TZKDBMetaInfoSession(TFDConnection* AFDConnection, TComponent* AComponent)
    : FConn(AFDConnection), FOwner(AComponent)
{
    // FQuery has no owner, so the destructor frees it; its commands run in asynchronous mode.
    FQuery = new TFDQuery(nullptr);
    FQuery->SetConnection(AFDConnection);
    FQuery->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
    // The table list query is owned by AComponent; FMITables is a QPointer, so the destructor
    // frees it only if the owner has not already.
    auto* tables = new TFDMetaInfoQuery(AComponent);
    tables->SetConnection(AFDConnection);
    tables->SetMetaInfoKind(TFDMetaInfoQuery::mkTables);
    FMITables = tables;
}

TZKDBMetaInfoSession::~TZKDBMetaInfoSession()
{
    FreeLists();
    if (FMITables)
        FMITables->Free();
    FQuery->Free();
}

TFDConnection* TZKDBMetaInfoSession::Connection() const
{
    return FConn.data();
}

TFDMetaInfoQuery* TZKDBMetaInfoSession::TablesQuery() const
{
    return FMITables.data();
}

void TZKDBMetaInfoSession::FreeLists()
{
    // The lists are emptied before their items are deleted, so nothing reading them during
    // deletion sees freed items.
    const QList<TZKDBTableMetaInfo*> tables = FTables;
    const QList<TZKDBTableMetaInfo*> views = FViews;
    FTables.clear();
    FViews.clear();
    qDeleteAll(tables);
    qDeleteAll(views);
}

// Throws with a message for each case, so callers stop before any query runs.
TFDConnection* TZKDBMetaInfoSession::LiveConnection() const
{
    TFDConnection* conn = FConn.data();
    if (!conn || conn->IsDestroying())
        throw EFDException(QStringLiteral("The connection is no longer available"));
    // The host's connection is the host's to open; the inspector only reads an open one.
    if (!conn->Connected())
        throw EFDException(QStringLiteral("The connection is not open"));
    // A statement stepping on another thread holds the connection: reading now would freeze the
    // user interface until it ends.
    if (conn->CommandsRunning())
        throw EFDException(QStringLiteral("A statement is running on the connection; stop it or wait for its end"));
    return conn;
}

void TZKDBMetaInfoSession::MetaInfoCollect()
{
    FreeLists();
    // Called for its checks only; the returned connection is not needed here.
    LiveConnection();
    if (!FMITables)
        throw EFDException(QStringLiteral("The table list query is no longer available"));
    TFDMetaInfoQuery* mi = FMITables.data();
    // Closing first makes Open re-run the query instead of keeping old rows.
    if (mi->Active())
        mi->Close();
    mi->Open();
    mi->First();
    while (!mi->Eof()) {
        auto* table = new TZKDBTableMetaInfo(mi->FieldByName(QStringLiteral("TABLE_NAME"))->AsString(),
                                             mi->FieldByName(QStringLiteral("SCHEMA_NAME"))->AsString(),
                                             mi->FieldByName(QStringLiteral("CATALOG_NAME"))->AsString());
        // A table whose columns or indexes could not be read all the way is still kept, with what
        // was read.
        try {
            CollectColumns(table);
        } catch (const std::exception&) {
            // The table keeps the columns read so far.
        }
        try {
            CollectIndexes(table);
        } catch (const std::exception&) {
            // The table keeps the indexes read so far.
        }
        int type = -1;
        // A failure reading the type deletes the table and passes the error on; tables already
        // gathered stay in the lists.
        try {
            type = mi->FieldByName(QStringLiteral("TABLE_TYPE"))->AsInteger();
        } catch (...) {
            delete table;
            throw;
        }
        // Type 1 goes to FTables and 2 to FViews; setting table to null hands it to the list so
        // the delete below does nothing for them.
        switch (type) {
        case 0:
            table->SetTableType(QStringLiteral("Synonym"));
            break;
        case 1:
            table->SetTableType(QStringLiteral("Table"));
            FTables.append(table);
            table = nullptr;
            break;
        case 2:
            table->SetTableType(QStringLiteral("View"));
            FViews.append(table);
            table = nullptr;
            break;
        case 3:
            table->SetTableType(QStringLiteral("Temp"));
            break;
        case 4:
            table->SetTableType(QStringLiteral("Local"));
            break;
        default:
            break;
        }
        delete table;  // only tables and views are kept
        mi->Next();
    }
}

void TZKDBMetaInfoSession::CollectColumns(TZKDBTableMetaInfo* ATable)
{
    // Each query is freed once read: a page reloaded many times does not gather them.
    TMetaQueryPtr q(new TFDMetaInfoQuery(FOwner.data()));
    // Each query checks the connection again, so one closed midway throws and the table keeps the
    // columns read so far.
    q->SetConnection(LiveConnection());
    q->SetMetaInfoKind(TFDMetaInfoQuery::mkTableFields);
    q->SetSchemaName(ATable->Schema());
    q->SetCatalogName(ATable->CataLog());
    q->SetObjectName(ATable->TableName());
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        // The column is appended before its attributes are read, so a failing field read leaves it
        // in the table with only its name.
        auto* c = new TZKDBTableColumn(ATable, q->FieldByName(QStringLiteral("COLUMN_NAME"))->AsString());
        ATable->TableColumns().append(c);
        c->SetColumnTypeName(q->FieldByName(QStringLiteral("COLUMN_TYPENAME"))->AsString());
        // FieldTypeName turns the numeric data type into its name.
        c->SetColumnDataType(FieldTypeName(q->FieldByName(QStringLiteral("COLUMN_DATATYPE"))->AsInteger()));
        c->SetColumnPosition(q->FieldByName(QStringLiteral("COLUMN_POSITION"))->AsInteger());
        c->SetColumnPrecision(q->FieldByName(QStringLiteral("COLUMN_PRECISION"))->AsInteger());
        c->SetColumnScale(q->FieldByName(QStringLiteral("COLUMN_SCALE"))->AsInteger());
        c->SetColumnLength(q->FieldByName(QStringLiteral("COLUMN_LENGTH"))->AsInteger());
    }
}

void TZKDBMetaInfoSession::CollectIndexes(TZKDBTableMetaInfo* ATable)
{
    TMetaQueryPtr q(new TFDMetaInfoQuery(FOwner.data()));
    q->SetConnection(LiveConnection());
    q->SetMetaInfoKind(TFDMetaInfoQuery::mkIndexes);
    q->SetSchemaName(ATable->Schema());
    q->SetCatalogName(ATable->CataLog());
    q->SetObjectName(ATable->TableName());
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        // Appended before its details are read, so an index whose reading fails stays with what
        // was read.
        auto* index = new TZKDBTableIndex(q->FieldByName(QStringLiteral("INDEX_NAME"))->AsString(), ATable->TableName());
        ATable->Indexes().append(index);
        index->SetConstraintName(q->FieldByName(QStringLiteral("CONSTRAINT_NAME"))->AsString());
        index->SetIndexType(q->FieldByName(QStringLiteral("INDEX_TYPE"))->AsString());
        // An index whose columns cannot be read keeps those read so far, and the loop goes on.
        try {
            CollectIndexColumns(ATable, index);
        } catch (const std::exception&) {
            // The next index follows.
        }
    }
}

void TZKDBMetaInfoSession::CollectIndexColumns(TZKDBTableMetaInfo* ATable, TZKDBTableIndex* AIndex)
{
    TMetaQueryPtr q(new TFDMetaInfoQuery(FOwner.data()));
    q->SetConnection(LiveConnection());
    q->SetMetaInfoKind(TFDMetaInfoQuery::mkIndexFields);
    q->SetSchemaName(ATable->Schema());
    q->SetCatalogName(ATable->CataLog());
    // The index is named by the object name, and its table by the base object name.
    q->SetBaseObjectName(ATable->TableName());
    q->SetObjectName(AIndex->IndexName());
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        AIndex->IndexColumns().append(new TZKDBIndexColumn(AIndex->IndexName(), q->FieldByName(QStringLiteral("COLUMN_NAME"))->AsString(),
                                                           q->FieldByName(QStringLiteral("SORT_ORDER"))->AsString(),
                                                           q->FieldByName(QStringLiteral("COLUMN_POSITION"))->AsInteger(),
                                                           q->FieldByName(QStringLiteral("FILTER"))->AsString()));
}
