// What recording a statement adds to it: the same statements through the Query Tool (SQLite's
// verdict on the text, the statement run on its worker thread, its end event, the step written
// to the session's file) and through a bare asynchronous query on the same connection. A table
// of 10,000 rows; a one-row update (a change, asked about once, then "Don't ask again") and a
// one-row select.
#include "inspector/core/kestrin.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdconninspectors.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/forms.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

const char* const kStatements[] = {"update Sales set amount = amount + 1 where id = 5000",
                                   "select id, amount, note from Sales where id = 5000"};

struct Host {
    TDataModule* DM;
    TFDConnection* Conn;
    TZKVAMOKestrinForm* Window;
    TZKVAMOToolInstTFDConnQuery* Tool = nullptr;

    Host()
    {
        DM = new TDataModule(Application());
        DM->SetName(QStringLiteral("dmBench"));
        Conn = new TFDConnection(DM);
        Conn->SetName(QStringLiteral("Conn"));
        Conn->Params()->Add(QStringLiteral("Database=:memory:"));
        Conn->Open();
        Conn->ExecSQL(QStringLiteral(
            "create table Sales (id integer primary key, year int, amount numeric(10,2), note text);"
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) "
            "insert into Sales select i, 2000 + i % 25, (i % 1000) * 1.25, 'note ' || i from n;"));
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        KestrinPlugins().AddTransform(new TZKVAMOTxTFDConnection());
        Window = new TZKVAMOKestrinForm(Application());
        auto* cv = qobject_cast<TZKCVKestrin*>(Window->UITools());
        TTMSFNCTreeViewNode* n = nullptr;
        cv->TreeDisp()->NodeByDBKey(QString::number(Conn->HashCode()), n);
        cv->OpenNode(n);
        for (TZKCVToolInstance* t : cv->ComponentTabs().value(QString::number(Conn->HashCode()))->ToolInstances())
            if (auto* q = qobject_cast<TZKVAMOToolInstTFDConnQuery*>(t))
                Tool = q;
        // The user answered the first question with "Don't ask again for this tab".
        Tool->SetAskBeforeChanges(false);
    }
    ~Host()
    {
        Window->Free();
        DM->Free();
    }
};

void BM_StatementThroughTheQueryTool(benchmark::State& AState)
{
    Host host;
    const QString sql = QString::fromLatin1(kStatements[AState.range(0)]);
    TZKSSession* session = host.Tool->Session();
    const int before = session->StepCount();
    for (auto _ : AState) {
        host.Tool->RunStatement(sql);
        while (host.Tool->Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (session->StepCount() - before != int(AState.iterations()))
        AState.SkipWithError("a statement was not recorded");
}
BENCHMARK(BM_StatementThroughTheQueryTool)->ArgName("select")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StatementBare(benchmark::State& AState)
{
    Host host;  // the same window, so that both run beside the same event loop
    const QString sql = QString::fromLatin1(kStatements[AState.range(0)]);
    auto* q = new TFDQuery(nullptr);
    q->SetConnection(host.Conn);
    q->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
    for (auto _ : AState) {
        q->Close();
        q->SQL()->SetText(sql);
        q->OpenOrExecute();
        while (q->Executing() || q->State() == TDataSet::dsOpening)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    q->Free();
}
BENCHMARK(BM_StatementBare)->ArgName("select")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The verdict alone: every statement of the text prepared once more and judged.
void BM_JudgeSQL(benchmark::State& AState)
{
    Host host;
    const QString sql = QString::fromLatin1(kStatements[AState.range(0)]);
    for (auto _ : AState)
        benchmark::DoNotOptimize(host.Conn->JudgeSQL(sql));
}
BENCHMARK(BM_JudgeSQL)->ArgName("select")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The step alone: made as the tool makes it and written to the session's file.
void BM_RecordStatementStep(benchmark::State& AState)
{
    Host host;
    const QString sql = QString::fromLatin1(kStatements[0]);
    for (auto _ : AState) {
        std::unique_ptr<TZKSSessionStepAction> step = host.Tool->NewAction(QStringLiteral("Statement"), sql, true);
        host.Tool->RecordAction(std::move(step), QStringLiteral("Records affected = 1"));
    }
}
BENCHMARK(BM_RecordStatementStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application()->SetShowErrorDialogs(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
