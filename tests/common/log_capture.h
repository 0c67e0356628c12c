#pragma once
// Collects the lines of the global debug log for a test: construct it, run the code, then read
// Lines() (which delivers whatever is waiting). Lines logged before construction are dropped.

#include "inspector/core/logger.h"

#include <QStringList>

class LogCapture {
public:
    LogCapture()
    {
        GlobalLoggerImpl()->Deliver();
        GlobalLogger().LogQueue();  // forget earlier lines
        Reattach();
    }
    // Takes the receiver back (from a debug log view built since) without delivering first, so
    // that lines still waiting come here.
    void Reattach()
    {
        GlobalLogger().SetLogReceiver([this](TZKLogList AList) {
            for (const auto& m : AList)
                FLines.append(m->Msg());
        });
    }
    ~LogCapture() { GlobalLogger().SetLogReceiver(nullptr); }

    const QStringList& Lines()
    {
        GlobalLoggerImpl()->Deliver();
        return FLines;
    }
    // Lines that start with APrefix, in order.
    QStringList Matching(const QString& APrefix)
    {
        QStringList m;
        for (const QString& l : Lines())
            if (l.startsWith(APrefix))
                m.append(l);
        return m;
    }
    void Clear()
    {
        Lines();
        FLines.clear();
    }

private:
    QStringList FLines;
};
