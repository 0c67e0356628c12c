#pragma once
// A session store of a given number of entries, prepared for benchmarks that append to it.

#include "inspector/session/sessionstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A store of AEntries entries (session info, steps, a heartbeat), written through itself; Grown
// once it holds a tenth more (at least 10), when a benchmark makes a new one outside its timing.
class TPreparedStore {
public:
    explicit TPreparedStore(int AEntries) : FEntries(AEntries) { Renew(); }
    ~TPreparedStore() { Drop(); }

    TZKSupSessionStore& Store() { return *FStore; }
    bool Grown() const { return FStore->Manifest()->StepInfos()->Count() + FStore->Manifest()->Bitmaps()->Count() + 1 >= FEntries + qMax(10, FEntries / 10); }
    void Renew()
    {
        Drop();
        FStore = std::make_unique<TZKSupSessionStore>(FDir.path() + QStringLiteral("/PLV.bench.vamoinsp"), QStringLiteral("bench"));
        TZKSSessionStepLog step(QStringLiteral("Property changed on frmMain|Panel1|Edit1"), false);
        for (int i = 1; i < FEntries; ++i) {
            step.SetIDGUID(NewGUID());
            FStore->AddStep(&step);
        }
        FStore->HeartBeat();
    }

private:
    void Drop()
    {
        if (!FStore)
            return;
        // Not finished: the bench measures appending, not the end of a session.
        const QString path = FStore->StorePath();
        FStore->ResetZip(path + QStringLiteral(".dropped"));
        FStore.reset();
        QFile::remove(path);
    }

    QTemporaryDir FDir;
    int FEntries;
    std::unique_ptr<TZKSupSessionStore> FStore;
};
