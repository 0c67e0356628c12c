#pragma once
// The database metadata model: the tables and views of one connection with their columns,
// indexes and index columns, collected through the connection's metadata queries.

#include "platform/rtl/classes.h"

#include <QList>
#include <QPointer>

class TFDConnection;
class TFDQuery;
class TFDMetaInfoQuery;

class TZKDBMetaObject : public TObject {
    Q_OBJECT
public:
    TZKDBMetaObject(const QString& ASchema, const QString& ACatalog) : FSchema(ASchema), FCatalog(ACatalog) {}
    QString Schema() const { return FSchema; }
    QString CataLog() const { return FCatalog; }

protected:
    QString FSchema;
    QString FCatalog;
};

class TZKDBMetaTableItem : public TZKDBMetaObject {
    Q_OBJECT
public:
    TZKDBMetaTableItem(const QString& ATableName, const QString& ASchema, const QString& ACatalog)
        : TZKDBMetaObject(ASchema, ACatalog), FTableName(ATableName)
    {
    }
    QString TableName() const { return FTableName; }

protected:
    QString FTableName;
};

class TZKDBTableColumn;
class TZKDBTableIndex;

// One table or view.
class TZKDBTableMetaInfo : public TZKDBMetaTableItem {
    Q_OBJECT
public:
    TZKDBTableMetaInfo(const QString& ATableName, const QString& ASchema, const QString& ACatalog);
    ~TZKDBTableMetaInfo() override;

    QString TableDDL() const { return FTableDDL; }
    void SetTableDDL(const QString& A) { FTableDDL = A; }
    // Both lists own their elements, in the order the metadata queries returned them.
    QList<TZKDBTableColumn*>& TableColumns() { return FTableColumns; }
    const QList<TZKDBTableColumn*>& TableColumns() const { return FTableColumns; }
    QList<TZKDBTableIndex*>& Indexes() { return FIndexes; }
    const QList<TZKDBTableIndex*>& Indexes() const { return FIndexes; }
    // "Synonym", "Table", "View", "Temp" or "Local".
    QString TableType() const { return FTableType; }
    void SetTableType(const QString& A) { FTableType = A; }

    // "select a, b, c from T". A name that is not a plain identifier is quoted, and a table of
    // an attached database is named with its database ("aux.T").
    QString GenerateSelectStatement() const;
    QString TableDisplayHtml() const;
    // The name the browser shows: the table name, after its database's name when that is not
    // the main one.
    QString DisplayName() const;

private:
    QString FTableDDL;
    QList<TZKDBTableColumn*> FTableColumns;
    QList<TZKDBTableIndex*> FIndexes;
    QString FTableType;
};

class TZKDBTableColumn : public TZKDBMetaTableItem {
    Q_OBJECT
public:
    TZKDBTableColumn(const TZKDBMetaTableItem* ATable, const QString& AColumnName);
    TZKDBTableColumn(const QString& ATableName, const QString& AColumnName, const QString& ASchema, const QString& ACatalog);

    QString ColumnName() const { return FColumnName; }
    int ColumnPosition() const { return FColumnPosition; }
    void SetColumnPosition(int A) { FColumnPosition = A; }
    QString ColumnDataType() const { return FColumnDataType; }
    void SetColumnDataType(const QString& A) { FColumnDataType = A; }
    QString ColumnTypeName() const { return FColumnTypeName; }
    void SetColumnTypeName(const QString& A) { FColumnTypeName = A; }
    int ColumnPrecision() const { return FColumnPrecision; }
    void SetColumnPrecision(int A) { FColumnPrecision = A; }
    int ColumnScale() const { return FColumnScale; }
    void SetColumnScale(int A) { FColumnScale = A; }
    int ColumnLength() const { return FColumnLength; }
    void SetColumnLength(int A) { FColumnLength = A; }

    // "(1) <FONT color="#000080">name </FONT> <FONT color="#FF0000">INT</FONT> "; the names are
    // escaped for the tree's markup.
    QString ColumnDisplayHtml() const;

private:
    QString FColumnName;
    int FColumnPosition = 0;
    QString FColumnDataType;
    QString FColumnTypeName;
    int FColumnPrecision = 0;
    int FColumnScale = 0;
    int FColumnLength = 0;
};

class TZKDBIndexColumn;

class TZKDBTableIndex : public TObject {
    Q_OBJECT
public:
    TZKDBTableIndex(const QString& AIndexName, const QString& ATableName) : FIndexName(AIndexName), FTableName(ATableName) {}
    ~TZKDBTableIndex() override;

    QString IndexName() const { return FIndexName; }
    QString TableName() const { return FTableName; }
    QList<TZKDBIndexColumn*>& IndexColumns() { return FIndexColumns; }
    const QList<TZKDBIndexColumn*>& IndexColumns() const { return FIndexColumns; }
    QString IndexType() const { return FIndexType; }
    void SetIndexType(const QString& A) { FIndexType = A; }
    QString ConstraintName() const { return FConstraintName; }
    void SetConstraintName(const QString& A) { FConstraintName = A; }

private:
    QString FIndexName;
    QString FTableName;
    QList<TZKDBIndexColumn*> FIndexColumns;
    QString FIndexType;
    QString FConstraintName;
};

class TZKDBIndexColumn : public TObject {
    Q_OBJECT
public:
    TZKDBIndexColumn(const QString& AIndexName, const QString& AColumnName, const QString& ASortOrder, int AColumnPosition,
                     const QString& AFilter)
        : IndexName(AIndexName), ColumnName(AColumnName), ColumnPosition(AColumnPosition), SortOrder(ASortOrder), Filter(AFilter)
    {
    }
    QString IndexName;
    QString ColumnName;
    int ColumnPosition = 0;
    QString SortOrder;
    QString Filter;
};

// Collects the metadata of one connection.
class TZKDBMetaInfoSession : public TObject {
    Q_OBJECT
public:
    // Nothing is read yet; AComponent owns the table-list query.
    TZKDBMetaInfoSession(TFDConnection* AFDConnection, TComponent* AComponent);
    ~TZKDBMetaInfoSession() override;

    // Collects everything again; the objects of the previous collection are freed. Raises when
    // the table list cannot be read, and when the connection is gone or closed (the host's
    // connection is never opened by the inspector); the lists then hold what was read.
    void MetaInfoCollect();

    const QList<TZKDBTableMetaInfo*>& Tables() const { return FTables; }
    const QList<TZKDBTableMetaInfo*>& Views() const { return FViews; }
    TFDConnection* Connection() const;
    TFDMetaInfoQuery* TablesQuery() const;

private:
    void FreeLists();
    void CollectColumns(TZKDBTableMetaInfo* ATable);
    void CollectIndexes(TZKDBTableMetaInfo* ATable);
    void CollectIndexColumns(TZKDBTableMetaInfo* ATable, TZKDBTableIndex* AIndex);
    TFDConnection* LiveConnection() const;

    QList<TZKDBTableMetaInfo*> FTables;
    QList<TZKDBTableMetaInfo*> FViews;
    TFDQuery* FQuery = nullptr;
    QPointer<TFDConnection> FConn;
    QPointer<TComponent> FOwner;
    QPointer<TFDMetaInfoQuery> FMITables;
};
