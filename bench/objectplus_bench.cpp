// One recorded property edit in the Object Plus tool with 2 or 8 forms of 1024x780 open, each
// with content like the sample's (labels and edits, a list box, a grid of text): from the edit
// (node update check, write with before screenshots, changed with after screenshots) to the step
// in the session store; the same edit in a bare object inspector; the 8-form edit against the
// 2-form one in the same run; and the resident memory that 200 recorded screenshots add.
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionredaction.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/session/zkpng.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/grid.h"
#include "platform/ui/listbox.h"
#include "platform/ui/stdctrls.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

template <class T> T* Make(TForm* AForm, TFmxObject* AParent, const QString& AName)
{
    auto* c = new T(AForm);
    c->SetName(AName);
    c->SetParent(AParent);
    return c;
}

// A form like the sample's main form: a strip of labels and edits, a list box of items and a
// grid of text filling the rest.
TForm* ContentForm(const QString& AName, int ASeed, TButton** AButton = nullptr)
{
    auto* form = new TForm(Application());
    form->SetName(AName);
    form->SetBounds(0, 0, 1024, 780);
    auto* top = Make<TPanel>(form, form, QStringLiteral("pnlTop"));
    top->SetAlign(TAlignLayout::Top);
    top->SetHeight(150);
    for (int i = 0; i < 4; ++i) {
        auto* label = Make<TLabel>(form, top, QStringLiteral("Label%1").arg(i));
        label->SetBounds(10 + (i % 2) * 500, 10 + (i / 2) * 60, 160, 24);
        label->SetText(QStringLiteral("Customer name %1").arg(i + ASeed));
        auto* edit = Make<TEdit>(form, top, QStringLiteral("Edit%1").arg(i));
        edit->SetBounds(180 + (i % 2) * 500, 8 + (i / 2) * 60, 300, 28);
        edit->SetText(QStringLiteral("The Quick Brown Fox %1 Jumped over the lazy moon").arg(i * 7 + ASeed));
    }
    auto* button = Make<TButton>(form, top, QStringLiteral("Button1"));
    button->SetBounds(10, 120, 120, 24);
    button->SetText(QStringLiteral("Apply"));
    if (AButton)
        *AButton = button;
    auto* list = Make<TListBox>(form, form, QStringLiteral("ListBox1"));
    list->SetAlign(TAlignLayout::Left);
    list->SetWidth(260);
    for (int i = 0; i < 30; ++i) {
        auto* item = Make<TListBoxItem>(form, list, QStringLiteral("ListBoxItem%1").arg(i));
        item->SetText(QStringLiteral("Order %1 - %2 items").arg(1000 + i * 13 + ASeed).arg(i % 9 + 1));
    }
    auto* grid = Make<TStringGrid>(form, form, QStringLiteral("StringGrid1"));
    grid->SetAlign(TAlignLayout::Client);
    grid->SetColumns({QStringLiteral("Order"), QStringLiteral("Customer"), QStringLiteral("Date"),
                      QStringLiteral("Amount"), QStringLiteral("Region")});
    QVector<QStringList> rows;
    for (int r = 0; r < 60; ++r)
        rows.append({QString::number(5000 + r + ASeed), QStringLiteral("Customer %1").arg((r * 37 + ASeed) % 97),
                     QStringLiteral("2026-%1-%2").arg(r % 12 + 1, 2, 10, QLatin1Char('0')).arg(r % 28 + 1, 2, 10, QLatin1Char('0')),
                     QString::number((r * 1234.56 + ASeed) / 7.0, 'f', 2), QStringLiteral("Region %1").arg(r % 5)});
    grid->SetRows(rows);
    // Shown and exposed, as a host's forms are.
    form->Show();
    QCoreApplication::processEvents();
    return form;
}

struct Host {
    QList<TForm*> Forms;
    TButton* Button = nullptr;
    TZKVAMOKestrinForm* Window = nullptr;
    TZKCVKestrin* CV = nullptr;
    TZKVAMOToolInstTObjectInspector* Tool = nullptr;

    explicit Host(int AForms)
    {
        for (int i = 0; i < AForms; ++i)
            Forms.append(ContentForm(QStringLiteral("Form%1").arg(i + 1), i, i == 0 ? &Button : nullptr));
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        Window = new TZKVAMOKestrinForm(Application());
        CV = qobject_cast<TZKCVKestrin*>(Window->UITools());
        TTMSFNCTreeViewNode* n = nullptr;
        CV->TreeDisp()->NodeByDBKey(QString::number(Button->HashCode()), n);
        CV->OpenNode(n);
        for (TZKCVToolInstance* t : CV->ComponentTabs().value(QString::number(Button->HashCode()))->ToolInstances())
            if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
                Tool = oi;
    }
    ~Host()
    {
        Window->Free();
        for (TForm* f : Forms)
            f->Free();
    }
    TZKSSession* Session() const { return CV->Repository()->Session(); }
    // One recorded edit: the button's font size, so the first form changes and the others do not.
    void Edit(int AIndex)
    {
        TTMSFNCObjectInspector* oi = Tool->OIProperties();
        oi->EditNodeValue(oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size")), QString::number(10 + (AIndex % 2)));
    }
};

double ResidentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident memory added by 200 recorded screenshots of a 1024x780 form with content, each one
// different from the one before, through the repository's ScreenShot (the object inspector's
// path), once they are all in the store; then after every one of them has been asked for again,
// as the session view does. Registered first: memory freed by the other benchmarks would hide
// growth (run it alone for its figure).
void BM_ScreenshotMemory200(benchmark::State& AState)
{
    for (auto _ : AState) {
        Host h(1);
        TZKSRepository* repo = h.CV->Repository();
        repo->ScreenShot(QStringLiteral("Form1"));  // first-use allocations of painting and encoding
        h.Session()->SessionStore()->FlushBitmaps();
        const double before = ResidentMB();
        // Each picture differs from the one before (a label's text), as in a session of edits:
        // none is stored as a copy of another.
        auto* label = qobject_cast<TLabel*>(h.Forms.first()->FindComponent(QStringLiteral("Label0")));
        QList<TGUID> ids;
        for (int i = 0; i < 200; ++i) {
            label->SetText(QStringLiteral("Customer name %1").arg(1000 + i));
            ids.append(repo->ScreenShot(QStringLiteral("Form1")));
        }
        h.Session()->SessionStore()->FlushBitmaps();
        const double recorded = ResidentMB();
        qint64 pixels = 0;
        for (const TGUID& id : std::as_const(ids))
            pixels += h.Session()->BitmapByGuid(id)->width();
        const double read = ResidentMB();
        AState.counters["rss_growth_MB"] = recorded - before;
        AState.counters["rss_growth_after_reading_all_MB"] = read - before;
        if (pixels != 200LL * 1024)
            AState.SkipWithError("a screenshot did not come back whole");
    }
}
BENCHMARK(BM_ScreenshotMemory200)->Iterations(1)->Unit(benchmark::kMillisecond);

// The CPU time of the calling thread so far, in ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_ObjectPlusRecordedEdit(benchmark::State& AState)
{
    Host h(static_cast<int>(AState.range(0)));
    if (!h.Tool) {
        AState.SkipWithError("no tool");
        return;
    }
    int i = 0;
    const int stepsBefore = h.Session()->StepCount();
    const double cpuBefore = ThreadCpuMs();
    for (auto _ : AState)
        h.Edit(++i);
    // What the host's own thread spent per edit (the pictures are encoded on workers).
    AState.counters["host_thread_ms"] = (ThreadCpuMs() - cpuBefore) / qMax(1, i);
    if (h.Session()->StepCount() - stepsBefore != i)
        AState.SkipWithError("edits not recorded");
}
BENCHMARK(BM_ObjectPlusRecordedEdit)->ArgName("forms")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

// The 8-form edit against the 2-form edit, hosts taking turns so that both meet the same load.
// The time reported is that of the edits alone (hosts are made and freed outside it).
void BM_RecordedEditRatio8To2(benchmark::State& AState)
{
    constexpr int Rounds = 3;
    constexpr int EditsPerRound = 6;
    for (auto _ : AState) {
        double ms[2] = {0, 0};
        for (int round = 0; round < Rounds; ++round)
            for (int k = 0; k < 2; ++k) {
                Host h(k == 0 ? 2 : 8);
                h.Edit(0);  // the first edit warms the tool up
                QElapsedTimer t;
                t.start();
                for (int e = 1; e <= EditsPerRound; ++e)
                    h.Edit(e);
                ms[k] += t.nsecsElapsed() / 1e6;
            }
        AState.SetIterationTime((ms[0] + ms[1]) / 1000.0);
        AState.counters["ms_per_edit_2_forms"] = ms[0] / (Rounds * EditsPerRound);
        AState.counters["ms_per_edit_8_forms"] = ms[1] / (Rounds * EditsPerRound);
        AState.counters["ratio_8_to_2"] = ms[1] / ms[0];
    }
}
BENCHMARK(BM_RecordedEditRatio8To2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What one screenshot of a form with content costs: painting it (on the user-interface thread),
// comparing two equal pictures, and encoding it as PNG (on a worker thread) with the session's
// writer (unfiltered rows at zlib levels 1, 3, 6 and 9; the Sub, Up and Paeth row filters at
// level 1) and with Qt's writer at its default; "png_KB" is the size.
void BM_FormPicture(benchmark::State& AState)
{
    Host h(1);
    auto* root = qobject_cast<TZKSRepoForm*>(h.CV->Repository()->Roots().value(0));
    for (auto _ : AState)
        benchmark::DoNotOptimize(root->ScreenShot().constBits());
}
BENCHMARK(BM_FormPicture)->Unit(benchmark::kMillisecond);

// One picture of the shown form three ways, into a reused buffer: as the repository takes it
// (from what the window painted), painted again, and a plain copy of the window's pixels (the
// floor: a memcpy of its rows).
void BM_ShownFormPictureWays(benchmark::State& AState)
{
    Host h(1);
    auto* root = qobject_cast<TZKSRepoForm*>(h.CV->Repository()->Roots().value(0));
    TCustomForm* form = root ? root->Form() : nullptr;
    if (!form || !form->Widget()->isVisible()) {
        AState.SkipWithError("no shown form");
        return;
    }
    QImage buffer;
    if (AState.range(0) == 0 && !form->CopyShownToImage(buffer, 1.0f)) {
        AState.SkipWithError("the form's pixels cannot be copied here");
        return;
    }
    const QImage source = buffer.isNull() ? form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32) : buffer;
    QImage plain(source.size(), source.format());
    for (auto _ : AState) {
        switch (AState.range(0)) {
        case 0:
            root->ScreenShotInto(buffer);
            break;
        case 1:
            form->PaintToImage(buffer, 1.0f);
            break;
        default:
            for (int y = 0; y < source.height(); ++y)
                std::memcpy(plain.scanLine(y), source.constScanLine(y), size_t(source.bytesPerLine()));
            break;
        }
        benchmark::DoNotOptimize(buffer.constBits());
        benchmark::DoNotOptimize(plain.constBits());
    }
}
BENCHMARK(BM_ShownFormPictureWays)->ArgName("way")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ComparePictures(benchmark::State& AState)
{
    Host h(1);
    auto* root = qobject_cast<TZKSRepoForm*>(h.CV->Repository()->Roots().value(0));
    const QImage a = root->ScreenShot();
    const QImage b = root->ScreenShot();
    for (auto _ : AState)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ComparePictures)->Unit(benchmark::kMillisecond);

void BM_PngEncodeForm(benchmark::State& AState)
{
    Host h(1);
    auto* root = qobject_cast<TZKSRepoForm*>(h.CV->Repository()->Roots().value(0));
    const QImage picture = root->ScreenShot();
    const int level = static_cast<int>(AState.range(0));
    const auto filter = static_cast<ZKPng::TFilter>(AState.range(1));
    QByteArray png;
    for (auto _ : AState) {
        if (level < 0) {
            png.clear();
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            picture.save(&b, "PNG");
        } else
            png = ZKPng::Encode(picture, level, filter);
        benchmark::DoNotOptimize(png.data());
    }
    AState.counters["png_KB"] = png.size() / 1024.0;
    QImage back;
    if (!back.loadFromData(png, "PNG") || back.convertToFormat(picture.format()) != picture)
        AState.SkipWithError("the PNG does not give the pixels back");
}
BENCHMARK(BM_PngEncodeForm)
    ->ArgNames({"level", "filter"})
    ->Args({-1, 0})  // Qt's writer, default settings
    ->Args({1, 0})   // filter None
    ->Args({3, 0})
    ->Args({6, 0})
    ->Args({9, 0})
    ->Args({1, 1})   // Sub
    ->Args({1, 2})   // Up
    ->Args({1, 4})   // Paeth
    ->Unit(benchmark::kMillisecond);

// What masking adds to a recorded edit: 2 forms, each with a password edit (as the sample has),
// edited as above; then the masking work of the same number of edits alone (a before and an
// after picture of each form filled, the step's values masked) on the same pictures: the share
// is the masking time over the edit time. "marked" adds a component marked private, so that
// every widget of the pictured form is asked instead of the line edits only. The layout record
// that each painted picture is compared with (for redacted copies) is measured the same way, for
// the one form that changes with every edit.
void BM_MaskingShareOfEdit(benchmark::State& AState)
{
    constexpr int Edits = 30;
    const bool marked = AState.range(0) != 0;
    for (auto _ : AState) {
        Host h(2);
        QList<QWidget*> bases;
        for (TForm* f : std::as_const(h.Forms)) {
            auto* password = Make<TEdit>(f, qobject_cast<TFmxObject*>(f->FindComponent(QStringLiteral("pnlTop"))),
                                         QStringLiteral("EditPassword"));
            password->SetBounds(680, 120, 200, 24);
            password->SetPassword(true);
            password->SetText(QStringLiteral("Sample-Secret-7"));
            bases.append(f->Widget());
        }
        if (marked)
            ZKPrivacy::MarkPrivate(h.Forms.first()->FindComponent(QStringLiteral("ListBox1")));
        QCoreApplication::processEvents();
        h.Edit(0);
        QElapsedTimer t;
        t.start();
        for (int e = 1; e <= Edits; ++e)
            h.Edit(e);
        const double editMs = t.nsecsElapsed() / 1e6;
        auto* root = qobject_cast<TZKSRepoForm*>(h.CV->Repository()->Roots().value(0));
        QImage picture = root->ScreenShot();
        TZKSSessionStepInspector step;
        step.SetPropertyName(QStringLiteral("Text"));
        step.SetSubject(h.Forms.first()->FindComponent(QStringLiteral("EditPassword")), TTypeKind::tkUString);
        t.restart();
        for (int e = 1; e <= Edits; ++e) {
            for (int k = 0; k < 2; ++k)
                for (QWidget* base : std::as_const(bases))
                    ZKPrivacy::MaskPicture(picture, base);
            step.SetPreviousValue(QStringLiteral("a"));
            ZKPrivacy::MaskStep(&step);
        }
        const double maskMs = t.nsecsElapsed() / 1e6;
        // The layout record each painted picture is compared with (for redacted copies).
        t.restart();
        for (int e = 1; e <= Edits; ++e)
            for (int k = 0; k < 2; ++k)
                benchmark::DoNotOptimize(ZKRedaction::FormLayoutRecord(h.Forms.first(), QStringLiteral("Form1")).size());
        const double layoutMs = t.nsecsElapsed() / 1e6;
        if (marked)
            ZKPrivacy::MarkPrivate(h.Forms.first()->FindComponent(QStringLiteral("ListBox1")), false);
        AState.SetIterationTime((editMs + maskMs) / 1000.0);
        AState.counters["ms_per_edit"] = editMs / Edits;
        AState.counters["masking_ms_per_edit"] = maskMs / Edits;
        AState.counters["masking_share_pct"] = 100.0 * maskMs / editMs;
        AState.counters["layout_ms_per_edit"] = layoutMs / Edits;
        AState.counters["layout_share_pct"] = 100.0 * layoutMs / editMs;
    }
}
BENCHMARK(BM_MaskingShareOfEdit)->ArgName("marked")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
