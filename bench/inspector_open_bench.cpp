// Opening the inspector on a large host, as the start-up component does, until every line the
// opening logged has reached the debug log view: the longest time the event loop could not run
// (the largest gap between the ticks of a 1 ms timer) and the whole cost, for hosts of 10,000 and
// 100,000 components. The host is a form with a tab control of fifty tabs (one shown), each with
// panels of buttons, labels and edits; the application and object inspectors are registered, as
// in the sample. Also counted: the longest pause but one, and the pauses over the target (50 ms at
// 100,000 components, 25 ms at 10,000).
#include "inspector/core/kestrin.h"
#include "inspector/core/logger.h"
#include "inspector/repository/repository.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/logtools.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/tabcontrol.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

namespace {

TForm* MakeHost(int AComponents)
{
    auto* form = new TForm(Application());
    form->SetName(QStringLiteral("frmLarge"));
    form->SetBounds(0, 0, 1024, 780);
    auto* tabs = new TTabControl(form);
    tabs->SetName(QStringLiteral("tcPages"));
    tabs->SetParent(form);
    tabs->SetAlign(TAlignLayout::Client);
    const int perTab = AComponents / 50;
    int made = 2;
    for (int t = 0; t < 50 && made < AComponents; ++t) {
        auto* tab = new TTabItem(form);
        tab->SetName(QStringLiteral("tiPage%1").arg(t));
        tab->SetText(QStringLiteral("Page %1").arg(t));
        tab->SetParent(tabs);
        ++made;
        TPanel* panel = nullptr;
        for (int i = 0; i < perTab - 1 && made < AComponents; ++i, ++made) {
            if (i % 50 == 0) {
                panel = new TPanel(form);
                panel->SetName(QStringLiteral("Panel%1_%2").arg(t).arg(i / 50));
                panel->SetParent(tab);
                panel->SetBounds((i / 50 % 4) * 250, (i / 200) * 200, 240, 190);
                continue;
            }
            TControl* c = nullptr;
            switch (i % 3) {
            case 0: c = new TButton(form); static_cast<TButton*>(c)->SetText(QStringLiteral("Button")); break;
            case 1: c = new TLabel(form); static_cast<TLabel*>(c)->SetText(QStringLiteral("Label text")); break;
            default: c = new TEdit(form); static_cast<TEdit*>(c)->SetText(QStringLiteral("Edit text")); break;
            }
            c->SetName(QStringLiteral("Ctl%1_%2").arg(t).arg(i));
            c->SetParent(panel);
            c->SetBounds(4 + (i % 5) * 46, 4 + (i % 50 / 5) * 18, 44, 16);
        }
    }
    form->Show();
    return form;
}

TZKCVDebugLog* DebugView(TZKVAMOKestrinForm* AWindow)
{
    auto* cv = AWindow ? qobject_cast<TZKCVKestrin*>(AWindow->UITools()) : nullptr;
    return cv && cv->LogPanel() ? cv->LogPanel()->DebugLog() : nullptr;
}

void BM_OpenInspectorAndDeliverItsLog(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());
    KestrinPlugins().Transforms().Clear();
    // The pause the opening must stay under.
    const qint64 targetNs = (n > 10000 ? 50 : 25) * 1000000LL;
    double maxGapMs = 0;
    double secondGapMs = 0;
    qint64 overTarget = 0;
    double openMs = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KestrinPlugins().AddTransform(new TZKVAMOTxTApplication());
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        TForm* host = MakeHost(n);
        QApplication::processEvents();
        GlobalLoggerImpl()->Deliver();
        GlobalLogger().LogQueue();
        const qint64 pushedBefore = GlobalLoggerImpl()->Intake().PushedCount() + GlobalLoggerImpl()->Intake().DroppedCount();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 gap = 0;
        qint64 second = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 d = now - last;
            if (d > gap)
                second = std::exchange(gap, d);
            else if (d > second)
                second = d;
            if (d > targetNs)
                ++overTarget;
            last = now;
        });
        ticker.start();
        TZKVAMOKestrinForm* window = nullptr;
        qint64 openNs = 0;
        QEventLoop loop;
        QTimer::singleShot(0, [&] {
            QElapsedTimer t;
            t.start();
            TZKVAMOKestrinOptions options(false);
            options.SetFormWidth(1024);
            options.SetFormHeight(780);
            window = TZKVAMOKestrinAPI::ShowKestrin(&options);
            openNs = t.nsecsElapsed();
        });
        // Done once every line logged since the opening began has reached the view and "App
        // Comps" lists every component.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TZKCVDebugLog* view = DebugView(window);
            auto* cv = window ? qobject_cast<TZKCVKestrin*>(window->UITools()) : nullptr;
            const TZKLogIntake& intake = GlobalLoggerImpl()->Intake();
            bool listing = false;
            if (cv)
                for (TZKCVDetailTab* tab : cv->ComponentTabs())
                    for (TZKCVToolInstance* tool : tab->ToolInstances())
                        if (auto* comps = qobject_cast<TZKVAMOToolInstAppCompList*>(tool))
                            listing = listing || comps->Loading();
            if (view && cv && cv->Loaded() && !listing && intake.Pending() == 0 && GlobalLoggerImpl()->EntryCount() == 0
                && view->Idle())
                loop.quit();
            if (clock.elapsed() > 60000)
                loop.quit();
        });
        poll.start();
        loop.exec();
        ticker.stop();
        poll.stop();
        maxGapMs = qMax(maxGapMs, gap / 1e6);
        secondGapMs = qMax(secondGapMs, second / 1e6);
        openMs += openNs / 1e6;
        lines += GlobalLoggerImpl()->Intake().PushedCount() + GlobalLoggerImpl()->Intake().DroppedCount() - pushedBefore;

        state.PauseTiming();
        if (window)
            window->Free();
        host->Free();
        KestrinPlugins().Transforms().Clear();
        QApplication::processEvents();
        GlobalLoggerImpl()->Deliver();
        GlobalLogger().LogQueue();
        state.ResumeTiming();
    }
    state.counters["max_gap_ms"] = maxGapMs;
    // The longest pause but one of an opening (a second pause over the target shows behind the
    // longest), and the pauses over the target per opening.
    state.counters["second_gap_ms"] = secondGapMs;
    state.counters["gaps_over_target"] = static_cast<double>(overTarget) / static_cast<double>(state.iterations());
    state.counters["open_call_ms"] = openMs / static_cast<double>(state.iterations());
    state.counters["log_lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenInspectorAndDeliverItsLog)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application()->SetShowErrorDialogs(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
