// One recorded property edit in the Object Plus tool with two forms of 1024x780 open: from the
// edit (node update check, write with before screenshots, changed with after screenshots) to
// the step in the session store; against the same edit in a bare object inspector.
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/stdctrls.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

struct Host {
    TForm* Form1 = new TForm(Application());
    TForm* Form2 = new TForm(Application());
    TButton* Button = nullptr;
    TZKVAMOKestrinForm* Window = nullptr;
    TZKVAMOToolInstTObjectInspector* Tool = nullptr;

    Host()
    {
        Form1->SetName(QStringLiteral("Form1"));
        Form1->SetBounds(0, 0, 1024, 780);
        Form2->SetName(QStringLiteral("Form2"));
        Form2->SetBounds(0, 0, 1024, 780);
        Button = new TButton(Form1);
        Button->SetName(QStringLiteral("Button1"));
        Button->SetParent(Form1);
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        Window = new TZKVAMOKestrinForm(Application());
        auto* cv = qobject_cast<TZKCVKestrin*>(Window->UITools());
        TTMSFNCTreeViewNode* n = nullptr;
        cv->TreeDisp()->NodeByDBKey(QString::number(Button->HashCode()), n);
        cv->OpenNode(n);
        for (TZKCVToolInstance* t : cv->ComponentTabs().value(QString::number(Button->HashCode()))->ToolInstances())
            if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
                Tool = oi;
    }
    ~Host()
    {
        Window->Free();
        Form1->Free();
        Form2->Free();
    }
};

void BM_ObjectPlusRecordedEdit(benchmark::State& AState)
{
    Host h;
    if (!h.Tool) {
        AState.SkipWithError("no tool");
        return;
    }
    TTMSFNCObjectInspector* oi = h.Tool->OIProperties();
    TTMSFNCTreeViewNode* size = oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size"));
    int i = 0;
    for (auto _ : AState)
        oi->EditNodeValue(size, QString::number(10 + (++i % 2)));
}
BENCHMARK(BM_ObjectPlusRecordedEdit)->Unit(benchmark::kMillisecond);

void BM_BareInspectorEdit(benchmark::State& AState)
{
    TComponent owner(nullptr);
    auto* form = new TForm(&owner);
    form->SetBounds(0, 0, 1024, 780);
    auto* button = new TButton(form);
    button->SetParent(form);
    auto* oi = new TTMSFNCObjectInspector(&owner);
    oi->SetObject(button);
    TTMSFNCTreeViewNode* size = oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size"));
    int i = 0;
    for (auto _ : AState)
        oi->EditNodeValue(size, QString::number(10 + (++i % 2)));
}
BENCHMARK(BM_BareInspectorEdit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
