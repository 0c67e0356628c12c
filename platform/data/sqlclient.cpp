#include "platform/data/sqlclient.h"

#include "platform/ui/controls.h"

#include <sqlite3.h>

#include <QMetaEnum>
#include <QRegularExpression>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <thread>

REGISTER_EVENT_TYPE(TFDErrorEvent);
REGISTER_EVENT_TYPE(TFDSQLiteFunctionCalculateEvent);

REGISTER_CLASS(TFDConnection, "platform.data.sqlclient");
REGISTER_CLASS(TFDPhysSQLiteDriverLink, "platform.data.sqlclient");
REGISTER_CLASS(TFDSQLiteFunction, "platform.data.sqlclient");
REGISTER_CLASS(TFDFetchOptions, "platform.data.sqlclient");
REGISTER_CLASS(TFDUpdateOptions, "platform.data.sqlclient");
REGISTER_CLASS(TFDResourceOptions, "platform.data.sqlclient");
REGISTER_CLASS(TFDIndex, "platform.data.sqlclient");
REGISTER_CLASS(TFDAggregate, "platform.data.sqlclient");
REGISTER_CLASS(TFDIndexes, "platform.data.sqlclient");
REGISTER_CLASS(TFDAggregates, "platform.data.sqlclient");
REGISTER_CLASS(TFDDataSet, "platform.data.sqlclient");
REGISTER_CLASS(TFDQuery, "platform.data.sqlclient");
REGISTER_CLASS(TFDMemTable, "platform.data.sqlclient");
REGISTER_CLASS(TFDMetaInfoQuery, "platform.data.sqlclient");

// One asynchronous statement: prepared on the calling thread, stepped on its own thread.
struct TFDAsyncCommand {
    // Joined by AsyncDone, AbortJob, FinalizePaused, FetchMore or the connection's CancelRunning
    // before the command is reused or dropped; a std::thread that is still joinable must not be
    // destroyed or assigned.
    std::thread Thread;
    // Set to stop the worker: RunAsync exposes it to ProgressHandler through tlsCancel, and it is
    // also checked between statements and when a fetch reaches its limit.
    std::atomic<bool> Cancel{false};
    // The connection's handle taken when the command starts; the command never closes it, and the
    // connection joins the thread before closing.
    sqlite3* Db = nullptr;
    // From StartAsync on the command owns this statement: RunAsync finalizes it when it ends,
    // while a pause at the limit leaves it prepared for FetchMore or FinalizePaused.
    sqlite3_stmt* Stmt = nullptr;
    QString Tail;  // further statements of an execution
    // True for a query returning rows: then only this one statement runs and its rows are
    // collected, and Tail is not run.
    bool Open = false;
    int Limit = 0;       // rows to fetch before pausing; 0: all
    bool More = false;   // paused at the limit: Stmt stays prepared for the next fetch
    bool Fetch = false;  // a fetch of further rows of an open query
    // Filled by the worker thread and read by AsyncDone on the owning thread only after the thread
    // has been joined.
    QList<TRecordValues> Rows;
    // Sum of the rows inserted, updated or deleted by every statement of an execution; it stays 0
    // for a query.
    qint64 Changes = 0;
    // Failure details written by the worker and read after the join; ErrorCode may be an extended
    // SQLite code.
    bool Failed = false;
    QString Error;
    int ErrorCode = 0;
    // Set last by the worker, also when pausing at the limit, so CommandsRunning can tell an idle
    // paused command from one still stepping without joining.
    std::atomic<bool> Done{false};  // the thread has stopped stepping
};

namespace {

// The cancel flag of the command stepping on this thread; read by the progress handler.
thread_local std::atomic<bool>* tlsCancel = nullptr;

// Registered with a period of 1000 virtual machine steps in DoConnect; returning 1 makes SQLite
// abort the running statement with an interrupt. A thread that runs no command leaves tlsCancel
// null, so the host's own statements are never stopped through here.
int ProgressHandler(void*)
{
    return tlsCancel && tlsCancel->load() ? 1 : 0;
}

// Every connected TFDConnection, added in DoConnect and removed in DoDisconnect; function
// components register on and unregister from each of these.
QList<TFDConnection*>& OpenConnections()
{
    static QList<TFDConnection*> list;
    return list;
}

// Every live TFDSQLiteFunction from constructor to destructor, active or not; ActiveFunctions
// filters it for new connections.
QList<TFDSQLiteFunction*>& AllFunctions()
{
    static QList<TFDSQLiteFunction*> list;
    return list;
}

// Doubles each double quote inside the name and wraps it in double quotes, so any text becomes one
// identifier: my"col becomes "my""col".
QString QuoteIdent(const QString& AName)
{
    QString s = AName;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// Only whitespace counts as blank: a text holding just a comment is not blank, and
// PrepareStatement returns nullptr for it instead.
bool IsBlankSQL(const QString& AText)
{
    return AText.trimmed().isEmpty();
}

// Prepares the first statement of a text; *ATail gets the rest. Raises on error; returns
// nullptr for text without a statement (blanks, comments).
sqlite3_stmt* PrepareStatement(sqlite3* ADb, const QString& ASQL, QString* ATail)
{
    // The tail pointer SQLite returns points into this buffer, so it must stay alive until the
    // tail has been copied below.
    const QByteArray utf8 = ASQL.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(ADb, utf8.constData(), int(utf8.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(ADb));
        // On failure stmt is normally null, and finalizing a null statement does nothing in
        // SQLite.
        sqlite3_finalize(stmt);
        throw EFDDBEngineException(msg, rc);
    }
    if (ATail)
        *ATail = tail ? QString::fromUtf8(tail, int(utf8.constData() + utf8.size() - tail)) : QString();
    return stmt;
}

// Expressions and computed columns have no table, and SQLite returns null for them, which gives an
// empty name here.
QString OriginTableOf(sqlite3_stmt* AStmt, int AColumn)
{
    const char* t = sqlite3_column_table_name(AStmt, AColumn);
    return t ? QString::fromUtf8(t) : QString();
}

}  // namespace

// ---------------------------------------------------------------- values

void BindSQLiteValues(sqlite3_stmt* AStmt, const QVariantList& AValues)
{
    // Fewer values than parameters is accepted: the remaining parameters stay unbound and SQLite
    // reads them as NULL. More values raise before anything is bound.
    const int count = sqlite3_bind_parameter_count(AStmt);
    if (AValues.size() > count)
        throw EFDException(QStringLiteral("The statement has %1 parameters, %2 values were given").arg(count).arg(AValues.size()));
    // SQLite numbers parameters from 1, so value i binds to parameter i + 1.
    for (int i = 0; i < AValues.size(); ++i) {
        const QVariant& v = AValues.at(i);
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(AStmt, i + 1);
            break;
        case QMetaType::Bool:
            // SQLite has no boolean storage class, so booleans are stored as the integers 1 and 0.
            rc = sqlite3_bind_int64(AStmt, i + 1, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            // Every integer type is widened to a 64-bit signed integer, SQLite's only integer
            // width.
            rc = sqlite3_bind_int64(AStmt, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(AStmt, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, because b is destroyed at the
            // end of this case.
            rc = sqlite3_bind_blob64(AStmt, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        // Any other type, such as a string, date or UUID, binds as the text of its QVariant string
        // form; a null variant of such a type binds as NULL rather than as empty text.
        default: {
            if (v.isNull()) {
                rc = sqlite3_bind_null(AStmt, i + 1);
                break;
            }
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(AStmt, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw EFDDBEngineException(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    }
}

// A column's value read through sqlite3_column_value: one call that takes the connection's lock,
// where the sqlite3_column_* readers take it once each (type, then value, then size). The value
// is unprotected: the caller holds the connection's lock while it is read (StepAll does, for
// the row), or the connection is not shared between threads.
static QVariant SQLiteValue(sqlite3_value* AValue)
{
    switch (sqlite3_value_type(AValue)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(AValue)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(AValue));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(AValue));
        // The byte count is read after the text pointer so that it measures the UTF-8 form just
        // produced; an embedded zero byte stays in the string.
        return QVariant(QString::fromUtf8(text, sqlite3_value_bytes(AValue)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_value_blob(AValue));
        return QVariant(QByteArray(data, sqlite3_value_bytes(AValue)));
    }
    default:
        // SQLITE_NULL gives an invalid QVariant, which the rest of this code treats as a null
        // field value.
        return QVariant();
    }
}

QVariant SQLiteColumnValue(sqlite3_stmt* AStmt, int AColumn)
{
    // Connections are opened with SQLITE_OPEN_FULLMUTEX, so this is the connection's own lock; for
    // a handle without one it is null and entering it does nothing.
    sqlite3_mutex* mutex = sqlite3_db_mutex(sqlite3_db_handle(AStmt));
    sqlite3_mutex_enter(mutex);
    QVariant value = SQLiteValue(sqlite3_column_value(AStmt, AColumn));
    sqlite3_mutex_leave(mutex);
    return value;
}

// The rows the statement that just completed inserted, updated or deleted, given the connection's
// total before it ran. sqlite3_changes64 alone keeps the count of the last such statement, so a
// CREATE, DROP or SELECT run after an INSERT would report the INSERT's rows again.
static qint64 CompletedChanges(sqlite3* ADb, sqlite3_int64 ATotalBefore)
{
    // Example: after an INSERT of 3 rows the total is 10; a following CREATE TABLE leaves the
    // total at 10, so it counts 0 instead of the 3 that sqlite3_changes64 still reports.
    return sqlite3_total_changes64(ADb) != ATotalBefore ? sqlite3_changes64(ADb) : 0;
}

// Returns the name bare when it can be written so, otherwise quoted: bare means non-empty, not
// starting with a digit, only ASCII letters, digits and underscores, and not an SQL keyword. So
// order_id stays bare while order, 2nd and my col are quoted.
QString SQLiteIdentifier(const QString& AName)
{
    bool plain = !AName.isEmpty() && !AName.at(0).isDigit();
    for (const QChar c : AName)
        plain = plain && c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_');
    if (plain) {
        const QByteArray utf8 = AName.toUtf8();
        plain = sqlite3_keyword_check(utf8.constData(), int(utf8.size())) == 0;
    }
    return plain ? AName : QuoteIdent(AName);
}

// Maps a declared column type to a field type; the rules are tried in order and the first match
// wins. Examples: VARCHAR(40) gives ftWideString with Length 40, DECIMAL(10,2) gives ftBCD with
// precision 10 and scale 2, DECIMAL alone gives ftFloat, and an empty type returns a
// default-constructed TSQLiteTypeInfo.
TSQLiteTypeInfo SQLiteDeclaredType(const QString& ADeclType)
{
    TSQLiteTypeInfo info;
    const QString t = ADeclType.trimmed().toUpper();
    if (t.isEmpty())
        return info;
    // Matches the first parenthesized number or pair of numbers, such as (10) or (10, 2); a1 and
    // a2 stay 0 when there is none.
    static const QRegularExpression args(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const QRegularExpressionMatch m = args.match(t);
    const int a1 = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int a2 = m.hasMatch() && m.lastCapturedIndex() >= 2 ? m.captured(2).toInt() : 0;
    // The base is the text before the parenthesis, so NUMERIC (8,3) becomes NUMERIC; without
    // arguments it is the whole upper-cased text.
    const QString base = t.left(m.hasMatch() ? m.capturedStart() : t.size()).trimmed();
    // INT is tested first, so any name containing INT is an integer type; among them BIGINT, INT8,
    // INT64 and exactly INTEGER give 64-bit integers, and SMALLINT, INT2 and TINYINT give small
    // integers.
    if (base.contains(QStringLiteral("INT"))) {
        if (base.contains(QStringLiteral("BIGINT")) || base.contains(QStringLiteral("INT8")) || base.contains(QStringLiteral("INT64"))
            || base == QStringLiteral("INTEGER"))
            info.DataType = TFieldTypes::ftLargeint;
        else if (base.contains(QStringLiteral("SMALLINT")) || base.contains(QStringLiteral("INT2")) || base.contains(QStringLiteral("TINYINT")))
            info.DataType = TFieldTypes::ftSmallint;
        else
            info.DataType = TFieldTypes::ftInteger;
    } else if (base.contains(QStringLiteral("CHAR")) || base.contains(QStringLiteral("CLOB")) || base.contains(QStringLiteral("TEXT"))
               || base.contains(QStringLiteral("STRING"))) {
        info.DataType = TFieldTypes::ftWideString;
        info.Length = a1;
    } else if (base.contains(QStringLiteral("BLOB")) || base.contains(QStringLiteral("BINARY"))) {
        info.DataType = TFieldTypes::ftBlob;
        info.Length = a1;
    } else if (base.contains(QStringLiteral("REAL")) || base.contains(QStringLiteral("FLOA")) || base.contains(QStringLiteral("DOUB"))) {
        info.DataType = TFieldTypes::ftFloat;
    } else if (base.contains(QStringLiteral("BOOL")) || base == QStringLiteral("BIT")) {
        info.DataType = TFieldTypes::ftBoolean;
    } else if (base.contains(QStringLiteral("DATETIME")) || base.contains(QStringLiteral("TIMESTAMP"))) {
        info.DataType = TFieldTypes::ftDateTime;
    } else if (base == QStringLiteral("DATE")) {
        info.DataType = TFieldTypes::ftDate;
    } else if (base == QStringLiteral("TIME")) {
        info.DataType = TFieldTypes::ftTime;
    } else if (base.contains(QStringLiteral("NUMERIC")) || base.contains(QStringLiteral("DECIMAL")) || base.contains(QStringLiteral("MONEY"))
               || base.contains(QStringLiteral("CURRENCY"))) {
        // A decimal-like type becomes BCD only with a parenthesized precision; NUMERIC or MONEY
        // alone becomes a float.
        if (m.hasMatch()) {
            info.DataType = TFieldTypes::ftBCD;
            info.Precision = a1;
            info.Scale = a2;
        } else {
            info.DataType = TFieldTypes::ftFloat;
        }
    } else if (base.contains(QStringLiteral("GUID"))) {
        info.DataType = TFieldTypes::ftGuid;
    } else {
        info.DataType = TFieldTypes::ftWideString;
        info.Length = a1;
    }
    return info;
}

// ---------------------------------------------------------------- connection

TFDConnection::TFDConnection(TComponent* AOwner) : TComponent(AOwner), FParams(new TStrings(this))
{
    FParams->OnChange = [this] {
        // New parameters take effect on the next connect; like any edit of the settings of an
        // open connection, they close it first.
        if (FHandle && !IsLoading() && !IsDestroying())
            Close();
    };
}

TFDConnection::~TFDConnection()
{
    SetComponentStateFlag(csDestroying, true);
    // The change handler is cleared first so that freeing the parameter list below cannot run the
    // close logic on a connection being destroyed.
    FParams->OnChange = nullptr;
    // DoDisconnect sees the destroying flag and fires no disconnect events.
    if (FHandle)
        DoDisconnect();
    // Each attached data set got a free notification in AttachDataSet; removing it keeps the data
    // sets from notifying a freed connection.
    for (const QPointer<TFDDataSet>& ds : FDataSets)
        if (ds)
            RemoveFreeNotification(ds);
    FParams->Free();
}

// SQLITE_ROW and SQLITE_DONE pass as well as SQLITE_OK, so a step result can be checked directly;
// the message comes from the open handle, or from the code's generic text when there is none.
void TFDConnection::Check(int AResult) const
{
    if (AResult != SQLITE_OK && AResult != SQLITE_DONE && AResult != SQLITE_ROW)
        throw EFDDBEngineException(FHandle ? QString::fromUtf8(sqlite3_errmsg(FHandle)) : QString::fromUtf8(sqlite3_errstr(AResult)),
                                   AResult);
}

void TFDConnection::SetConnected(bool AValue)
{
    // While the component is loading only the wanted state is stored; Loaded connects afterwards,
    // once the parameters have been read.
    if (IsLoading()) {
        FStreamedConnected = AValue;
        return;
    }
    if (AValue == Connected())
        return;
    if (AValue)
        DoConnect();
    else
        DoDisconnect();
}

void TFDConnection::Loaded()
{
    TComponent::Loaded();
    if (FStreamedConnected) {
        FStreamedConnected = false;
        SetConnected(true);
    }
}

void TFDConnection::DoConnect()
{
    CallNotify(FBeforeConnect, this);
    // An empty driver name means SQLite; any other name than SQLite, compared without case, raises
    // before anything is opened.
    const QString driver = DriverName().trimmed();
    if (!driver.isEmpty() && driver.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) != 0)
        throw EFDException(QStringLiteral("Unknown driver '%1'").arg(driver));
    QString database = FParams->Values(QStringLiteral("Database"));
    // Without a Database parameter the connection uses a private in-memory database, which is lost
    // when the connection closes.
    if (database.isEmpty())
        database = QStringLiteral(":memory:");
    // FULLMUTEX gives the handle its own lock, which StepAll, SQLiteColumnValue and JudgeSQL take
    // so that worker threads and this thread can share the connection.
    sqlite3* db = nullptr;
    // A path, never a URI: parameters must not be able to change how the file is opened.
    const int rc = sqlite3_open_v2(database.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // sqlite3_open_v2 may return a handle even when it fails; it is closed so it does not
        // leak, and closing a null handle does nothing.
        sqlite3_close_v2(db);
        throw EFDDBEngineException(msg, rc);
    }
    // Extended codes give errors detail such as a unique constraint failure; code testing the base
    // code masks with 0xff, as RunAsync does for interrupts.
    sqlite3_extended_result_codes(db, 1);
    // Lets a canceled asynchronous command stop inside a long step, checked every 1000 virtual
    // machine instructions.
    sqlite3_progress_handler(db, 1000, &ProgressHandler, nullptr);
    // The handle is stored and the connection listed before functions are registered, since
    // registration works on the handle.
    FHandle = db;
    OpenConnections().append(this);
    RegisterFunctions();
    CallNotify(FAfterConnect, this);
}

void TFDConnection::DoDisconnect()
{
    // While destroying, neither the before nor the after disconnect event fires.
    const bool events = !IsDestroying();
    if (events)
        CallNotify(FBeforeDisconnect, this);
    // Running commands are canceled and joined before the data sets close and the handle is freed,
    // so no worker thread still steps on it.
    CancelRunning();
    // The list is copied so that changes to FDataSets made while a data set closes cannot disturb
    // the loop.
    const QList<QPointer<TFDDataSet>> sets = FDataSets;
    for (const QPointer<TFDDataSet>& ds : sets)
        if (ds && ds->State() != TDataSet::dsInactive) {
            try {
                ds->Close();
            } catch (const std::exception&) {
                // A failing close handler must not keep the database open.
            }
        }
    // FHandle is cleared before closing so nothing reaches the freed handle through this
    // connection; sqlite3_close_v2 defers the real close until any statement still prepared on it
    // is finalized.
    OpenConnections().removeOne(this);
    sqlite3* db = FHandle;
    FHandle = nullptr;
    sqlite3_close_v2(db);
    if (events)
        CallNotify(FAfterDisconnect, this);
}

// Adds each active, fully loaded function to the new handle; functions activated later add
// themselves through OpenConnections.
void TFDConnection::RegisterFunctions()
{
    for (TFDSQLiteFunction* f : TFDSQLiteFunction::ActiveFunctions())
        f->RegisterOn(FHandle);
}

// Each data set is listed once and gets a free notification, so its destruction reaches
// Notification and removes it from the list.
void TFDConnection::AttachDataSet(TFDDataSet* ADataSet)
{
    if (!FDataSets.contains(ADataSet)) {
        FDataSets.append(ADataSet);
        FreeNotification(ADataSet);
    }
}

void TFDConnection::DetachDataSet(TFDDataSet* ADataSet)
{
    // Also drops entries whose data set is already gone, which QPointer has turned null.
    FDataSets.removeAll(ADataSet);
    FDataSets.removeAll(nullptr);
    RemoveFreeNotification(ADataSet);
}

QList<TFDDataSet*> TFDConnection::DataSets() const
{
    QList<TFDDataSet*> list;
    for (const QPointer<TFDDataSet>& ds : FDataSets)
        if (ds)
            list.append(ds.data());
    return list;
}

void TFDConnection::Notification(TComponent* AComponent, TOperation AOperation)
{
    TComponent::Notification(AComponent, AOperation);
    // Walks backward so that removing an entry does not skip the next one; dead pointers are
    // pruned on the way.
    if (AOperation == TOperation::opRemove)
        for (int i = int(FDataSets.size()) - 1; i >= 0; --i)
            if (FDataSets.at(i).data() == AComponent || FDataSets.at(i).isNull())
                FDataSets.removeAt(i);
}

void TFDConnection::AddRunning(const std::shared_ptr<TFDAsyncCommand>& ACommand)
{
    // Commands no longer held by anyone are pruned first, so the list does not grow with finished
    // commands.
    for (int i = int(FRunning.size()) - 1; i >= 0; --i)
        if (FRunning.at(i).expired())
            FRunning.removeAt(i);
    FRunning.append(ACommand);
}

// A command still held but with Done set, such as one paused at its fetch limit, does not count as
// running.
bool TFDConnection::CommandsRunning() const
{
    for (const std::weak_ptr<TFDAsyncCommand>& w : FRunning)
        if (auto c = w.lock())
            if (!c->Done)
                return true;
    return false;
}

void TFDConnection::CancelRunning()
{
    // Strong references keep each command alive until its thread is joined, even if its query
    // drops it meanwhile.
    QList<std::shared_ptr<TFDAsyncCommand>> running;
    for (const std::weak_ptr<TFDAsyncCommand>& w : FRunning)
        if (auto c = w.lock())
            running.append(c);
    FRunning.clear();
    if (running.isEmpty())
        return;
    for (const auto& c : running)
        c->Cancel = true;
    // sqlite3_interrupt stops whatever step is running now; the Cancel flags stop the worker
    // before its next statement and, through the progress handler, in any step it starts later.
    sqlite3_interrupt(FHandle);
    // Each worker finishes, posts its completion to its query's thread and ends, so these joins
    // return once the interruption takes effect.
    for (const auto& c : running)
        if (c->Thread.joinable())
            c->Thread.join();
    // Queries forget their commands; the completions already queued report the interruption.
    for (const QPointer<TFDDataSet>& ds : FDataSets)
        if (auto* q = qobject_cast<TFDQuery*>(ds.data()))
            if (q->FAsync && running.contains(q->FAsync))
                q->FAsync.reset();
}

qint64 TFDConnection::ExecSQL(const QString& ASQL, const QVariantList& AParams)
{
    // Opens the connection on demand, with its connect events.
    if (!FHandle)
        Open();
    qint64 changes = 0;
    // Runs each statement of the text in turn: rest shrinks to each statement's tail until only
    // whitespace is left.
    QString rest = ASQL;
    bool first = true;
    while (!IsBlankSQL(rest)) {
        QString tail;
        sqlite3_stmt* stmt = PrepareStatement(FHandle, rest, &tail);
        rest = tail;
        // A text of only comments prepares to no statement and leaves an empty tail, so continuing
        // ends the loop.
        if (!stmt)
            continue;
        try {
            // Values bind to the first statement only; later statements run without values. With
            // "INSERT INTO t VALUES (?); DELETE FROM u" and one value, the value goes to the
            // INSERT.
            if (first)
                BindSQLiteValues(stmt, AParams);
        } catch (...) {
            sqlite3_finalize(stmt);
            throw;
        }
        first = false;
        const sqlite3_int64 total = sqlite3_total_changes64(FHandle);
        int rc;
        // Rows a statement returns are stepped over and dropped.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(FHandle));
            sqlite3_finalize(stmt);
            throw EFDDBEngineException(msg, rc);
        }
        // For an INSERT of 2 rows, a CREATE TABLE and an UPDATE of 3 rows this adds 2, 0 and 3,
        // returning 5.
        changes += CompletedChanges(FHandle, total);
        sqlite3_finalize(stmt);
    }
    return changes;
}

namespace {
// What the authorizer saw while one statement was prepared: the verdict it fills in and the flags
// that sqlite3_stmt_readonly does not reflect.
struct TJudgeState {
    TSQLStatementVerdict* Verdict = nullptr;
    bool ConnectionState = false;  // ATTACH, DETACH, transaction, savepoint
    bool PragmaValue = false;      // a pragma given a value
};

// Names the statement kind behind an authorizer action code; a transaction action reports its
// operation, such as BEGIN, COMMIT or ROLLBACK, upper-cased. Codes not listed, such as reads and
// function calls, give an empty name.
QString KindOfAction(int ACode, const char* A1)
{
    switch (ACode) {
    case SQLITE_INSERT: return QStringLiteral("INSERT");
    case SQLITE_UPDATE: return QStringLiteral("UPDATE");
    case SQLITE_DELETE: return QStringLiteral("DELETE");
    case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_TABLE: return QStringLiteral("CREATE TABLE");
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TEMP_INDEX: return QStringLiteral("CREATE INDEX");
    case SQLITE_CREATE_VIEW: case SQLITE_CREATE_TEMP_VIEW: return QStringLiteral("CREATE VIEW");
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_TEMP_TRIGGER: return QStringLiteral("CREATE TRIGGER");
    case SQLITE_CREATE_VTABLE: return QStringLiteral("CREATE VIRTUAL TABLE");
    case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_TABLE: return QStringLiteral("DROP TABLE");
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TEMP_INDEX: return QStringLiteral("DROP INDEX");
    case SQLITE_DROP_VIEW: case SQLITE_DROP_TEMP_VIEW: return QStringLiteral("DROP VIEW");
    case SQLITE_DROP_TRIGGER: case SQLITE_DROP_TEMP_TRIGGER: return QStringLiteral("DROP TRIGGER");
    case SQLITE_DROP_VTABLE: return QStringLiteral("DROP VIRTUAL TABLE");
    case SQLITE_ALTER_TABLE: return QStringLiteral("ALTER TABLE");
    case SQLITE_ANALYZE: return QStringLiteral("ANALYZE");
    case SQLITE_ATTACH: return QStringLiteral("ATTACH");
    case SQLITE_DETACH: return QStringLiteral("DETACH");
    case SQLITE_SAVEPOINT: return QStringLiteral("SAVEPOINT");
    case SQLITE_TRANSACTION: return A1 ? QString::fromUtf8(A1).toUpper() : QStringLiteral("TRANSACTION");
    default: return QString();
    }
}

// Action codes whose first argument is a table or view name; index actions and ALTER TABLE carry
// their table in the second argument and are handled apart.
bool IsTableAction(int ACode)
{
    switch (ACode) {
    case SQLITE_INSERT: case SQLITE_UPDATE: case SQLITE_DELETE: case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE: case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_VIEW: case SQLITE_CREATE_TEMP_VIEW: case SQLITE_DROP_VIEW: case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_CREATE_VTABLE: case SQLITE_DROP_VTABLE: case SQLITE_ANALYZE:
        return true;
    default:
        return false;
    }
}

// Called by SQLite for each action while a statement is prepared; it never denies anything and
// only records the statement's kind, its tables and its connection-level flags.
int JudgeAuthorizer(void* AState, int ACode, const char* A1, const char* A2, const char*, const char*)
{
    auto* st = static_cast<TJudgeState*>(AState);
    TSQLStatementVerdict* v = st->Verdict;
    // A prepare with no verdict attached is allowed and not recorded.
    if (!v)
        return SQLITE_OK;
    switch (ACode) {
    case SQLITE_ATTACH: case SQLITE_DETACH: case SQLITE_TRANSACTION: case SQLITE_SAVEPOINT:
        // sqlite3_stmt_readonly reports transaction, savepoint, ATTACH and DETACH statements as
        // read-only, so this flag makes JudgeSQL count them as changing.
        st->ConnectionState = true;
        break;
    case SQLITE_PRAGMA:
        if (A2)
            st->PragmaValue = true;
        if (v->Kind.isEmpty() && A1)
            v->Kind = QStringLiteral("PRAGMA ") + QString::fromUtf8(A1);
        return SQLITE_OK;
    default:
        break;
    }
    // The first named action is the statement's kind; the schema's own tables are bookkeeping.
    const QString table = A1 && IsTableAction(ACode) ? QString::fromUtf8(A1) : QString();
    // Tables named sqlite_ something are the schema's own, written when objects are created or
    // dropped; they neither name the kind nor join the list.
    const bool schema = table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
    // Index actions and ALTER TABLE name their table in the second argument, which is listed here.
    if (ACode == SQLITE_CREATE_INDEX || ACode == SQLITE_CREATE_TEMP_INDEX || ACode == SQLITE_DROP_INDEX
        || ACode == SQLITE_DROP_TEMP_INDEX || ACode == SQLITE_ALTER_TABLE) {
        if (A2 && !v->Tables.contains(QString::fromUtf8(A2)))
            v->Tables << QString::fromUtf8(A2);
    }
    if (schema)
        return SQLITE_OK;
    const QString kind = KindOfAction(ACode, A1);
    if (!kind.isEmpty() && (v->Kind.isEmpty() || v->Kind.startsWith(QLatin1String("PRAGMA "))))
        v->Kind = kind;
    if (!table.isEmpty() && !v->Tables.contains(table))
        v->Tables << table;
    return SQLITE_OK;
}
}  // namespace

QList<TSQLStatementVerdict> TFDConnection::JudgeSQL(const QString& ASQL) const
{
    // Judging prepares statements against the schema, so it needs an open connection and never
    // opens one itself.
    if (!FHandle)
        throw EFDException(QStringLiteral("%1: the connection is closed").arg(Name()));
    QList<TSQLStatementVerdict> verdicts;
    TJudgeState state;
    // The authorizer watches only this thread's prepares: the connection's lock is held from
    // setting it to clearing it, so no statement of the host's is prepared meanwhile.
    sqlite3_mutex* mutex = sqlite3_db_mutex(FHandle);
    sqlite3_mutex_enter(mutex);
    sqlite3_set_authorizer(FHandle, &JudgeAuthorizer, &state);
    QByteArray utf8 = ASQL.toUtf8();
    const char* at = utf8.constData();
    const char* end = at + utf8.size();
    // Each round prepares one statement and moves to its tail; statements are only prepared, never
    // stepped, so nothing in the text runs.
    while (at < end) {
        TSQLStatementVerdict v;
        // Reset for each statement so flags seen in one statement do not carry into the next.
        state = TJudgeState{&v};
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(FHandle, at, int(end - at), &stmt, &tail);
        if (rc != SQLITE_OK) {
            // The rest cannot be split without preparing it: it is judged as one. Running stops
            // at the same error unless a statement before it changes the database (a table it
            // creates, say): only then may it run, and do anything.
            v.Text = QString::fromUtf8(at, int(end - at)).trimmed();
            v.Error = QString::fromUtf8(sqlite3_errmsg(FHandle));
            v.ChangesData = ChangesData(verdicts);
            sqlite3_finalize(stmt);
            verdicts << v;
            break;
        }
        // A missing tail, or one that has not moved, jumps to the end, so the loop cannot spin on
        // the same text.
        const char* next = tail && tail > at ? tail : end;
        // A null statement, left when only whitespace or comments remain, yields no verdict.
        if (stmt) {
            v.Text = QString::fromUtf8(at, int(next - at)).trimmed();
            // EXPLAIN only describes a statement, so even EXPLAIN DELETE counts as not changing
            // data.
            const bool explain = sqlite3_stmt_isexplain(stmt) != 0;
            const bool pragmaSetting = state.PragmaValue && sqlite3_column_count(stmt) == 0;
            v.ChangesData = !explain && (!sqlite3_stmt_readonly(stmt) || state.ConnectionState || pragmaSetting);
            // Read-only statements keep no kind or tables, so anything the authorizer noted for
            // them is dropped.
            if (!v.ChangesData) {
                v.Kind.clear();
                v.Tables.clear();
            } else if (v.Kind.isEmpty()) {
                // A changing statement whose actions named no kind takes its first word,
                // upper-cased, as its kind.
                v.Kind = v.Text.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty).toUpper();
            }
            sqlite3_finalize(stmt);
            verdicts << v;
        }
        at = next;
    }
    // The authorizer is removed before the lock is released, because its state lives in this stack
    // frame.
    sqlite3_set_authorizer(FHandle, nullptr, nullptr);
    sqlite3_mutex_leave(mutex);
    return verdicts;
}

// True when any verdict changes data, an unpreparable rest judged as one included.
bool TFDConnection::ChangesData(const QList<TSQLStatementVerdict>& AVerdicts)
{
    return std::any_of(AVerdicts.begin(), AVerdicts.end(), [](const TSQLStatementVerdict& V) { return V.ChangesData; });
}

QVariant TFDConnection::ExecSQLScalar(const QString& ASQL, const QVariantList& AParams)
{
    if (!FHandle)
        Open();
    // Only the first statement of the text is prepared and run; any tail is ignored.
    sqlite3_stmt* stmt = PrepareStatement(FHandle, ASQL, nullptr);
    // A text with no statement returns an invalid QVariant, as does a statement that returns no
    // row.
    if (!stmt)
        return QVariant();
    QVariant result;
    try {
        BindSQLiteValues(stmt, AParams);
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    const int rc = sqlite3_step(stmt);
    // Only the first column of the first row is read; finalizing then ends the statement without
    // stepping further rows.
    if (rc == SQLITE_ROW)
        result = SQLiteColumnValue(stmt, 0);
    else if (rc != SQLITE_DONE) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(FHandle));
        sqlite3_finalize(stmt);
        throw EFDDBEngineException(msg, rc);
    }
    sqlite3_finalize(stmt);
    return result;
}

// ---------------------------------------------------------------- user functions

bool TSQLiteInput::IsNull() const
{
    return sqlite3_value_type(FValue) == SQLITE_NULL;
}

qint64 TSQLiteInput::AsInt64() const
{
    // SQLite converts other storage classes here: NULL gives 0 and text is read as a number.
    return sqlite3_value_int64(FValue);
}

double TSQLiteInput::AsFloat() const
{
    return sqlite3_value_double(FValue);
}

QString TSQLiteInput::AsString() const
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(FValue));
    // A NULL value gives a null QString; the byte count is read after the text pointer so it
    // measures the UTF-8 form.
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(FValue)) : QString();
}

// Maps the value's storage class the same way SQLiteValue does for columns.
QVariant TSQLiteInput::AsVariant() const
{
    switch (sqlite3_value_type(FValue)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(FValue)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(FValue));
    case SQLITE_TEXT:
        return QVariant(AsString());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(FValue)), sqlite3_value_bytes(FValue)));
    default:
        return QVariant();
    }
}

// Wraps each argument pointer; SQLite owns the values, so the wrappers are valid only during the
// call that made them.
TSQLiteInputs::TSQLiteInputs(int ACount, sqlite3_value** AValues)
{
    FItems.reserve(size_t(ACount));
    for (int i = 0; i < ACount; ++i)
        FItems.emplace_back(AValues[i]);
}

// Shared by the component and each of its registrations: every registration holds its own
// shared_ptr copy, so the context outlives the component, and Func is null once the component is
// destroyed.
struct TFDSQLiteFunction::TContext {
    // Atomic because Call reads it on whatever thread steps the statement, while the destructor
    // clears it on the component's thread.
    std::atomic<TFDSQLiteFunction*> Func{nullptr};
};

TFDSQLiteFunction::TFDSQLiteFunction(TComponent* AOwner) : TComponent(AOwner), FContext(std::make_shared<TContext>())
{
    FContext->Func = this;
    AllFunctions().append(this);
}

TFDSQLiteFunction::~TFDSQLiteFunction()
{
    // Cleared first, so a registration that cannot be removed answers calls with an error instead
    // of reaching a freed component.
    FContext->Func = nullptr;
    AllFunctions().removeOne(this);
    if (FActive)
        for (TFDConnection* c : OpenConnections())
            UnregisterFrom(c->Handle());
}

// Functions still loading are left out; Loaded activates them afterwards.
QList<TFDSQLiteFunction*> TFDSQLiteFunction::ActiveFunctions()
{
    QList<TFDSQLiteFunction*> list;
    for (TFDSQLiteFunction* f : AllFunctions())
        if (f->FActive && !f->IsLoading())
            list.append(f);
    return list;
}

// A registration is keyed by name and argument count, so changing either removes the old
// registration from every open connection before the new one is added.
void TFDSQLiteFunction::SetFunctionName(const QString& A)
{
    if (A == FFunctionName)
        return;
    const bool was = FActive && !IsLoading();
    if (was)
        for (TFDConnection* c : OpenConnections())
            UnregisterFrom(c->Handle());
    FFunctionName = A;
    ReRegister(was);
}

void TFDSQLiteFunction::SetArgumentsCount(int A)
{
    if (A == FArgumentsCount)
        return;
    const bool was = FActive && !IsLoading();
    if (was)
        for (TFDConnection* c : OpenConnections())
            UnregisterFrom(c->Handle());
    FArgumentsCount = A;
    ReRegister(was);
}

// Adds the function again under its current name and count on every open connection, only when it
// was registered before the change.
void TFDSQLiteFunction::ReRegister(bool AWasActive)
{
    if (AWasActive)
        for (TFDConnection* c : OpenConnections())
            RegisterOn(c->Handle());
}

void TFDSQLiteFunction::SetActive(bool AValue)
{
    // While loading, the wanted state is stored and FActive stays false, so ActiveFunctions and
    // new connections skip the function until Loaded activates it.
    if (IsLoading()) {
        FStreamedActive = AValue;
        FActive = false;
        return;
    }
    if (AValue == FActive)
        return;
    FActive = AValue;
    // Applies at once to every open connection; connections opened later pick it up in
    // RegisterFunctions.
    for (TFDConnection* c : OpenConnections()) {
        if (AValue)
            RegisterOn(c->Handle());
        else
            UnregisterFrom(c->Handle());
    }
}

void TFDSQLiteFunction::Loaded()
{
    TComponent::Loaded();
    if (FStreamedActive) {
        FStreamedActive = false;
        SetActive(true);
    }
}

void TFDSQLiteFunction::RegisterOn(sqlite3* ADb)
{
    // A function without a name is not registered; setting a name on an active one later registers
    // it through ReRegister.
    if (!ADb || FFunctionName.isEmpty())
        return;
    // Each registration gets its own heap shared_ptr, deleted by the destroy callback when SQLite
    // drops the function, as when it is replaced, removed or its connection closes.
    auto* holder = new std::shared_ptr<TContext>(FContext);
    // SQLITE_DETERMINISTIC lets SQLite use the function in index expressions and partial-index
    // WHERE clauses.
    const int flags = SQLITE_UTF8 | (FDeterministic ? SQLITE_DETERMINISTIC : 0);
    // An argument count of -1 makes SQLite accept any number of arguments.
    const int rc = sqlite3_create_function_v2(
        ADb, FFunctionName.toUtf8().constData(), FArgumentsCount, flags, holder, &TFDSQLiteFunction::Call, nullptr,
        nullptr, [](void* p) { delete static_cast<std::shared_ptr<TContext>*>(p); });
    if (rc != SQLITE_OK)
        throw EFDDBEngineException(QString::fromUtf8(sqlite3_errmsg(ADb)), rc);
}

// Registering null callbacks under the same name and argument count removes the function; its
// destroy callback then frees the holder.
void TFDSQLiteFunction::UnregisterFrom(sqlite3* ADb)
{
    if (!ADb || FFunctionName.isEmpty())
        return;
    // Fails with SQLITE_BUSY while statements run; the context then answers with an error.
    sqlite3_create_function_v2(ADb, FFunctionName.toUtf8().constData(), FArgumentsCount, SQLITE_UTF8, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
}

void TFDSQLiteFunction::Call(sqlite3_context* ACtx, int AArgc, sqlite3_value** AArgv)
{
    auto* holder = static_cast<std::shared_ptr<TContext>*>(sqlite3_user_data(ACtx));
    // The component may already be destroyed while SQLite still holds the function; Func is then
    // null.
    TFDSQLiteFunction* f = holder ? (*holder)->Func.load() : nullptr;
    if (!f) {
        sqlite3_result_error(ACtx, "user function is no longer available", -1);
        return;
    }
    TSQLiteInputs inputs(AArgc, AArgv);
    TSQLiteOutput output;
    try {
        // OnCalculate receives the function, its inputs and an output to fill; the last argument
        // is passed as null.
        CallMethod(f->FOnCalculate, Q_ARG(TFDSQLiteFunction*, f), Q_ARG(TSQLiteInputs*, &inputs),
                   Q_ARG(TSQLiteOutput*, &output), Q_ARG(TObject*, nullptr));
    } catch (const std::exception& e) {
        const QByteArray msg = ExceptionMessage(e).toUtf8();
        sqlite3_result_error(ACtx, msg.constData(), int(msg.size()));
        return;
    } catch (...) {
        sqlite3_result_error(ACtx, "user function failed", -1);
        return;
    }
    const QVariant& v = output.Value();
    switch (v.typeId()) {
    // An output left unset returns NULL.
    case QMetaType::UnknownType:
        sqlite3_result_null(ACtx);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    // Booleans return as the integers 1 and 0.
    case QMetaType::Bool:
        sqlite3_result_int64(ACtx, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_result_double(ACtx, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes before b is destroyed.
        sqlite3_result_blob64(ACtx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    // Every other type returns the text of its QVariant string form.
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_result_text64(ACtx, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
}

// ---------------------------------------------------------------- options

namespace {
// Builds names such as Query1.FetchOptions for an owned options object; an owner without a name
// path gives just FetchOptions.
QString SubNamePath(const TPersistent* AOwner, const char* AName)
{
    const QString own = AOwner ? AOwner->GetNamePath() : QString();
    return own.isEmpty() ? QString::fromLatin1(AName) : own + u'.' + QString::fromLatin1(AName);
}
}  // namespace

QString TFDFetchOptions::GetNamePath() const
{
    return SubNamePath(FOwner, "FetchOptions");
}

// Copies only from the same options class; any other source goes to the base Assign.
void TFDFetchOptions::Assign(TPersistent* ASource)
{
    if (auto* s = qobject_cast<TFDFetchOptions*>(ASource)) {
        FMode = s->FMode;
        FRowsetSize = s->FRowsetSize;
        FRecsMax = s->FRecsMax;
        return;
    }
    TPersistent::Assign(ASource);
}

QString TFDResourceOptions::GetNamePath() const
{
    return SubNamePath(FOwner, "ResourceOptions");
}

void TFDResourceOptions::Assign(TPersistent* ASource)
{
    if (auto* s = qobject_cast<TFDResourceOptions*>(ASource)) {
        FCmdExecMode = s->FCmdExecMode;
        FSilentMode = s->FSilentMode;
        return;
    }
    TPersistent::Assign(ASource);
}

QString TFDUpdateOptions::GetNamePath() const
{
    return SubNamePath(FOwner, "UpdateOptions");
}

void TFDUpdateOptions::Assign(TPersistent* ASource)
{
    if (auto* s = qobject_cast<TFDUpdateOptions*>(ASource)) {
        FCheckRequired = s->FCheckRequired;
        FAutoCommitUpdates = s->FAutoCommitUpdates;
        FReadOnly = s->FReadOnly;
        FUpdateTableName = s->FUpdateTableName;
        return;
    }
    TPersistent::Assign(ASource);
}

// ---------------------------------------------------------------- indexes and aggregates

TFDIndex* TFDIndexes::FindIndex(const QString& AName) const
{
    // Names compare without case; with repeated names the first match wins.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

TFDAggregate* TFDAggregates::FindAggregate(const QString& AName) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

QVariant TFDAggregate::Value() const
{
    auto* ds = Collection() ? qobject_cast<TFDDataSet*>(Collection()->GetOwner()) : nullptr;
    // An inactive aggregate, or one not in a collection owned by an open TFDDataSet, has no value.
    if (!FActive || !ds || !ds->Active())
        return QVariant();
    // Only one function over one field name or * is understood, such as SUM(Price) or COUNT(*);
    // SUM(Price * Qty) raises.
    static const QRegularExpression re(QStringLiteral("^\\s*(SUM|AVG|MIN|MAX|COUNT)\\s*\\(\\s*(\\*|[A-Za-z_][A-Za-z0-9_]*)\\s*\\)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(FExpression);
    if (!m.hasMatch())
        throw EFDException(QStringLiteral("Aggregate %1: cannot evaluate expression '%2'").arg(FName, FExpression));
    const QString fn = m.captured(1).toUpper();
    const QString arg = m.captured(2);
    const int n = ds->RecordCount();
    if (arg == QStringLiteral("*")) {
        // Only COUNT may take *; SUM(*) raises.
        if (fn != QStringLiteral("COUNT"))
            throw EFDException(QStringLiteral("Aggregate %1: cannot evaluate expression '%2'").arg(FName, FExpression));
        // COUNT(*) counts every record, nulls included, while COUNT(field) below counts non-null
        // values only.
        return n;
    }
    // The field is looked up among the field definitions, because record values are indexed by
    // definition position.
    const int col = ds->FieldDefs()->IndexOf(arg);
    if (col < 0)
        throw EFDException(QStringLiteral("Aggregate %1: field '%2' not found").arg(FName, arg));
    int count = 0;
    double sum = 0;
    QVariant best;
    for (int i = 0; i < n; ++i) {
        // Every function skips null values, as in SQL.
        const QVariant v = ds->RecordValues(i).value(col);
        if (v.isNull())
            continue;
        ++count;
        if (fn == QStringLiteral("SUM") || fn == QStringLiteral("AVG"))
            sum += v.toDouble();
        else if (fn == QStringLiteral("MIN") || fn == QStringLiteral("MAX")) {
            // The first non-null value starts the running minimum or maximum.
            if (best.isNull()) {
                best = v;
                continue;
            }
            // A value that cannot be ordered against the best so far leaves it unchanged.
            const QPartialOrdering c = QVariant::compare(v, best);
            if ((fn == QStringLiteral("MIN") && c == QPartialOrdering::Less) || (fn == QStringLiteral("MAX") && c == QPartialOrdering::Greater))
                best = v;
        }
    }
    if (fn == QStringLiteral("COUNT"))
        return count;
    // With no non-null value SUM, AVG, MIN and MAX return null, while COUNT above returns 0.
    if (count == 0)
        return QVariant();
    if (fn == QStringLiteral("SUM"))
        return sum;
    if (fn == QStringLiteral("AVG"))
        return sum / count;
    return best;
}

// ---------------------------------------------------------------- common base of the data sets

TFDDataSet::TFDDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FFetchOptions(new TFDFetchOptions(this)),
      FResourceOptions(new TFDResourceOptions(this)),
      FUpdateOptions(new TFDUpdateOptions(this)),
      FIndexes(new TFDIndexes(this)),
      FAggregates(new TFDAggregates(this))
{
}

TFDDataSet::~TFDDataSet()
{
    SetComponentStateFlag(csDestroying, true);
    // Closed before the owned option and collection objects are freed, so nothing used while
    // closing is freed first.
    Close();
    FAggregates->Free();
    FIndexes->Free();
    FUpdateOptions->Free();
    FResourceOptions->Free();
    FFetchOptions->Free();
}

// Builds an empty record list from the fields or definitions; TFDQuery and TFDMetaInfoQuery
// replace it with rows they read.
bool TFDDataSet::InternalOpen()
{
    if (HasPersistentFields())
        DefsFromFields();
    if (FieldDefs()->Count() == 0)
        throw EDatabaseError(QStringLiteral("%1: Cannot open a dataset without fields or field definitions").arg(Name()));
    SetRecords({});
    return true;
}

void TFDDataSet::CreateDataSet()
{
    Close();
    Open();
}

// A named index wins: an unknown name raises and an inactive one gives no index. Without a name,
// the first active index marked Selected is used.
TFDIndex* TFDDataSet::SelectedIndex() const
{
    if (!FIndexName.isEmpty()) {
        TFDIndex* idx = FIndexes->FindIndex(FIndexName);
        if (!idx)
            throw EDatabaseError(QStringLiteral("%1: Index '%2' not found").arg(Name(), FIndexName));
        return idx->Active() ? idx : nullptr;
    }
    for (int i = 0; i < FIndexes->Count(); ++i)
        if (FIndexes->Items(i)->Active() && FIndexes->Items(i)->Selected())
            return FIndexes->Items(i);
    return nullptr;
}

void TFDDataSet::SetIndexName(const QString& AName)
{
    if (AName == FIndexName)
        return;
    const QString old = FIndexName;
    FIndexName = AName;
    if (!Active())
        return;
    try {
        CheckBrowseMode();
        // The current record's values are kept so the cursor can find it again after the sort;
        // RecNo counts from 1, and 0 means no current record.
        const TRecordValues current = RecNo() > 0 ? RecordValues(RecNo() - 1) : TRecordValues();
        ResetCursorAfterSort(current.isEmpty() ? nullptr : &current);
        RecordsChanged();
    } catch (...) {
        // On failure the old name comes back, so FIndexName again matches how the records are
        // sorted.
        FIndexName = old;
        throw;
    }
    // DataChanged runs only once the records have been resorted successfully.
    DataChanged();
}

void TFDDataSet::SortRecords()
{
    TFDIndex* idx = SelectedIndex();
    if (!idx)
        return;
    struct TKey {
        int Col;
        bool Desc;
        bool CaseIns;
    };
    const auto listed = [](const QString& AList, const QString& AName) {
        for (const QString& n : AList.split(u';', Qt::SkipEmptyParts))
            if (n.trimmed().compare(AName, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QList<TKey> keys;
    // Index fields are a semicolon list; DescFields and CaseInsFields use the same form and mark
    // which of those fields sort descending or ignore case.
    for (const QString& raw : idx->Fields().split(u';', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        const int col = FieldDefs()->IndexOf(name);
        if (col < 0)
            throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(Name(), name));
        keys.append({col, listed(idx->DescFields(), name), listed(idx->CaseInsFields(), name)});
    }
    const auto cmp = [&keys](const TRecordValues& A, const TRecordValues& B) {
        for (const TKey& k : keys) {
            const QVariant& a = A.at(k.Col);
            const QVariant& b = B.at(k.Col);
            int c = 0;
            // Nulls sort before any value, and after every value in a descending key, since the
            // whole result flips.
            if (a.isNull() || b.isNull())
                c = a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
            else if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
                c = a.toString().compare(b.toString(), k.CaseIns ? Qt::CaseInsensitive : Qt::CaseSensitive);
            else {
                const QPartialOrdering o = QVariant::compare(a, b);
                c = o == QPartialOrdering::Less ? -1 : (o == QPartialOrdering::Greater ? 1 : 0);
            }
            if (c != 0)
                return k.Desc ? c > 0 : c < 0;
        }
        return false;
    };
    // stable_sort keeps records with equal keys in their loaded order.
    std::stable_sort(Records().begin(), Records().end(), cmp);
}

void TFDDataSet::CopyDataSet(TDataSet* ASource, TFDCopyOptions AOptions)
{
    if (!ASource)
        throw EDatabaseError(QStringLiteral("%1: No source dataset to copy").arg(Name()));
    // The source is opened if needed and stays open afterwards.
    if (!ASource->Active())
        ASource->Open();
    // coStructure rebuilds the definitions from the source's fields unless this data set has
    // persistent fields, which keep their own structure.
    if (AOptions.testFlag(coStructure)) {
        Close();
        if (!HasPersistentFields()) {
            FieldDefs()->Clear();
            for (TField* f : ASource->Fields()->List()) {
                TFieldDef* def = FieldDefs()->AddFieldDef(f->FieldName(), f->DataType(), f->Size());
                // AddFieldDef takes no precision, so BCD fields set it separately.
                if (auto* bcd = qobject_cast<TBCDField*>(f))
                    def->SetPrecision(bcd->Precision());
            }
        }
    }
    if (!Active())
        Open();
    // Without coRestart copying starts at the source's current record, so only it and the records
    // after it are copied.
    if (AOptions.testFlag(coRestart))
        ASource->First();
    // Fields are matched by name; a field missing on either side is left unset in the new records.
    QList<QPair<TField*, TField*>> map;
    for (TField* f : Fields()->List())
        if (TField* s = ASource->FindField(f->FieldName()))
            map.append(qMakePair(f, s));
    // Controls of both data sets stay disabled during the copy and are enabled again on every
    // path, also when a record fails.
    DisableControls();
    ASource->DisableControls();
    try {
        while (!ASource->Eof()) {
            Append();
            try {
                for (const auto& p : map)
                    p.first->SetValue(p.second->Value());
                Post();
            } catch (...) {
                // A record that fails to take its values or to post is canceled, then the error
                // propagates; records already posted remain.
                Cancel();
                throw;
            }
            ASource->Next();
        }
    } catch (...) {
        ASource->EnableControls();
        EnableControls();
        throw;
    }
    ASource->EnableControls();
    EnableControls();
}

// ---------------------------------------------------------------- query

TFDQuery::TFDQuery(TComponent* AOwner) : TFDDataSet(AOwner), FSQL(new TStrings(this))
{
    // Changing the SQL text closes an open query, so its records never belong to a different text.
    FSQL->OnChange = [this] {
        if (State() != dsInactive && !IsDestroying())
            Close();
    };
}

TFDQuery::~TFDQuery()
{
    SetComponentStateFlag(csDestroying, true);
    FSQL->OnChange = nullptr;
    // AbortJob stops and joins any worker before Close, so no thread still refers to this query
    // when it is freed.
    AbortJob();
    Close();
    if (FConnection)
        Connection()->DetachDataSet(this);
    FSQL->Free();
}

void TFDQuery::SetConnection(TFDConnection* AConnection)
{
    if (AConnection == FConnection.data())
        return;
    // Closing first means no records from the old connection remain; the new connection then lists
    // the query, and each side gets a free notification of the other.
    Close();
    if (FConnection) {
        Connection()->DetachDataSet(this);
        RemoveFreeNotification(FConnection);
    }
    FConnection = AConnection;
    if (AConnection) {
        AConnection->AttachDataSet(this);
        FreeNotification(AConnection);
    }
}

void TFDQuery::Notification(TComponent* AComponent, TOperation AOperation)
{
    TFDDataSet::Notification(AComponent, AOperation);
    // When the connection is freed the query stops its command and closes while the pointer is
    // still valid, then forgets it.
    if (AOperation == TOperation::opRemove && AComponent == FConnection.data()) {
        AbortJob();
        Close();
        FConnection = nullptr;
    }
}

bool TFDQuery::IsAsync() const
{
    return ResourceOptions()->CmdExecMode() == TFDResourceOptions::amAsync;
}

// True from the start of an asynchronous open, execution or fetch until AsyncDone or an abort
// clears FAsync; a paused on-demand query is not executing.
bool TFDQuery::Executing() const
{
    return FAsync != nullptr;
}

sqlite3* TFDQuery::CheckConnection()
{
    if (!FConnection)
        throw EFDException(QStringLiteral("%1: Connection is not defined").arg(Name()));
    // Opens the connection on demand, with its connect events.
    if (!Connection()->Connected())
        Connection()->Open();
    return Connection()->Handle();
}

// Gives the same error for whitespace-only text and for text of only comments, which prepares to
// no statement.
sqlite3_stmt* TFDQuery::Prepare(sqlite3* ADb, const QString& ASQL, QString* ATail)
{
    if (IsBlankSQL(ASQL))
        throw EFDException(QStringLiteral("%1: Command text must not be empty").arg(Name()));
    sqlite3_stmt* stmt = PrepareStatement(ADb, ASQL, ATail);
    if (!stmt)
        throw EFDException(QStringLiteral("%1: Command text must not be empty").arg(Name()));
    return stmt;
}

void TFDQuery::ReportError(const Exception& E)
{
    if (!FOnError.Assigned() || IsDestroying())
        return;
    // A copy of the matching class goes to OnError and is freed when the handler returns, so the
    // handler sees the specific exception type but must not keep the pointer.
    Exception* copy = nullptr;
    if (auto* db = dynamic_cast<const EFDDBEngineException*>(&E))
        copy = new EFDDBEngineException(*db);
    else if (auto* fd = dynamic_cast<const EFDException*>(&E))
        copy = new EFDException(*fd);
    else
        copy = new Exception(E);
    std::unique_ptr<Exception> guard(copy);
    CallMethod(FOnError, Q_ARG(TObject*, this), Q_ARG(TObject*, this), Q_ARG(Exception*, copy));
}

// Reports to OnError, then throws a new exception of whichever of the three classes E matches
// first; any other class is thrown as Exception. It never returns.
void TFDQuery::RaiseError(const Exception& E)
{
    ReportError(E);
    if (auto* db = dynamic_cast<const EFDDBEngineException*>(&E))
        throw EFDDBEngineException(*db);
    if (auto* fd = dynamic_cast<const EFDException*>(&E))
        throw EFDException(*fd);
    throw Exception(E);
}

void TFDQuery::DescribeColumns(sqlite3_stmt* AStmt)
{
    FieldDefs()->Clear();
    const int n = sqlite3_column_count(AStmt);
    for (int i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(AStmt, i));
        // Only columns read straight from a table have a declared type; expressions get the type
        // info of an empty declaration.
        const char* decl = sqlite3_column_decltype(AStmt, i);
        const TSQLiteTypeInfo t = SQLiteDeclaredType(decl ? QString::fromUtf8(decl) : QString());
        TFieldDef* def = FieldDefs()->AddFieldDef(name, t.DataType);
        if (t.DataType == TFieldTypes::ftBCD) {
            // A BCD definition keeps its scale in Size.
            def->SetPrecision(t.Precision);
            def->SetSize(t.Scale);
        } else if (t.Length > 0)
            def->SetSize(t.Length);
        // The origin table and column tie the field to its source, which UpdateTable and
        // KeyColumns use to write edits back.
        def->OriginTable = OriginTableOf(AStmt, i);
        const char* origin = sqlite3_column_origin_name(AStmt, i);
        def->OriginColumn = origin ? QString::fromUtf8(origin) : QString();
        const char* db = sqlite3_column_database_name(AStmt, i);
        // Only columns with a known origin are looked up; a NOT NULL column makes the field
        // required, and a failed lookup leaves Required as it is.
        if (!def->OriginTable.isEmpty() && origin && db) {
            int notNull = 0, primaryKey = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(sqlite3_db_handle(AStmt), db, def->OriginTable.toUtf8().constData(), origin,
                                              nullptr, nullptr, &notNull, &primaryKey, &autoinc)
                == SQLITE_OK)
                def->SetRequired(notNull != 0);
        }
    }
}

namespace {

// Columns without a declared type take the type of their first non-null value.
void InferUnknownTypes(TFieldDefs* ADefs, const QList<TRecordValues>& ARows)
{
    for (int c = 0; c < ADefs->Count(); ++c) {
        TFieldDef* def = ADefs->Items(c);
        if (def->DataType() != TFieldTypes::ftUnknown)
            continue;
        // Text is the fallback for a column whose values are all null.
        TFieldType t = TFieldTypes::ftWideString;
        for (const TRecordValues& r : ARows) {
            const QVariant& v = r.at(c);
            if (v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::LongLong:
                t = TFieldTypes::ftLargeint;
                break;
            case QMetaType::Double:
                t = TFieldTypes::ftFloat;
                break;
            case QMetaType::QByteArray:
                t = TFieldTypes::ftBlob;
                break;
            default:
                t = TFieldTypes::ftWideString;
                break;
            }
            // Only the first non-null value decides: values null, 3 and "x" give ftLargeint.
            break;
        }
        def->SetDataType(t);
    }
}

// Steps a statement to its end, collecting rows when asked. Returns the result code;
// SQLITE_ROW when it stopped after ALimit collected rows (0: no limit).
int StepAll(sqlite3_stmt* AStmt, QList<TRecordValues>* ARows, int ALimit = 0)
{
    const int n = sqlite3_column_count(AStmt);
    // The connection is locked once per row (step and columns), not once per call: between rows
    // another thread may use the connection, as it may between steps.
    sqlite3_mutex* mutex = sqlite3_db_mutex(sqlite3_db_handle(AStmt));
    for (;;) {
        // The limit is checked before stepping, so with ALimit 50 exactly 50 rows are collected
        // and the statement rests on its 50th row; the next call steps on from there.
        if (ALimit > 0 && ARows && ARows->size() >= ALimit)
            return SQLITE_ROW;
        sqlite3_mutex_enter(mutex);
        const int rc = sqlite3_step(AStmt);
        if (rc != SQLITE_ROW) {
            sqlite3_mutex_leave(mutex);
            return rc;
        }
        if (ARows) {
            // Values are converted while the lock is held, because column values are valid only
            // until the statement steps again.
            TRecordValues& row = ARows->emplaceBack();
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row.emplaceBack(SQLiteValue(sqlite3_column_value(AStmt, i)));
        }
        sqlite3_mutex_leave(mutex);
    }
}

void RunAsync(TFDAsyncCommand* ACmd)
{
    // Lets the progress handler see this command's cancel flag while it steps on this thread.
    tlsCancel = &ACmd->Cancel;
    sqlite3_stmt* stmt = ACmd->Stmt;
    QString rest = ACmd->Tail;
    for (;;) {
        // The total before stepping, so only this statement's changes are counted.
        const sqlite3_int64 total = sqlite3_total_changes64(ACmd->Db);
        // A query collects rows and honors the fetch limit; an execution steps without collecting
        // and without a limit.
        const int rc = StepAll(stmt, ACmd->Open ? &ACmd->Rows : nullptr, ACmd->Open ? ACmd->Limit : 0);
        // Reaching the limit pauses: the statement stays prepared in Stmt for FetchMore, and Done
        // tells CommandsRunning the thread is idle.
        if (rc == SQLITE_ROW && !ACmd->Cancel) {
            ACmd->More = true;  // the statement waits for the next fetch
            tlsCancel = nullptr;
            ACmd->Done = true;
            return;
        }
        if (rc != SQLITE_DONE) {
            ACmd->Failed = true;
            // A limit reached after a cancel counts as an interruption, so a canceled fetch
            // reports SQLITE_INTERRUPT.
            ACmd->ErrorCode = rc == SQLITE_ROW ? SQLITE_INTERRUPT : rc;
            ACmd->Error = QString::fromUtf8(sqlite3_errmsg(ACmd->Db));
            // The base code is compared through 0xff because extended codes are on; an
            // interruption with no message, or one at a limit, gets the message interrupted.
            if ((ACmd->ErrorCode & 0xff) == SQLITE_INTERRUPT && (ACmd->Error.isEmpty() || rc == SQLITE_ROW))
                ACmd->Error = QStringLiteral("interrupted");
            break;
        }
        // Only executions count changes: a DELETE of 4 rows followed by a SELECT totals 4.
        ACmd->Changes += ACmd->Open ? 0 : CompletedChanges(ACmd->Db, total);
        sqlite3_finalize(stmt);
        stmt = nullptr;
        // A query runs its one statement only; an execution stops at the end of the text or on
        // cancel.
        if (ACmd->Open || IsBlankSQL(rest) || ACmd->Cancel)
            break;
        try {
            QString tail;
            stmt = PrepareStatement(ACmd->Db, rest, &tail);
            rest = tail;
            if (!stmt)
                break;
        } catch (const EFDDBEngineException& e) {
            ACmd->Failed = true;
            ACmd->ErrorCode = e.ErrorCode();
            ACmd->Error = e.Message();
            break;
        }
    }
    if (stmt)
        sqlite3_finalize(stmt);
    // Cleared because the statement has been finalized, so FinalizePaused later finds nothing left
    // to finalize.
    ACmd->Stmt = nullptr;
    tlsCancel = nullptr;
    // Set last, after every field the owning thread reads has been written.
    ACmd->Done = true;
}

}  // namespace

void TFDQuery::StartAsync(sqlite3_stmt* AStmt, bool AOpen, const QString& ATail)
{
    auto cmd = std::make_shared<TFDAsyncCommand>();
    cmd->Db = Connection()->Handle();
    cmd->Stmt = AStmt;
    cmd->Tail = ATail;
    cmd->Open = AOpen;
    // On-demand queries fetch RowsetSize rows at a time, at least 1, so a RowsetSize of 0 fetches
    // single rows; all other queries fetch everything at once.
    cmd->Limit = AOpen && IsOnDemand() ? qMax(1, FetchOptions()->RowsetSize()) : 0;
    RunCommand(cmd);
}

bool TFDQuery::IsOnDemand() const
{
    return IsAsync() && FetchOptions()->Mode() == TFDFetchOptions::fmOnDemand;
}

void TFDQuery::RunCommand(const std::shared_ptr<TFDAsyncCommand>& cmd)
{
    // FAsync marks the query as executing and names its current command; a completion for any
    // other command is reported as interrupted.
    FAsync = cmd;
    // Listed with the connection so that disconnecting can cancel and join it.
    Connection()->AddRunning(cmd);
    TFDQuery* self = this;
    cmd->Thread = std::thread([self, cmd]() {
        RunAsync(cmd.get());
        // Delivered on the thread that owns the query; dropped if the query is gone by then
        // (its destructor waits for this thread, so the pointer is still valid here).
        QMetaObject::invokeMethod(self, [self, cmd]() { self->AsyncDone(cmd); }, Qt::QueuedConnection);
    });
}

void TFDQuery::AsyncDone(const std::shared_ptr<TFDAsyncCommand>& ACommand)
{
    // The worker posts this call as its last act, so joining here returns promptly.
    if (ACommand->Thread.joinable())
        ACommand->Thread.join();
    try {
        if (ACommand != FAsync) {
            // Stopped by Close, AbortJob or the connection closing: report the interruption
            // so that whoever waits for the command's end hears of it.
            ReportError(EFDDBEngineException(ACommand->Failed ? ACommand->Error : QStringLiteral("interrupted"),
                                             ACommand->Failed ? ACommand->ErrorCode : SQLITE_INTERRUPT));
            return;
        }
        FAsync.reset();
        if (ACommand->Failed) {
            // A failed open leaves the opening state through AbortOpen before the error is
            // reported.
            if (State() == dsOpening)
                AbortOpen();
            ReportError(EFDDBEngineException(ACommand->Error, ACommand->ErrorCode));
            return;
        }
        // A fetch appends its rows to those already held; if the query was closed meanwhile the
        // paused statement is just finalized.
        if (ACommand->Fetch) {
            if (State() == dsInactive) {
                FinalizePaused(ACommand);
                return;
            }
            Records().append(ACommand->Rows);
            ACommand->Rows.clear();
            // A fetch that reached its limit again stays paused for the next FetchMore.
            if (ACommand->More)
                FPaused = ACommand;
            DataChanged();
        } else if (ACommand->Open) {
            // Types missing from the declarations are taken from the first batch of rows only.
            InferUnknownTypes(FieldDefs(), ACommand->Rows);
            SetRecords(std::move(ACommand->Rows));
            ACommand->Rows.clear();
            if (ACommand->More)
                FPaused = ACommand;
            try {
                // FinishOpen may raise from open handlers; the error goes to OnError instead of
                // the event loop.
                FinishOpen();
            } catch (const Exception& e) {
                ReportError(e);
            }
            // If opening failed or a handler closed the query, the paused statement is finalized
            // rather than left prepared.
            if (FPaused == ACommand && !Active()) {
                FPaused.reset();
                FinalizePaused(ACommand);
            }
        } else {
            // An execution reports its total changes through RowsAffected and the AfterExecute
            // event.
            FRowsAffected = ACommand->Changes;
            CallEvent(FAfterExecute);
        }
    } catch (const std::exception& e) {
        // A handler failed: the event loop must not see the exception.
        HandleUIException(e);
    }
}

// A paused fetch is finalized first; a running command is then canceled, joined and its statement
// finalized. FAsync is cleared before joining, so the completion the worker queues reports an
// interruption.
void TFDQuery::AbortJob()
{
    if (FPaused) {
        std::shared_ptr<TFDAsyncCommand> paused = std::move(FPaused);
        FPaused.reset();
        FinalizePaused(paused);
    }
    if (!FAsync)
        return;
    std::shared_ptr<TFDAsyncCommand> cmd = std::move(FAsync);
    FAsync.reset();
    // Cancel alone stops the step through the progress handler, without interrupting other
    // statements of the connection as sqlite3_interrupt would.
    cmd->Cancel = true;
    if (cmd->Thread.joinable())
        cmd->Thread.join();
    // A fetch stopped between rows leaves its statement prepared: it ends here.
    FinalizePaused(cmd);
}

// Joins the thread first so the worker no longer touches Stmt; clearing More marks nothing left to
// fetch.
void TFDQuery::FinalizePaused(const std::shared_ptr<TFDAsyncCommand>& ACommand)
{
    if (ACommand->Thread.joinable())
        ACommand->Thread.join();
    if (ACommand->Stmt) {
        sqlite3_finalize(ACommand->Stmt);
        ACommand->Stmt = nullptr;
    }
    ACommand->More = false;
}

bool TFDQuery::CanFetchMore() const
{
    // A fetch needs a paused command, no command in progress and a browsing data set.
    return FPaused != nullptr && !FAsync && State() == dsBrowse;
}

void TFDQuery::FetchMore()
{
    if (!CanFetchMore())
        return;
    std::shared_ptr<TFDAsyncCommand> cmd = std::move(FPaused);
    FPaused.reset();
    // Without an open connection the paused statement cannot continue and is ended.
    if (!Connection() || !Connection()->Connected()) {
        FinalizePaused(cmd);
        return;
    }
    // The thread that paused has ended but must be joined before a new thread is assigned to it,
    // since assigning to a joinable std::thread terminates the program.
    if (cmd->Thread.joinable())
        cmd->Thread.join();
    // Fetch makes AsyncDone append rows instead of replacing them; the other flags are reset for a
    // new round.
    cmd->Fetch = true;
    cmd->More = false;
    cmd->Done = false;
    cmd->Cancel = false;
    cmd->Rows.clear();
    RunCommand(cmd);
}

bool TFDQuery::InternalOpen()
{
    sqlite3* db = CheckConnection();
    sqlite3_stmt* stmt = nullptr;
    try {
        QString tail;
        stmt = Prepare(db, FSQL->Text(), &tail);
        // Statements without result columns are refused here; ExecSQL or OpenOrExecute run those.
        if (sqlite3_column_count(stmt) == 0)
            throw EFDException(QStringLiteral("%1: Cannot open a command that does not return a result set").arg(Name()));
        BindSQLiteValues(stmt, FParamValues);
        DescribeColumns(stmt);
    } catch (const Exception& e) {
        // On any failure the statement is finalized before the error is reported and rethrown;
        // finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
        RaiseError(e);
    }
    // Asynchronously the statement goes to a worker, and false tells the caller that opening
    // completes later, in AsyncDone.
    if (IsAsync()) {
        StartAsync(stmt, true, QString());
        return false;
    }
    QList<TRecordValues> rows;
    // Synchronously every row is read at once, whatever the fetch mode.
    const int rc = StepAll(stmt, &rows);
    if (rc != SQLITE_DONE) {
        const EFDDBEngineException e(QString::fromUtf8(sqlite3_errmsg(db)), rc);
        sqlite3_finalize(stmt);
        RaiseError(e);
    }
    sqlite3_finalize(stmt);
    InferUnknownTypes(FieldDefs(), rows);
    SetRecords(std::move(rows));
    return true;
}

void TFDQuery::InternalClose()
{
    // Closing ends any running or paused command.
    AbortJob();
}

void TFDQuery::Refresh()
{
    CheckBrowseMode();
    // Reopens and returns to the same record number, clamped to the new count: at record 8 with 5
    // rows left it goes to record 5. Only a query active right after opening is repositioned.
    const int recNo = RecNo();
    Close();
    Open();
    if (Active() && recNo > 0)
        SetRecNo(qMin(recNo, RecordCount()));
}

void TFDQuery::Open(const QString& ASQL)
{
    Close();
    FSQL->SetText(ASQL);
    Open();
}

void TFDQuery::ExecSQL()
{
    // A running asynchronous command blocks a new execution.
    if (FAsync)
        throw EFDException(QStringLiteral("%1: A command is already running").arg(Name()));
    CallEvent(FBeforeExecute);
    // Reset so that a failed execution reports only the changes made before the failure.
    FRowsAffected = 0;
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    QString tail;
    try {
        db = CheckConnection();
        stmt = Prepare(db, FSQL->Text(), &tail);
        BindSQLiteValues(stmt, FParamValues);
    } catch (const Exception& e) {
        sqlite3_finalize(stmt);
        RaiseError(e);
    }
    // Asynchronously the first prepared statement and the rest of the text go to the worker, and
    // AfterExecute follows in AsyncDone.
    if (IsAsync()) {
        StartAsync(stmt, false, tail);
        return;
    }
    qint64 changes = 0;
    for (;;) {
        const sqlite3_int64 total = sqlite3_total_changes64(db);
        const int rc = StepAll(stmt, nullptr);
        if (rc != SQLITE_DONE) {
            const EFDDBEngineException e(QString::fromUtf8(sqlite3_errmsg(db)), rc);
            sqlite3_finalize(stmt);
            // Changes of statements that completed before the failure stay in RowsAffected.
            FRowsAffected = changes;
            RaiseError(e);
        }
        changes += CompletedChanges(db, total);
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (IsBlankSQL(tail))
            break;
        try {
            QString next;
            stmt = PrepareStatement(db, tail, &next);
            tail = next;
        } catch (const Exception& e) {
            FRowsAffected = changes;
            RaiseError(e);
        }
        // A rest of only comments ends the loop.
        if (!stmt)
            break;
    }
    FRowsAffected = changes;
    CallEvent(FAfterExecute);
}

// Returns the changes of a synchronous run; an asynchronous one returns 0 at once, its count
// arriving in AsyncDone.
qint64 TFDQuery::ExecSQL(const QString& ASQL)
{
    Close();
    FSQL->SetText(ASQL);
    ExecSQL();
    return FRowsAffected;
}

// Prepares the first statement only to see whether it returns columns, then discards it; Open or
// ExecSQL prepares the text again. Returns true when it opened.
bool TFDQuery::OpenOrExecute()
{
    Close();
    bool hasResult = false;
    try {
        sqlite3* db = CheckConnection();
        sqlite3_stmt* stmt = Prepare(db, FSQL->Text(), nullptr);
        hasResult = sqlite3_column_count(stmt) > 0;
        sqlite3_finalize(stmt);
    } catch (const Exception& e) {
        RaiseError(e);
    }
    if (hasResult)
        Open();
    else
        ExecSQL();
    return hasResult;
}

// The UpdateTableName option wins; otherwise every column with an origin must come from one table,
// compared without case. Columns from both orders and customers give an empty name, so edits are
// refused.
QString TFDQuery::UpdateTable() const
{
    if (!UpdateOptions()->UpdateTableName().isEmpty())
        return UpdateOptions()->UpdateTableName();
    QString table;
    for (int i = 0; i < FieldDefs()->Count(); ++i) {
        const QString t = FieldDefs()->Items(i)->OriginTable;
        if (t.isEmpty())
            continue;
        if (table.isEmpty())
            table = t;
        else if (table.compare(t, Qt::CaseInsensitive) != 0)
            return QString();
    }
    return table;
}

namespace {
// A column with no known origin falls back to the field's name.
QString OriginColumnOf(const TFieldDef* ADef)
{
    return ADef->OriginColumn.isEmpty() ? ADef->Name() : ADef->OriginColumn;
}
}  // namespace

QList<int> TFDQuery::KeyColumns() const
{
    QList<int> keys;
    // Fields flagged pfInKey decide the key whenever any field is flagged.
    for (TField* f : Fields()->List())
        if (f->ProviderFlags().testFlag(TField::pfInKey) && f->FieldNo() >= 0)
            keys.append(f->FieldNo());
    if (!keys.isEmpty())
        return keys;
    // The table's primary key, when every column of it is in the result.
    const QString table = UpdateTable();
    QStringList pk;
    try {
        sqlite3* db = FConnection ? Connection()->Handle() : nullptr;
        if (db) {
            sqlite3_stmt* stmt = PrepareStatement(db, QStringLiteral("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"), nullptr);
            BindSQLiteValues(stmt, {table});
            while (sqlite3_step(stmt) == SQLITE_ROW)
                pk << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
    } catch (const Exception&) {
        // A key that cannot be read is treated like a table without one.
        pk.clear();
    }
    for (const QString& col : pk) {
        int found = -1;
        for (int i = 0; i < FieldDefs()->Count() && found < 0; ++i)
            if (OriginColumnOf(FieldDefs()->Items(i)).compare(col, Qt::CaseInsensitive) == 0)
                found = i;
        // A key column missing from the result means the primary key cannot identify rows, so it
        // is dropped.
        if (found < 0) {
            keys.clear();
            break;
        }
        keys.append(found);
    }
    if (!keys.isEmpty())
        return keys;
    // Last resort: every column with an origin, so the WHERE clause matches on all of them.
    for (int i = 0; i < FieldDefs()->Count(); ++i)
        if (!FieldDefs()->Items(i)->OriginColumn.isEmpty())
            keys.append(i);
    return keys;
}

void TFDQuery::InternalPost(const TRecordValues& AOld, const TRecordValues& ANew, bool AInserting)
{
    if (UpdateOptions()->ReadOnly())
        throw EFDException(QStringLiteral("%1: Cannot modify a read-only dataset").arg(Name()));
    const QString table = UpdateTable();
    if (table.isEmpty() || !FConnection)
        throw EFDException(QStringLiteral("%1: Cannot write the record: its columns do not come from one table").arg(Name()));
    QStringList cols;
    QVariantList values;
    QString sql;
    if (AInserting) {
        for (int i = 0; i < FieldDefs()->Count(); ++i) {
            const TFieldDef* def = FieldDefs()->Items(i);
            // With an explicit update table, columns without an origin are written under their
            // field names.
            if (def->OriginColumn.isEmpty() && UpdateOptions()->UpdateTableName().isEmpty())
                continue;
            // Null values are left out so the table's defaults apply; an INTEGER PRIMARY KEY
            // column then gets a new rowid.
            if (ANew.value(i).isNull())
                continue;
            cols << QuoteIdent(OriginColumnOf(def));
            values << ANew.value(i);
        }
        // With no non-null value the row takes every default.
        if (cols.isEmpty())
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(table));
        else
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(QuoteIdent(table), cols.join(QStringLiteral(", ")),
                           QStringList(QList<QString>(cols.size(), QStringLiteral("?"))).join(QStringLiteral(", ")));
    } else {
        for (int i = 0; i < FieldDefs()->Count(); ++i) {
            const TFieldDef* def = FieldDefs()->Items(i);
            // Only columns from a table whose value changed are set, so an unchanged record sends
            // no statement.
            if (def->OriginColumn.isEmpty() || ANew.value(i) == AOld.value(i))
                continue;
            cols << QuoteIdent(OriginColumnOf(def)) + QStringLiteral(" = ?");
            values << ANew.value(i);
        }
        if (cols.isEmpty())
            return;
        QStringList where;
        for (int k : KeyColumns()) {
            const QString col = QuoteIdent(OriginColumnOf(FieldDefs()->Items(k)));
            // Old key values find the row; a null key uses IS NULL because = NULL matches nothing
            // in SQL. Key values follow the SET values, matching the order of the placeholders.
            if (AOld.value(k).isNull())
                where << col + QStringLiteral(" IS NULL");
            else {
                where << col + QStringLiteral(" = ?");
                values << AOld.value(k);
            }
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(QuoteIdent(table), cols.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    }
    qint64 changed = 0;
    try {
        // Example: changing Name of the row with id 7 runs UPDATE "t" SET "Name" = ? WHERE "id" =
        // ? with the new name and 7.
        changed = Connection()->ExecSQL(sql, values);
    } catch (const Exception& e) {
        RaiseError(e);
    }
    // An update must change exactly one row: 0 means the old values no longer match, and more than
    // 1 means the key does not single out the row.
    if (!AInserting && changed != 1)
        throw EFDException(QStringLiteral("%1: The update changed %2 records instead of 1; the record was changed or removed by someone else").arg(Name()).arg(changed));
}

void TFDQuery::InternalDelete(const TRecordValues& AOld)
{
    if (UpdateOptions()->ReadOnly())
        throw EFDException(QStringLiteral("%1: Cannot modify a read-only dataset").arg(Name()));
    const QString table = UpdateTable();
    if (table.isEmpty() || !FConnection)
        throw EFDException(QStringLiteral("%1: Cannot delete the record: its columns do not come from one table").arg(Name()));
    QStringList where;
    QVariantList values;
    for (int k : KeyColumns()) {
        const QString col = QuoteIdent(OriginColumnOf(FieldDefs()->Items(k)));
        if (AOld.value(k).isNull())
            where << col + QStringLiteral(" IS NULL");
        else {
            where << col + QStringLiteral(" = ?");
            values << AOld.value(k);
        }
    }
    // With no key column the WHERE clause would be empty, so deleting is refused.
    if (where.isEmpty())
        throw EFDException(QStringLiteral("%1: Cannot delete the record: no key columns").arg(Name()));
    qint64 changed = 0;
    try {
        changed = Connection()->ExecSQL(QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdent(table), where.join(QStringLiteral(" AND "))), values);
    } catch (const Exception& e) {
        RaiseError(e);
    }
    // Exactly one row must go, for the same reasons as an update.
    if (changed != 1)
        throw EFDException(QStringLiteral("%1: The delete removed %2 records instead of 1; the record was changed or removed by someone else").arg(Name()).arg(changed));
}

// ---------------------------------------------------------------- memory table

TFDMemTable::TFDMemTable(TComponent* AOwner) : TFDDataSet(AOwner)
{
    FetchOptions()->SetMode(TFDFetchOptions::fmAll);
}

// ---------------------------------------------------------------- metadata

TFDMetaInfoQuery::TFDMetaInfoQuery(TComponent* AOwner) : TFDDataSet(AOwner)
{
    // Metadata rows are read-only; InternalPost and InternalDelete refuse edits as well.
    UpdateOptions()->SetReadOnly(true);
}

TFDMetaInfoQuery::~TFDMetaInfoQuery()
{
    SetComponentStateFlag(csDestroying, true);
    Close();
    if (FConnection)
        Connection()->DetachDataSet(this);
}

void TFDMetaInfoQuery::SetConnection(TFDConnection* AConnection)
{
    if (AConnection == FConnection.data())
        return;
    Close();
    if (FConnection) {
        Connection()->DetachDataSet(this);
        RemoveFreeNotification(FConnection);
    }
    FConnection = AConnection;
    if (AConnection) {
        AConnection->AttachDataSet(this);
        FreeNotification(AConnection);
    }
}

void TFDMetaInfoQuery::SetMetaInfoKind(TFDMetaInfoKind A)
{
    // Changing the kind closes the query; the new kind is read at the next open.
    if (A == FKind)
        return;
    Close();
    FKind = A;
}

void TFDMetaInfoQuery::Notification(TComponent* AComponent, TOperation AOperation)
{
    TFDDataSet::Notification(AComponent, AOperation);
    if (AOperation == TOperation::opRemove && AComponent == FConnection.data()) {
        Close();
        FConnection = nullptr;
    }
}

void TFDMetaInfoQuery::InternalPost(const TRecordValues&, const TRecordValues&, bool)
{
    throw EFDException(QStringLiteral("%1: Cannot modify a read-only dataset").arg(Name()));
}

void TFDMetaInfoQuery::InternalDelete(const TRecordValues&)
{
    throw EFDException(QStringLiteral("%1: Cannot modify a read-only dataset").arg(Name()));
}

namespace {

// The name under which mkIndexes lists a rowid table's primary key; mkIndexFields recognizes it
// and lists the key's columns from the table.
const QString kRowidPrimaryKey = QStringLiteral("sqlite_rowid_primary_key");

// Runs a query with bound values and returns every row.
QList<TRecordValues> SelectRows(sqlite3* ADb, const QString& ASQL, const QVariantList& AValues)
{
    // Stepped through StepAll, so the connection's lock is taken once per row.
    sqlite3_stmt* stmt = PrepareStatement(ADb, ASQL, nullptr);
    QList<TRecordValues> rows;
    try {
        BindSQLiteValues(stmt, AValues);
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    const int rc = StepAll(stmt, &rows);
    if (rc != SQLITE_DONE) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(ADb));
        sqlite3_finalize(stmt);
        throw EFDDBEngineException(msg, rc);
    }
    sqlite3_finalize(stmt);
    return rows;
}

}  // namespace

bool TFDMetaInfoQuery::InternalOpen()
{
    if (!FConnection)
        throw EFDException(QStringLiteral("%1: Connection is not defined").arg(Name()));
    if (!Connection()->Connected())
        Connection()->Open();
    sqlite3* db = Connection()->Handle();
    TFieldDefs* defs = FieldDefs();
    defs->Clear();
    // An empty catalog means main for the column and index kinds; the tables kind instead lists
    // every database of the connection.
    const QString catalog = FCatalogName.isEmpty() ? QStringLiteral("main") : FCatalogName;
    QList<TRecordValues> rows;
    // Turns null into an empty string and any other value into text.
    const auto str = [](const QVariant& v) { return v.isNull() ? QVariant(QString()) : QVariant(v.toString()); };
    switch (FKind) {
    case mkTables: {
        defs->AddFieldDef(QStringLiteral("SCHEMA_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("CATALOG_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("TABLE_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("TABLE_TYPE"), TFieldTypes::ftInteger);
        QStringList catalogs;
        if (FCatalogName.isEmpty()) {
            // The connection's databases in their seq order, main first.
            for (const TRecordValues& r : SelectRows(db, QStringLiteral("SELECT name FROM pragma_database_list ORDER BY seq"), {}))
                catalogs << r.at(0).toString();
        } else
            catalogs << FCatalogName;
        for (const QString& c : catalogs) {
            // The catalog names a database of this connection; it is quoted as an identifier.
            const QList<TRecordValues> objects = SelectRows(
                db,
                QStringLiteral("SELECT type, name FROM %1.sqlite_schema WHERE type IN ('table', 'view') "
                               "AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name COLLATE NOCASE")
                    .arg(QuoteIdent(c)),
                {});
            const bool temp = c.compare(QStringLiteral("temp"), Qt::CaseInsensitive) == 0;
            for (const TRecordValues& o : objects) {
                const bool view = o.at(0).toString() == QStringLiteral("view");
                // TABLE_TYPE is 2 for a view, 3 for a table of the temp database and 1 for any
                // other table.
                const int type = view ? 2 : (temp ? 3 : 1);
                // A set ObjectName keeps only the object of that name, compared without case; an
                // empty one keeps all.
                if (!FObjectName.isEmpty() && o.at(1).toString().compare(FObjectName, Qt::CaseInsensitive) != 0)
                    continue;
                // SCHEMA_NAME stays empty for every row.
                rows.append(TRecordValues{QString(), c, o.at(1).toString(), type});
            }
        }
        break;
    }
    case mkTableFields: {
        defs->AddFieldDef(QStringLiteral("COLUMN_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("COLUMN_TYPENAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("COLUMN_DATATYPE"), TFieldTypes::ftInteger);
        defs->AddFieldDef(QStringLiteral("COLUMN_POSITION"), TFieldTypes::ftInteger);
        defs->AddFieldDef(QStringLiteral("COLUMN_PRECISION"), TFieldTypes::ftInteger);
        defs->AddFieldDef(QStringLiteral("COLUMN_SCALE"), TFieldTypes::ftInteger);
        defs->AddFieldDef(QStringLiteral("COLUMN_LENGTH"), TFieldTypes::ftInteger);
        for (const TRecordValues& r : SelectRows(db, QStringLiteral("SELECT cid, name, type FROM pragma_table_info(?1, ?2) ORDER BY cid"),
                                                 {FObjectName, catalog})) {
            const QString type = r.at(2).toString();
            const TSQLiteTypeInfo t = SQLiteDeclaredType(type);
            // COLUMN_DATATYPE holds the field type as its number.
            rows.append(TRecordValues{str(r.at(1)), type, int(t.DataType), r.at(0).toInt() + 1, t.Precision, t.Scale, t.Length});
        }
        break;
    }
    case mkIndexes: {
        defs->AddFieldDef(QStringLiteral("INDEX_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("CONSTRAINT_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("INDEX_TYPE"), TFieldTypes::ftInteger);
        bool hasPrimary = false;
        for (const TRecordValues& r : SelectRows(db, QStringLiteral("SELECT name, \"unique\", origin FROM pragma_index_list(?1, ?2) ORDER BY name COLLATE NOCASE"),
                                                 {FObjectName, catalog})) {
            const QString origin = r.at(2).toString();
            // INDEX_TYPE is 2 for the primary key, 1 for other unique indexes and 0 otherwise; an
            // index made by CREATE INDEX (origin c) has no constraint name, while one made by a
            // UNIQUE or PRIMARY KEY constraint uses its own name.
            const int type = origin == QStringLiteral("pk") ? 2 : (r.at(1).toInt() != 0 ? 1 : 0);
            const QString constraint = origin == QStringLiteral("c") ? QString() : r.at(0).toString();
            rows.append(TRecordValues{str(r.at(0)), constraint, type});
            hasPrimary = hasPrimary || type == 2;
        }
        // A rowid table's INTEGER PRIMARY KEY is the table's own key, not an index of its own:
        // it is listed under a name SQLite reserves, so no index of the user's can have it.
        if (!hasPrimary && !SelectRows(db, QStringLiteral("SELECT 1 FROM pragma_table_info(?1, ?2) WHERE pk > 0"), {FObjectName, catalog}).isEmpty())
            rows.append(TRecordValues{kRowidPrimaryKey, kRowidPrimaryKey, 2});
        break;
    }
    case mkIndexFields: {
        defs->AddFieldDef(QStringLiteral("COLUMN_NAME"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("SORT_ORDER"), TFieldTypes::ftWideString);
        defs->AddFieldDef(QStringLiteral("COLUMN_POSITION"), TFieldTypes::ftInteger);
        defs->AddFieldDef(QStringLiteral("FILTER"), TFieldTypes::ftWideString);
        // The rowid key has no index to read, so its columns come from the table named by
        // BaseObjectName, in key order.
        if (FObjectName == kRowidPrimaryKey && !FBaseObjectName.isEmpty()) {
            for (const TRecordValues& r : SelectRows(db, QStringLiteral("SELECT pk, name FROM pragma_table_info(?1, ?2) WHERE pk > 0 ORDER BY pk"),
                                                     {FBaseObjectName, catalog}))
                rows.append(TRecordValues{str(r.at(1)), QStringLiteral("A"), r.at(0).toInt(), QString()});
            break;
        }
        QString sql = QStringLiteral("SELECT seqno, name, \"desc\" FROM pragma_index_xinfo(?1, ?3) WHERE key = 1");
        if (!FBaseObjectName.isEmpty())
            sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM pragma_index_list(?2, ?3) il WHERE il.name = ?1 COLLATE NOCASE)");
        sql += QStringLiteral(" ORDER BY seqno");
        for (const TRecordValues& r : SelectRows(db, sql, {FObjectName, FBaseObjectName, catalog}))
            rows.append(TRecordValues{str(r.at(1)), r.at(2).toInt() != 0 ? QStringLiteral("D") : QStringLiteral("A"), r.at(0).toInt() + 1, QString()});
        break;
    }
    default:
        // Any other kind raises, naming the kind by its enum key.
        throw EFDException(QStringLiteral("%1: Metadata kind %2 is not supported")
                               .arg(Name(), QString::fromLatin1(QMetaEnum::fromType<TFDMetaInfoKind>().valueToKey(FKind))));
    }
    SetRecords(std::move(rows));
    return true;
}
