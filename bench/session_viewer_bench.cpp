// The session viewer opening files: a finished session of 1,000 and of 10,000 steps (every tenth a
// screenshot with its 1024x780 picture) opened in a tab of the viewer as a user does, listed in
// the inspect log with its bookmarks and App Info; the same-run ratio of the two; an unfinished
// store of 1,000 steps recovered to a finished one; and the three crafted files that once
// exhausted the reader, opened and every step shown. "inflated_KB" is what opening read from the
// file, "pictures_KB" what the file's pictures hold: pictures are read only when shown.

#include "inspector/session/sessionrecovery.h"
#include "viewer/sessionviewer.h"

#include "platform/rtl/persistence.h"
#include "platform/widgets/fnctableview.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zlib.h>

namespace {

// Builds one 1024x780 PNG: a light background with 24 white boxes laid out 4 across and 6 down,
// each holding a line of text, so the picture has edges and glyphs rather than a single flat
// colour.
QByteArray ScreenshotPng()
{
    QImage img(1024, 780, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(230, 235, 242));
    for (int i = 0; i < 24; ++i) {
        // Box i sits in column i % 4 and row i / 4. For example, i = 5 gives the box at (270,
        // 170), and i = 23 gives (770, 650), whose far corner (1000, 750) still lies inside the
        // image.
        const QRect r(20 + (i % 4) * 250, 50 + (i / 4) * 120, 230, 100);
        p.fillRect(r, Qt::white);
        p.drawText(r.adjusted(8, 8, -8, 0), QStringLiteral("Edit%1 = The Quick Brown Fox").arg(i));
    }
    // Painting is ended before the image is encoded, so the saved PNG holds every box.
    p.end();
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return b.data();
}

// The written file's path and the summed size of the unencoded PNG bytes of its pictures, which
// becomes the "pictures_KB" counter.
struct TSessionFile {
    QString Path;
    qint64 PictureBytes = 0;
};

// A session of ASteps steps as the store writes it, finished (with "manifest.json") or not.
TSessionFile WriteSession(const QString& ADir, int ASteps, bool AFinished)
{
    // The picture is encoded once per process and reused by every call and every screenshot step.
    static const QByteArray png = ScreenshotPng();
    ZKRegisterSessionClasses();
    TSessionFile f;
    // The step count and the extension ("vamosess" when finished, "vamoinsp" when not) are part of
    // the name. Sessions of different sizes and states can therefore share the one temporary
    // directory.
    f.Path = ADir + QStringLiteral("/PLV.bench.2026-12-13_10-00-00-%1.%2").arg(ASteps).arg(AFinished ? "vamosess" : "vamoinsp");
    // Any file left at this path by an earlier call is removed before the store file is created.
    QFile::remove(f.Path);
    TZKZipStoreFile file(f.Path, TZKZipStoreFile::zfCreate);
    TZKSupSessionManifest manifest(QStringLiteral("bench"));
    TZKSupSessionInfo info(QStringLiteral("bench"));
    file.AddEntry(QStringLiteral("sessioninfo.json"), info.ToJSON().toUtf8());
    // The picture entry is prepared once, outside the loop, and the same entry data is added for
    // every screenshot.
    const TZKZipData pngEntry = ZKZip::Compress(png, 0);
    for (int i = 0; i < ASteps; ++i) {
        std::unique_ptr<TZKSSessionStepLog> step;
        // Steps 9, 19, 29 and so on are screenshots. 1,000 steps give 100 pictures and 10,000 give
        // 1,000, and PictureBytes grows by one PNG size for each.
        if (i % 10 == 9) {
            auto shot = std::make_unique<TZKSSessionScreenShot>(QStringLiteral("frmMain"), QStringLiteral("screenshot %1").arg(i), false);
            file.AddEntry(TZKSupSessionStore::BitmapEntryName(shot->BitmapGuid()), pngEntry);
            manifest.AddBitmap(shot->BitmapGuid());
            f.PictureBytes += png.size();
            step = std::move(shot);
        } else {
            step = std::make_unique<TZKSSessionStepLog>(QStringLiteral("step %1: the user clicked a button on the main form").arg(i), false);
        }
        // Each step goes into its own entry, named from its GUID, and the manifest lists it with
        // its class name in step order.
        file.AddEntry(TZKSupSessionStore::StepEntryName(step->IDGUID()), ObjectJSON::Write(step.get()).toUtf8());
        manifest.AddStep(step->IDGUID(), step->ClassName());
    }
    // Only a finished session gets "manifest.json" and Finish(). An unfinished file lacks both,
    // and that is the state BM_RecoverUnfinished starts from.
    if (AFinished) {
        file.AddEntry(QStringLiteral("manifest.json"), manifest.ToJSON().toUtf8());
        file.Finish();
    }
    return f;
}

// The time OpenFile took in milliseconds, the bytes the store inflated while opening, and the row
// count of the inspect log.
struct TOpened {
    double Ms = 0;
    qint64 Inflated = 0;
    int Listed = 0;
};

TOpened OpenInViewer(TZKViewerForm& AViewer, const QString& APath)
{
    TOpened r;
    QElapsedTimer t;
    t.start();
    // A failed open throws with the viewer's own error text, instead of being timed as if it were
    // a quick open.
    if (!AViewer.OpenFile(APath))
        throw std::runtime_error(AViewer.LastError().toStdString());
    // The measured time covers OpenFile alone. Reading the counters and closing the tab fall
    // outside it.
    r.Ms = t.nsecsElapsed() / 1e6;
    TZKViewerSessionPage* page = AViewer.CurrentPage();
    r.Listed = page->InspectLog()->TableView()->ItemCount();
    // These values are read while the page still exists, before its tab is closed.
    r.Inflated = page->Session()->SessionStore()->InflatedBytes();
    // Closing the tab means every call opens into a new tab and tabs do not pile up across
    // iterations.
    AViewer.CloseTab(AViewer.Tabs()->ActivePageIndex());
    return r;
}

// A single temporary directory serves the whole process. Files written into it stay available to
// every benchmark until the directory object is destroyed at exit.
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// A single viewer serves every benchmark. It is created and shown on first use, and its
// recent-files list is kept in the temporary directory.
TZKViewerForm& Viewer()
{
    // The lambda runs on the first call only. That call needs the QApplication that main
    // constructs before any benchmark runs.
    static TZKViewerForm* viewer = [] {
        auto* v = new TZKViewerForm(nullptr, Dir().path() + QStringLiteral("/recent.txt"));
        v->Show();
        return v;
    }();
    return *viewer;
}

void BM_OpenSession(benchmark::State& AState)
{
    // The session is written once for each argument, before timing starts.
    const TSessionFile f = WriteSession(Dir().path(), static_cast<int>(AState.range(0)), true);
    TOpened last;
    for (auto _ : AState) {
        last = OpenInViewer(Viewer(), f.Path);
        // With manual time, each iteration counts only the OpenFile time, converted to seconds.
        // For example, 250 ms becomes 0.25.
        AState.SetIterationTime(last.Ms / 1000);
    }
    // The counters report the last iteration.
    AState.counters["steps_listed"] = last.Listed;
    AState.counters["inflated_KB"] = last.Inflated / 1024.0;
    AState.counters["pictures_KB"] = f.PictureBytes / 1024.0;
}
BENCHMARK(BM_OpenSession)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Both sizes in each iteration: the ratio is of one run under one load.
void BM_OpenRatio10000To1000(benchmark::State& AState)
{
    // Both files are written before the loop, so every iteration opens the same pair.
    const TSessionFile small = WriteSession(Dir().path(), 1000, true);
    const TSessionFile large = WriteSession(Dir().path(), 10000, true);
    double smallMs = 0, largeMs = 0;
    int n = 0;
    for (auto _ : AState) {
        smallMs += OpenInViewer(Viewer(), small.Path).Ms;
        largeMs += OpenInViewer(Viewer(), large.Path).Ms;
        ++n;
    }
    AState.counters["ms_1000"] = smallMs / n;
    AState.counters["ms_10000"] = largeMs / n;
    // The ratio of the two sums equals the ratio of the two means. For example, sums of 500 ms and
    // 4,000 ms over 5 iterations give 8.
    AState.counters["ratio"] = largeMs / smallMs;
}
// No manual time is used here, so the reported time also includes closing tabs and reading
// counters.
BENCHMARK(BM_OpenRatio10000To1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecoverUnfinished(benchmark::State& AState)
{
    // The store has no manifest and no Finish(), so recovery has to rebuild the session from its
    // entries.
    const TSessionFile f = WriteSession(Dir().path(), static_cast<int>(AState.range(0)), false);
    for (auto _ : AState) {
        const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(f.Path);
        // Deleting the recovered file is left out of the timing, and it keeps recovered files from
        // accumulating across iterations.
        AState.PauseTiming();
        QFile::remove(r.Path);
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_RecoverUnfinished)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- crafted files

TZKZipData Zeros(qint64 ASize)
{
    // Raw deflate (negative window bits, no zlib header) at level 9 of ASize zero bytes, fed in 1
    // MiB chunks. The result carries the compressed bytes, the CRC-32 of the input and its size.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const QByteArray chunk(1 << 20, '\0');
    QByteArray out, buf(1 << 16, Qt::Uninitialized);
    uLong crc = crc32(0, nullptr, 0);
    // Each pass feeds up to 1 MiB, and only the pass that reaches ASize uses Z_FINISH. For 250 MiB
    // that makes 250 passes.
    for (qint64 done = 0; done < ASize;) {
        const qint64 n = qMin<qint64>(chunk.size(), ASize - done);
        done += n;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), static_cast<uInt>(n));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        z.avail_in = static_cast<uInt>(n);
        // Output is drained in 64 KiB pieces until deflate leaves room in the buffer, which means
        // it has consumed the chunk and has nothing more pending.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, done == ASize ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf.constData(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // The size fits in 32 bits here: 250 MiB is 262,144,000 bytes.
    return {out, static_cast<quint32>(crc), static_cast<quint32>(ASize)};
}

// Builds crafted file AKind once per process and returns the existing file afterwards. Kind 0 has
// one step entry of 250 MiB of zeros that the manifest lists 20 times. Kind 1 has 20 screenshots,
// each with a 5600x5600 picture. Any other kind has only a manifest of 400,000 step records and no
// step entries.
QString CraftedFile(int AKind)
{
    ZKRegisterSessionClasses();
    const QString path = Dir().path() + QStringLiteral("/crafted-%1.vamosess").arg(AKind);
    if (QFile::exists(path))
        return path;
    TZKZipStoreFile file(path, TZKZipStoreFile::zfCreate);
    TZKSupSessionManifest m(QStringLiteral("crafted"));
    if (AKind == 0) {
        TZKSSessionStepLog step(QStringLiteral("zeros"));
        // The manifest names the same GUID 20 times, while only one entry exists for it.
        for (int i = 0; i < 20; ++i)
            m.AddStep(step.IDGUID(), step.ClassName());
        file.AddEntry(TZKSupSessionStore::StepEntryName(step.IDGUID()), Zeros(250LL * 1024 * 1024));
        file.AddEntry(QStringLiteral("manifest.json"), m.ToJSON().toUtf8());
    } else if (AKind == 1) {
        // A monochrome picture cleared to zero. The same encoded bytes are stored for every one of
        // the 20 screenshots.
        QImage huge(5600, 5600, QImage::Format_Mono);
        huge.fill(0);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        huge.save(&png, "PNG");
        for (int i = 0; i < 20; ++i) {
            TZKSSessionScreenShot shot(QStringLiteral("frmMain"), QStringLiteral("huge"), false);
            file.AddEntry(TZKSupSessionStore::StepEntryName(shot.IDGUID()), shot.ToJSON().toUtf8());
            file.AddEntry(TZKSupSessionStore::BitmapEntryName(shot.BitmapGuid()), png.data());
            m.AddStep(shot.IDGUID(), shot.ClassName());
            m.AddBitmap(shot.BitmapGuid());
        }
        file.AddEntry(QStringLiteral("manifest.json"), m.ToJSON().toUtf8());
    } else {
        // Each record carries nothing but its type. chop(1) removes the trailing comma, so the
        // array closes as "},{...}]" and is valid JSON.
        QByteArray records = "{\"$type\":\"TZKSupSessionManifest\",\"StepInfos\":[";
        for (int i = 0; i < 400000; ++i)
            records += "{\"$type\":\"TZKSupSessionStepInfo\"},";
        records.chop(1);
        records += "]}";
        file.AddEntry(QStringLiteral("manifest.json"), records);
    }
    file.Finish();
    return path;
}

// Opened (or refused) and every step shown, as a user clicking through them.
void BM_OpenCraftedFile(benchmark::State& AState)
{
    const QString path = CraftedFile(static_cast<int>(AState.range(0)));
    AState.SetLabel(AState.range(0) == 0 ? "250 MB step listed 20 times" : AState.range(0) == 1 ? "20 pictures of 5600x5600" : "manifest of 400,000 records");
    bool opened = false;
    qint64 inflated = 0;
    for (auto _ : AState) {
        // When the viewer refuses the file, the loop body is skipped and inflated keeps the value
        // from an earlier iteration, or 0.
        opened = Viewer().OpenFile(path);
        if (opened) {
            TZKViewerSessionPage* page = Viewer().CurrentPage();
            TTMSFNCTableView* t = page->InspectLog()->TableView();
            // A detail that opens is hidden again before the next row, so only one is open at a
            // time.
            for (int i = 0; i < t->ItemCount(); ++i)
                if (t->ShowDetail(i))
                    t->HideDetail();
            inflated = page->Session()->SessionStore()->InflatedBytes();
            Viewer().CloseTab(Viewer().Tabs()->ActivePageIndex());
        }
    }
    AState.counters["opened"] = opened ? 1 : 0;
    AState.counters["inflated_KB"] = inflated / 1024.0;
    // The size on disk, for comparison with what opening inflated.
    AState.counters["file_KB"] = QFileInfo(path).size() / 1024.0;
}
// DenseRange runs kinds 0, 1 and 2.
BENCHMARK(BM_OpenCraftedFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before the viewer is first created. Error dialogs are turned off
    // so that a refused file cannot stop the run with a modal dialog.
    QApplication app(argc, argv);
    Application()->SetShowErrorDialogs(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
