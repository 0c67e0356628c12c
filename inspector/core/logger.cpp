/*
 * Collects log lines from any thread into a bounded, growable intake and hands them on, in order,
 * to a single receiver from a timer. Debug stamps each line with the clock reading and pushes it;
 * a full intake makes the pusher wait briefly, then drops and counts the line. The timer moves
 * lines in batches into the entry queue, adds one notice of the lines dropped, and passes the
 * queue to the receiver set by SetLogReceiver. A process-wide logger is made at load time, its
 * timer is started with the application object and stopped when that object goes, and a null
 * logger stands in once static destruction has begun.
 */
#include "inspector/core/logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>

#include <chrono>
#include <thread>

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

TZKLogMsg::TZKLogMsg(TZKLogLevel ALogLevel, const QString& AMsg, qint64 AUnixMSecs)
    : FUnixMSecs(AUnixMSecs), FLogLevel(ALogLevel), FMsg(AMsg)
{
}

namespace {

constexpr qint64 kMSecsPerDay = 86400000;
constexpr qint64 kOffsetBucketMSecs = 15 * 60 * 1000;  // time zones change offset on quarter hours

// The line's moment in local time, as milliseconds since 1970-01-01 00:00 local. The system is
// asked for the local offset once per quarter hour per thread: asking it for every line (it
// checks the zone file each time) cost most of listing a burst of lines.
qint64 LocalMSecs(qint64 AUnixMSecs)
{
    struct TCache {
        qint64 Bucket;
        qint64 OffsetMSecs;
        bool Known;
    };
    thread_local TCache cache{0, 0, false};  // trivially destructible: safe at thread and process end
    // Floor division, so readings before 1970 fall in the right quarter hour: -1 ms gives (0 /
    // 900000) - 1 = bucket -1, not 0.
    const qint64 bucket = AUnixMSecs >= 0 ? AUnixMSecs / kOffsetBucketMSecs : (AUnixMSecs + 1) / kOffsetBucketMSecs - 1;
    if (!cache.Known || cache.Bucket != bucket) {
        // The offset read at the bucket's start is used for every reading in that bucket.
        cache.OffsetMSecs = qint64(QDateTime::fromMSecsSinceEpoch(bucket * kOffsetBucketMSecs, Qt::LocalTime).offsetFromUtc()) * 1000;
        cache.Bucket = bucket;
        cache.Known = true;
    }
    return AUnixMSecs + cache.OffsetMSecs;
}

void AppendPadded(QString& AOut, qint64 AValue, int AWidth)
{
    // At most 8 digits; only the lowest AWidth digits are kept, so year 2024 with width 2 gives
    // "24" and 123 with width 2 gives "23".
    char digits[8];
    for (int i = AWidth - 1; i >= 0; --i) {
        digits[i] = char('0' + AValue % 10);
        AValue /= 10;
    }
    AOut += QLatin1StringView(digits, AWidth);
}

}  // namespace

TDateTime TZKLogMsg::DTS() const
{
    // Computed once and cached; SetDTS replaces the cached value.
    if (!FDTSKnown) {
        const qint64 local = LocalMSecs(FUnixMSecs);
        // Floor division again: local -1 ms gives day -1, that is 23:59:59.999 on 1969-12-31.
        const qint64 days = local >= 0 ? local / kMSecsPerDay : (local + 1) / kMSecsPerDay - 1;
        const double frac = double(local - days * kMSecsPerDay) / double(kMSecsPerDay);
        // Days since 1899-12-30 (25569 days before 1970-01-01); before that the fraction counts
        // away from zero, as in the platform's encoding.
        const qint64 d = days + 25569;
        // For example, local midday on 1969-12-31 gives days -1, frac 0.5 and d 25568, so 25568.5;
        // with d -1 and frac 0.25 the result is -1.25.
        FDTS = d >= 0 ? double(d) + frac : double(d) - frac;
        FDTSKnown = true;
    }
    return FDTS;
}

void TZKLogMsg::SetDTS(TDateTime AValue)
{
    FDTS = AValue;
    FDTSKnown = true;
    FDTSSet = true;
}

QString TZKLogMsg::PrintDTS(bool AIncludeYMD) const
{
    // An explicitly set time wins over the clock reading and goes through the platform's
    // formatter.
    if (FDTSSet)
        return FormatDateTime(AIncludeYMD ? QStringLiteral("yy-mm-dd hh:nn:ss.zzz") : QStringLiteral("hh:nn:ss.zzz"), FDTS);
    // Formatted straight from the clock reading: the same text, without a date-time conversion.
    const qint64 local = LocalMSecs(FUnixMSecs);
    const qint64 days = local >= 0 ? local / kMSecsPerDay : (local + 1) / kMSecsPerDay - 1;
    const qint64 ms = local - days * kMSecsPerDay;
    QString out;
    // "yy-mm-dd " is 9 characters and "hh:nn:ss.zzz" is 12, so 21 with the date.
    out.reserve(AIncludeYMD ? 21 : 12);
    if (AIncludeYMD) {
        const QDate date = QDate(1970, 1, 1).addDays(days);
        AppendPadded(out, date.year() % 100, 2);
        out += u'-';
        AppendPadded(out, date.month(), 2);
        out += u'-';
        AppendPadded(out, date.day(), 2);
        out += u' ';
    }
    // ms lies within one day, 0 to 86399999, so the hours run 0 to 23.
    AppendPadded(out, ms / 3600000, 2);
    out += u':';
    AppendPadded(out, ms / 60000 % 60, 2);
    out += u':';
    AppendPadded(out, ms / 1000 % 60, 2);
    out += u'.';
    AppendPadded(out, ms % 1000, 3);
    return out;
}

// ---------------------------------------------------------------- TZKLogIntake

void TZKSpinLock::lock()
{
    // Takes the flag with an acquiring exchange, then spins on plain reads until it looks free.
    // The spin count is kept across retries, so the first 64 waits pause the processor (on x86)
    // and every later wait yields the thread.
    for (int spins = 0;; ++spins) {
        if (!FLocked.exchange(true, std::memory_order_acquire))
            return;
        while (FLocked.load(std::memory_order_relaxed)) {
            if (spins++ < 64) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else
                std::this_thread::yield();
        }
    }
}

// The starting capacity is never above the hard limit.
TZKLogIntake::TZKLogIntake(int ACapacity, int APushTimeoutMs, int APopTimeoutMs, int AHardLimit)
    : FCapacity(qMin(ACapacity, AHardLimit)), FHardLimit(AHardLimit), FPushTimeoutMs(APushTimeoutMs),
      FPopTimeoutMs(APopTimeoutMs)
{
}

TZKLogIntake::~TZKLogIntake() = default;

bool TZKLogIntake::Push(std::unique_ptr<TZKLogMsg> AMsg)
{
    // The time stored is the one derived from the message's date-time value, so a time set by
    // SetDTS is what is queued.
    return Push(TZKLogEntry{static_cast<qint64>(QDateTimeFromDateTime(AMsg->DTS()).toMSecsSinceEpoch()),
                            AMsg->LogLevel(), AMsg->Msg()});
}

void TZKLogIntake::CountDrop()
{
    static std::atomic<unsigned> nextSlot{0};
    // Each thread takes a slot once, round robin, so concurrent drops spread over DropSlots
    // counters instead of contending on one; DroppedCount adds them up.
    thread_local const unsigned slot = nextSlot.fetch_add(1, std::memory_order_relaxed) % DropSlots;
    FDropped[slot].Count.fetch_add(1, std::memory_order_relaxed);
}

qint64 TZKLogIntake::DroppedCount() const
{
    qint64 n = 0;
    for (const TDropSlot& s : FDropped)
        n += s.Count.load(std::memory_order_relaxed);
    return n;
}

bool TZKLogIntake::Push(TZKLogEntry&& AEntry, qsizetype* APending)
{
    // A full intake refuses without the lock: during a burst the callers do not queue up on it
    // only to be refused (checked again under the lock below).
    if (FFull.load(std::memory_order_relaxed)) {
        CountDrop();
        return false;
    }
    std::unique_lock<TZKSpinLock> guard(FLock);
    // At the hard limit a push is refused without waiting, and the full flag makes later pushes
    // refuse before taking the lock.
    if (static_cast<int>(FItems.size()) >= FHardLimit) {
        SetFull(true);
        CountDrop();
        return false;
    }
    // Between the capacity and the hard limit the pusher waits up to FPushTimeoutMs for a pop or a
    // growth; the predicate is checked again on every wake-up.
    if (static_cast<int>(FItems.size()) >= FCapacity) {
        ++FPushWaiters;
        const bool room = FNotFull.wait_for(guard, std::chrono::milliseconds(FPushTimeoutMs),
                                            [this] { return static_cast<int>(FItems.size()) < FCapacity; });
        --FPushWaiters;
        if (!room) {
            CountDrop();
            return false;
        }
    }
    FItems.push_back(std::move(AEntry));
    // Only the lock's holder writes the count: a plain store, no locked read-modify-write.
    FPushed.store(FPushed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Only reachable when the capacity has grown to the hard limit, since the size is below the
    // capacity before the push.
    if (static_cast<int>(FItems.size()) >= FHardLimit)
        SetFull(true);
    if (APending)
        *APending = static_cast<qsizetype>(FItems.size());
    // The waiter count is read under the lock and the notification is sent after unlocking, so a
    // woken popper does not block straight away on the spin lock.
    const bool wake = FPopWaiters > 0;
    guard.unlock();
    if (wake)
        FNotEmpty.notify_one();
    return true;
}

std::unique_ptr<TZKLogMsg> TZKLogIntake::Pop()
{
    std::unique_lock<TZKSpinLock> guard(FLock);
    // An empty intake makes the caller wait up to FPopTimeoutMs; it gets nullptr if nothing
    // arrives.
    if (FItems.empty()) {
        ++FPopWaiters;
        const bool any = FNotEmpty.wait_for(guard, std::chrono::milliseconds(FPopTimeoutMs),
                                            [this] { return !FItems.empty(); });
        --FPopWaiters;
        if (!any)
            return nullptr;
    }
    TZKLogEntry e = std::move(FItems.front());
    FItems.pop_front();
    FPopped.store(FPopped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Any pop leaves the size below the hard limit, so the fast refusal in Push stops.
    SetFull(false);
    const bool wake = FPushWaiters > 0;
    guard.unlock();
    if (wake)
        FNotFull.notify_one();
    // Rebuilt with the original clock reading, so the line keeps the time it was pushed.
    return std::make_unique<TZKLogMsg>(e.Level, e.Msg, e.UnixMSecs);
}

void TZKLogIntake::PopAll(std::deque<std::unique_ptr<TZKLogMsg>>& AInto)
{
    PopSome(AInto, std::numeric_limits<qsizetype>::max());
}

void TZKLogIntake::PopSome(std::deque<std::unique_ptr<TZKLogMsg>>& AInto, qsizetype AMax)
{
    std::deque<TZKLogEntry> taken;
    bool wake = false;
    {
        std::lock_guard<TZKSpinLock> guard(FLock);
        // Nothing is moved and no counts change when the intake is empty or AMax is zero or less.
        if (FItems.empty() || AMax <= 0)
            return;
        if (qsizetype(FItems.size()) <= AMax) {
            // Taking everything is a constant-time swap of the two deques.
            taken.swap(FItems);
        } else {
            const auto end = FItems.begin() + AMax;
            std::move(FItems.begin(), end, std::back_inserter(taken));
            FItems.erase(FItems.begin(), end);
        }
        FPopped.store(FPopped.load(std::memory_order_relaxed) + static_cast<qint64>(taken.size()),
                      std::memory_order_release);
        SetFull(false);
        wake = FPushWaiters > 0;
    }
    // A whole batch can make room for several waiting pushers, so all of them are woken.
    if (wake)
        FNotFull.notify_all();
    for (TZKLogEntry& e : taken)
        AInto.push_back(std::make_unique<TZKLogMsg>(e.Level, std::move(e.Msg), e.UnixMSecs));
}

void TZKLogIntake::Grow(int AExtra)
{
    {
        std::lock_guard<TZKSpinLock> guard(FLock);
        // Added in 64 bits so a large AExtra cannot overflow an int, and capped at the hard limit;
        // the waiters are woken to see the new room.
        FCapacity = static_cast<int>(qMin<qint64>(qint64(FCapacity) + AExtra, FHardLimit));
    }
    FNotFull.notify_all();
}

int TZKLogIntake::GrowIfPending(int ADepth, int AMargin, int AExtra)
{
    {
        std::lock_guard<TZKSpinLock> guard(FLock);
        // The depth is returned unchanged while the pending count is at or below ADepth - AMargin,
        // or when no growth is left. Example: depth 1000, margin 100 and 950 pending grow the
        // capacity by AExtra, and the result is 1000 + AExtra even when the cap cut the growth
        // short.
        if (Pending() <= ADepth - AMargin || FCapacity >= FHardLimit)
            return ADepth;
        FCapacity = static_cast<int>(qMin<qint64>(qint64(FCapacity) + AExtra, FHardLimit));
    }
    FNotFull.notify_all();
    return ADepth + AExtra;
}

int TZKLogIntake::Capacity() const
{
    std::lock_guard<TZKSpinLock> guard(FLock);
    return FCapacity;
}

// ---------------------------------------------------------------- TZKLogger

TZKLogger::TZKLogger(bool AStartTimer) : FLogQueue(InitialDepth, PushTimeoutMs, PopTimeoutMs, MaxPendingLines)
{
    // The timer is only started when an application object exists and this is its thread;
    // otherwise startGlobalTimer or a later StartTimer call starts it.
    if (AStartTimer && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        StartTimer();
}

TZKLogger::~TZKLogger()
{
    // The timer goes first, so no delivery tick runs while the logger is being taken apart.
    delete FLogTimer;
    FLogTimer = nullptr;
    // The intake, then the entry queue, free the lines still waiting.
}

void TZKLogger::Debug(const QString& AMsg)
{
    qsizetype pending = 0;
    // A refused line was already counted as dropped by the intake; no growth check follows.
    if (!FLogQueue.Push(TZKLogEntry{unixMSecsNow(), TZKLogLevel::Debug, AMsg}, &pending))
        return;
    // Growth check, on the count the push saw: the depth is only a trigger; the intake's lock
    // makes the growth atomic.
    const int depth = FLogQueueDepth.load(std::memory_order_relaxed);
    if (pending > depth - GrowMargin) {
        const int grown = FLogQueue.GrowIfPending(depth, GrowMargin, GrowBy);
        if (grown != depth)
            FLogQueueDepth.fetch_add(GrowBy, std::memory_order_relaxed);
    }
}

// The exception is not used; only the message is logged.
void TZKLogger::Debug(const QString& AMsg, const std::exception&)
{
    Debug(AMsg);
}

// Moves out every waiting line, leaving the entry queue empty.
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
    // FHasContext tells a receiver that was given no context apart from one whose context has
    // since been destroyed.
    FHasContext = AContext != nullptr;
}

void TZKLogger::Deliver()
{
    // Everything pushed so far moves to the entry queue in order, without waiting.
    if (FLogQueue.PushedCount() > FLogQueue.PoppedCount())
        FLogQueue.PopAll(FEntryQueue);
    HandOn(true);
}

bool TZKLogger::DeliverSome()
{
    if (FLogQueue.PushedCount() > FLogQueue.PoppedCount())
        FLogQueue.PopSome(FEntryQueue, DeliveryBatch);
    // While lines remain the drop notice is held back, so it comes after the last batch of lines
    // that made it.
    const bool more = FLogQueue.PushedCount() > FLogQueue.PoppedCount();
    HandOn(!more);
    return more;
}

void TZKLogger::HandOn(bool ATellDropped)
{
    // Lines the full intake refused are said once, after the lines that made it.
    const qint64 dropped = FLogQueue.DroppedCount();
    if (ATellDropped && dropped > FDroppedTold) {
        FEntryQueue.push_back(std::make_unique<TZKLogMsg>(
            TZKLogLevel::Debug, QStringLiteral("Log intake full: %1 lines dropped").arg(dropped - FDroppedTold)));
        FDroppedTold = dropped;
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
    // Called through a copy, so the receiver may replace itself through SetLogReceiver while it
    // runs.
    TLogMessageEvent receiver = FLogReceiver;
    receiver(LogQueue());
}

void TZKLogger::StartTimer()
{
    if (!FLogTimer) {
        FLogTimer = new QTimer();
        FLogTimer->setInterval(TickIntervalMs);
        // While batches remain the timer is restarted at interval 0, and it returns to
        // TickIntervalMs once the backlog is cleared.
        QObject::connect(FLogTimer, &QTimer::timeout, [this] {
            // A burst is handed on a batch per turn, the next batch at once.
            if (DeliverSome())
                FLogTimer->start(0);
            else if (FLogTimer->interval() != TickIntervalMs)
                FLogTimer->start(TickIntervalMs);
        });
    }
    // Calling StartTimer again restarts the existing timer rather than making a second one.
    FLogTimer->start();
}

void TZKLogger::StopTimer()
{
    // Deleting the timer stops it; a later StartTimer makes a new one.
    delete FLogTimer;
    FLogTimer = nullptr;
}

bool TZKLogger::TimerActive() const
{
    return FLogTimer && FLogTimer->isActive();
}

// ---------------------------------------------------------------- the global logger

namespace {

// Stands in for the real logger once it has been released: every line is thrown away and the queue
// is always empty.
class TNullLogger : public ILogger {
public:
    void Debug(const QString&) override {}
    void Debug(const QString&, const std::exception&) override {}
    TZKLogList LogQueue() override { return {}; }
    void SetLogReceiver(const TLogMessageEvent&, QObject*) override {}
};

struct GlobalHolder {
    std::unique_ptr<TZKLogger> Logger{new TZKLogger(true)};
    // The flag is a std::atomic<bool> with a trivial destructor, so it stays readable after the
    // holder itself is gone.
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
    // Nothing is started once static destruction has begun.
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

// Runs each time a QCoreApplication is constructed, on that application's thread.
Q_COREAPP_STARTUP_FUNCTION(startGlobalTimer)

ILogger& GlobalLogger()
{
    static TNullLogger nullLogger;
    // Calls made from destructors late in shutdown are quietly ignored instead of reaching a
    // destroyed logger.
    if (GlobalHolder::Released().load())
        return nullLogger;
    return *Holder().Logger;
}

TZKLogger* GlobalLoggerImpl()
{
    // nullptr once the logger has been released, so callers must check the result.
    if (GlobalHolder::Released().load())
        return nullptr;
    return Holder().Logger.get();
}
