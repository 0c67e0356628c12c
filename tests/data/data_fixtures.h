/*
 * Records the events of data sets, queries, data sources and SQLite functions for tests to
 * compare, and waits on the event loop for a condition. Handlers are bound by name through
 * MakeMethod and append each event's name to Events; OffThread tells a test whether any recorded
 * event ran outside the main thread.
 */
#pragma once
// Handlers that record the events of data sets and queries, and a wait helper.

#include "platform/data/sqlclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

class TEventRecorder : public TComponent {
    Q_OBJECT
public:
    explicit TEventRecorder(TComponent* AOwner) : TComponent(AOwner) {}

    QStringList Events;
    QStringList Errors;
    bool OffThread = false;

    Q_INVOKABLE void BeforeOpen(TDataSet* DataSet) { Record(QStringLiteral("BeforeOpen"), DataSet); }
    Q_INVOKABLE void AfterOpen(TDataSet* DataSet) { Record(QStringLiteral("AfterOpen"), DataSet); }
    Q_INVOKABLE void BeforeExecute(TDataSet* DataSet) { Record(QStringLiteral("BeforeExecute"), DataSet); }
    Q_INVOKABLE void AfterExecute(TDataSet* DataSet) { Record(QStringLiteral("AfterExecute"), DataSet); }
    Q_INVOKABLE void BeforePost(TDataSet* DataSet) { Record(QStringLiteral("BeforePost"), DataSet); }
    Q_INVOKABLE void AfterPost(TDataSet* DataSet) { Record(QStringLiteral("AfterPost"), DataSet); }
    Q_INVOKABLE void AfterClose(TDataSet* DataSet) { Record(QStringLiteral("AfterClose"), DataSet); }
    // Errors gets "db:" plus the message for a database-engine exception and "other:" plus the
    // message for any other kind, so tests can tell them apart.
    Q_INVOKABLE void OnError(TObject* ASender, TObject* AInitiator, Exception* AException)
    {
        Q_UNUSED(AInitiator)
        Record(QStringLiteral("OnError"), ASender);
        Errors << (dynamic_cast<EFDDBEngineException*>(AException) ? QStringLiteral("db:") : QStringLiteral("other:"))
                      + AException->Message();
    }
    Q_INVOKABLE void StateChange(TObject* Sender)
    {
        // Sender must be a TDataSource; its state is turned into a name such as dsBrowse through
        // DataSetStateNames.
        Events << QStringLiteral("State:") + DataSetStateNames().value(qobject_cast<TDataSource*>(Sender)->State());
    }
    Q_INVOKABLE void Calculate(TFDSQLiteFunction* AFunc, TSQLiteInputs* AInputs, TSQLiteOutput* AOutput, TObject* AUserData)
    {
        Q_UNUSED(AFunc)
        Q_UNUSED(AUserData)
        if (AInputs->Inputs(0).AsInt64() < 0)
            throw EConvertError(QStringLiteral("negative input"));
        AOutput->SetAsInt64(AInputs->Inputs(0).AsInt64() + 1);
    }

    // Binds five query events to the invokable methods above by their names.
    void Hook(TFDQuery* AQuery)
    {
        AQuery->SetBeforeOpen(MakeMethod(this, "BeforeOpen"));
        AQuery->SetAfterOpen(MakeMethod(this, "AfterOpen"));
        AQuery->SetBeforeExecute(MakeMethod(this, "BeforeExecute"));
        AQuery->SetAfterExecute(MakeMethod(this, "AfterExecute"));
        AQuery->SetOnError(MakeMethod(this, "OnError"));
    }

private:
    void Record(const QString& AName, TObject* ASender)
    {
        Q_UNUSED(ASender)
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            OffThread = true;
        Events << AName;
    }
};

// Runs the event loop until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& ACondition, int AMilliseconds = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!ACondition()) {
        if (t.elapsed() > AMilliseconds)
            return false;
        // Each pass processes events for up to 20 ms and then sleeps 1 ms; the deadline is checked
        // only between passes, so a wait can overrun it by about one pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
