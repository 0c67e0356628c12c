#include "inspector/core/logger.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>

// ---------------------------------------------------------------- TZKLogMsg

static qint64 unixMSecsNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TZKLogMsg::TZKLogMsg(TZKLogLevel ALogLevel, const QString& AMsg)
    : FUnixMSecs(unixMSecsNow()), FLogLevel(ALogLevel), FMsg(AMsg)
{
}

TDateTime TZKLogMsg::DTS() const
{
    if (!FDTSKnown) {
        FDTS = DateTimeFromUnixMSecs(FUnixMSecs);
        FDTSKnown = true;
    }
    return FDTS;
}

void TZKLogMsg::SetDTS(TDateTime AValue)
{
    FDTS = AValue;
    FDTSKnown = true;
}

QString TZKLogMsg::PrintDTS(bool AIncludeYMD) const
{
    return FormatDateTime(AIncludeYMD ? QStringLiteral("yy-mm-dd hh:nn:ss.zzz") : QStringLiteral("hh:nn:ss.zzz"),
                          DTS());
}

// ---------------------------------------------------------------- TZKLogIntake

TZKLogIntake::TZKLogIntake(int ACapacity, int APushTimeoutMs, int APopTimeoutMs)
    : FCapacity(ACapacity), FPushTimeoutMs(APushTimeoutMs), FPopTimeoutMs(APopTimeoutMs)
{
}

TZKLogIntake::~TZKLogIntake()
{
    for (TZKLogMsg* m : FItems)
        delete m;
}

bool TZKLogIntake::Push(std::unique_ptr<TZKLogMsg> AMsg)
{
    std::unique_lock<std::mutex> guard(FLock);
    if (static_cast<int>(FItems.size()) >= FCapacity) {
        const bool room = FNotFull.wait_for(guard, std::chrono::milliseconds(FPushTimeoutMs),
                                            [this] { return static_cast<int>(FItems.size()) < FCapacity; });
        if (!room) {
            FDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    FItems.push_back(AMsg.release());
    FPushed.fetch_add(1, std::memory_order_release);
    guard.unlock();
    FNotEmpty.notify_one();
    return true;
}

std::unique_ptr<TZKLogMsg> TZKLogIntake::Pop()
{
    std::unique_lock<std::mutex> guard(FLock);
    if (FItems.empty()) {
        const bool any = FNotEmpty.wait_for(guard, std::chrono::milliseconds(FPopTimeoutMs),
                                            [this] { return !FItems.empty(); });
        if (!any)
            return nullptr;
    }
    std::unique_ptr<TZKLogMsg> m(FItems.front());
    FItems.pop_front();
    FPopped.fetch_add(1, std::memory_order_release);
    guard.unlock();
    FNotFull.notify_one();
    return m;
}

void TZKLogIntake::Grow(int AExtra)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FCapacity += AExtra;
    }
    FNotFull.notify_all();
}

int TZKLogIntake::GrowIfPending(int ADepth, int AMargin, int AExtra)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (Pending() <= ADepth - AMargin)
            return ADepth;
        FCapacity += AExtra;
    }
    FNotFull.notify_all();
    return ADepth + AExtra;
}

int TZKLogIntake::Capacity() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCapacity;
}

// ---------------------------------------------------------------- TZKLogger

TZKLogger::TZKLogger(bool AStartTimer) : FLogQueue(InitialDepth, PushTimeoutMs, PopTimeoutMs)
{
    if (AStartTimer && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        StartTimer();
}

TZKLogger::~TZKLogger()
{
    delete FLogTimer;
    FLogTimer = nullptr;
    // The intake, then the entry queue, free the lines still waiting.
}

void TZKLogger::Debug(const QString& AMsg)
{
    FLogQueue.Push(std::make_unique<TZKLogMsg>(TZKLogLevel::Debug, AMsg));
    // Growth check: the depth is only a trigger; the intake's lock makes the growth atomic.
    const int depth = FLogQueueDepth.load(std::memory_order_relaxed);
    if (FLogQueue.Pending() > depth - GrowMargin) {
        const int grown = FLogQueue.GrowIfPending(depth, GrowMargin, GrowBy);
        if (grown != depth)
            FLogQueueDepth.fetch_add(GrowBy, std::memory_order_relaxed);
    }
}

void TZKLogger::Debug(const QString& AMsg, const std::exception&)
{
    Debug(AMsg);
}

TZKLogList TZKLogger::LogQueue()
{
    TZKLogList list;
    list.reserve(FEntryQueue.size());
    while (!FEntryQueue.empty()) {
        list.push_back(std::move(FEntryQueue.front()));
        FEntryQueue.pop_front();
    }
    list.shrink_to_fit();
    return list;
}

void TZKLogger::SetLogReceiver(const TLogMessageEvent& AReceiver, QObject* AContext)
{
    FLogReceiver = AReceiver;
    FReceiverContext = AContext;
    FHasContext = AContext != nullptr;
}

void TZKLogger::Deliver()
{
    while (FLogQueue.PushedCount() > FLogQueue.PoppedCount()) {
        std::unique_ptr<TZKLogMsg> m = FLogQueue.Pop();
        if (!m)
            break;
        FEntryQueue.push_back(std::move(m));
    }
    if (!FLogReceiver)
        return;
    // A receiver whose view is gone counts as none: the lines wait for the next one.
    if (FHasContext && FReceiverContext.isNull()) {
        FLogReceiver = nullptr;
        FHasContext = false;
        return;
    }
    if (FEntryQueue.empty())
        return;
    TLogMessageEvent receiver = FLogReceiver;
    receiver(LogQueue());
}

void TZKLogger::StartTimer()
{
    if (!FLogTimer) {
        FLogTimer = new QTimer();
        FLogTimer->setInterval(TickIntervalMs);
        QObject::connect(FLogTimer, &QTimer::timeout, [this] { Deliver(); });
    }
    FLogTimer->start();
}

void TZKLogger::StopTimer()
{
    delete FLogTimer;
    FLogTimer = nullptr;
}

bool TZKLogger::TimerActive() const
{
    return FLogTimer && FLogTimer->isActive();
}

// ---------------------------------------------------------------- the global logger

namespace {

class TNullLogger : public ILogger {
public:
    void Debug(const QString&) override {}
    void Debug(const QString&, const std::exception&) override {}
    TZKLogList LogQueue() override { return {}; }
    void SetLogReceiver(const TLogMessageEvent&, QObject*) override {}
};

struct GlobalHolder {
    std::unique_ptr<TZKLogger> Logger{new TZKLogger(true)};
    ~GlobalHolder() { Released().store(true); }
    static std::atomic<bool>& Released()
    {
        static std::atomic<bool> released{false};
        return released;
    }
};

GlobalHolder& Holder()
{
    static GlobalHolder holder;
    return holder;
}

// Made at load time, before any application object exists.
const bool kGlobalLoggerMade = (Holder(), true);

void startGlobalTimer()
{
    if (GlobalHolder::Released().load())
        return;
    Holder().Logger->StartTimer();
    // The timer goes with the application object; the logger itself lives to process end.
    qAddPostRoutine([] {
        if (!GlobalHolder::Released().load())
            Holder().Logger->StopTimer();
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startGlobalTimer)

ILogger& GlobalLogger()
{
    static TNullLogger nullLogger;
    if (GlobalHolder::Released().load())
        return nullLogger;
    return *Holder().Logger;
}

TZKLogger* GlobalLoggerImpl()
{
    if (GlobalHolder::Released().load())
        return nullptr;
    return Holder().Logger.get();
}
