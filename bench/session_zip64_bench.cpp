// Cost of appending to a session file of 100 entries and of 70,000 (past 65,535 entries the file
// has the zip64 end records): a step through the store (its JSON deflated, written, listed in the
// manifest), and an entry deflated beforehand through the store's file alone. A store or file is
// made of AEntries entries and appended to; once it has grown by a tenth, a new one is made outside
// the timed region, so the figures stay those of its size. "bytes_per_op" is what the file system
// is handed per operation.

#include "bench/prepared_store.h"
#include "inspector/session/sessionstore.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// The store's file alone, with AEntries entries of the size of a step.
class TPreparedFile {
public:
    explicit TPreparedFile(int AEntries) : FEntries(AEntries) { Renew(); }

    TZKZipStoreFile& File() { return *FFile; }
    bool Grown() const { return FFile->Count() >= FEntries + qMax(10, FEntries / 10); }
    void Renew()
    {
        FFile.reset();
        QFile::remove(Path());
        FFile = std::make_unique<TZKZipStoreFile>(Path(), TZKZipStoreFile::zfCreate);
        const TZKZipData data = Entry();
        for (int i = 0; i < FEntries; ++i)
            FFile->AddEntry(Name(), data);
    }
    static TZKZipData Entry()
    {
        return ZKZip::Compress(QByteArray("{\"$type\":\"TZKSSessionStepLog\",\"StepMessage\":\"Property changed on frmMain|Panel1|Edit1\"}")
                                   .repeated(3));
    }
    static QString Name() { return TZKSupSessionStore::StepEntryName(NewGUID()); }

private:
    QString Path() const { return FDir.path() + QStringLiteral("/bench.zip"); }

    QTemporaryDir FDir;
    int FEntries;
    std::unique_ptr<TZKZipStoreFile> FFile;
};

template <class T> T& Prepared(int AEntries)
{
    static std::map<int, std::unique_ptr<T>> prepared;
    auto& p = prepared[AEntries];
    if (!p)
        p = std::make_unique<T>(AEntries);
    return *p;
}

void BM_StoreAppendStep(benchmark::State& AState)
{
    TPreparedStore& s = Prepared<TPreparedStore>(static_cast<int>(AState.range(0)));
    TZKSSessionStepInspector step(QStringLiteral("Property changed"), false);
    step.SetCompPath(QStringLiteral("frmMain|Panel1|Edit1"));
    step.SetPropertyName(QStringLiteral("Text"));
    qint64 bytes = 0;
    for (auto _ : AState) {
        if (s.Grown()) {
            AState.PauseTiming();
            s.Renew();
            AState.ResumeTiming();
        }
        const qint64 before = s.Store().BytesWritten();
        step.SetIDGUID(NewGUID());
        s.Store().AddStep(&step);
        bytes += s.Store().BytesWritten() - before;
    }
    AState.counters["bytes_per_op"] = benchmark::Counter(static_cast<double>(bytes) / AState.iterations());
}

void BM_FileAppendEntry(benchmark::State& AState)
{
    TPreparedFile& f = Prepared<TPreparedFile>(static_cast<int>(AState.range(0)));
    const TZKZipData data = TPreparedFile::Entry();
    qint64 bytes = 0;
    for (auto _ : AState) {
        if (f.Grown()) {
            AState.PauseTiming();
            f.Renew();
            AState.ResumeTiming();
        }
        const qint64 before = f.File().BytesWritten();
        f.File().AddEntry(TPreparedFile::Name(), data);
        bytes += f.File().BytesWritten() - before;
    }
    AState.counters["bytes_per_op"] = benchmark::Counter(static_cast<double>(bytes) / AState.iterations());
}

BENCHMARK(BM_StoreAppendStep)->Arg(100)->Arg(70000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileAppendEntry)->Arg(100)->Arg(70000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
