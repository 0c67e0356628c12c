#pragma once
// The toolkit's one debug log. Any thread hands it a line; the line is stamped and queued
// without blocking the caller for long; once a second the waiting lines are handed, oldest
// first, to the single receiver on the user-interface thread.

#include "platform/rtl/sysutils.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

enum class TZKLogLevel { Trace, Debug, Info, Warn, Error };

// One log line. A plain object: producers pay for one allocation and one queue push.
class TZKLogMsg {
public:
    TZKLogMsg(TZKLogLevel ALogLevel, const QString& AMsg);
    // A line whose clock was read earlier (milliseconds since the Unix epoch, UTC).
    TZKLogMsg(TZKLogLevel ALogLevel, const QString& AMsg, qint64 AUnixMSecs);

    // The moment the line was made, in days since 1899-12-30 local time. The clock is read
    // when the line is made; the conversion to local time happens on first read.
    TDateTime DTS() const;
    void SetDTS(TDateTime AValue);
    TZKLogLevel LogLevel() const { return FLogLevel; }
    const QString& Msg() const { return FMsg; }

    // "yy-mm-dd hh:nn:ss.zzz" with AIncludeYMD, else "hh:nn:ss.zzz".
    QString PrintDTS(bool AIncludeYMD) const;

private:
    qint64 FUnixMSecs;
    mutable TDateTime FDTS = 0;
    mutable bool FDTSKnown = false;
    bool FDTSSet = false;  // set by SetDTS rather than read from the clock
    TZKLogLevel FLogLevel;
    QString FMsg;
};

// A list of lines, oldest first; whoever holds it owns the lines.
using TZKLogList = std::vector<std::unique_ptr<TZKLogMsg>>;
// The receiver takes the list and every line in it.
using TLogMessageEvent = std::function<void(TZKLogList ALogList)>;

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void Debug(const QString& AMsg) = 0;
    // The exception is accepted and not recorded.
    virtual void Debug(const QString& AMsg, const std::exception& AException) = 0;
    // Takes every line moved out of the intake and not yet delivered.
    virtual TZKLogList LogQueue() = 0;
    // Installs the receiver, replacing any earlier one; an empty function stops delivery.
    // With a context object, delivery stops by itself once that object is destroyed.
    virtual void SetLogReceiver(const TLogMessageEvent& AReceiver, QObject* AContext = nullptr) = 0;
};

// A line as it waits in the intake: kept by value, so that a producer pays for no allocation of
// its own; it becomes a TZKLogMsg when it leaves the intake.
struct TZKLogEntry {
    qint64 UnixMSecs = 0;
    TZKLogLevel Level = TZKLogLevel::Debug;
    QString Msg;
};

// A short-hold lock for the intake: spins briefly, then yields. Producers hold it only for one
// queue push, where a sleeping mutex would put a contended caller to sleep in the kernel.
class TZKSpinLock {
public:
    void lock();
    bool try_lock() { return !FLocked.exchange(true, std::memory_order_acquire); }
    void unlock() { FLocked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> FLocked{false};
};

// The bounded intake: a queue with a capacity that grows, timed push and pop, and counts of
// lines pushed and popped since it was made.
class TZKLogIntake {
public:
    // AHardLimit bounds the capacity, whatever the growth: a line that finds that many waiting is
    // dropped at once (counted), so that no caller is held up when nobody drains.
    TZKLogIntake(int ACapacity, int APushTimeoutMs, int APopTimeoutMs, int AHardLimit = INT_MAX);
    ~TZKLogIntake();

    // Waits up to the push time-out for room; false (and the line dropped) when there is none.
    // APending, when given, receives the number of lines waiting right after this one went in.
    bool Push(TZKLogEntry&& AEntry, qsizetype* APending = nullptr);
    bool Push(std::unique_ptr<TZKLogMsg> AMsg);
    // Waits up to the pop time-out for a line; nullptr when none came.
    std::unique_ptr<TZKLogMsg> Pop();
    // Takes every line present, in order, under one lock (the delivery tick's drain).
    void PopAll(std::deque<std::unique_ptr<TZKLogMsg>>& AInto);
    // The same for at most AMax lines, the oldest first.
    void PopSome(std::deque<std::unique_ptr<TZKLogMsg>>& AInto, qsizetype AMax);
    void Grow(int AExtra);
    // Grows by AExtra when pending > ADepth - AMargin; returns the new depth (or ADepth).
    int GrowIfPending(int ADepth, int AMargin, int AExtra);
    int Capacity() const;
    qint64 PushedCount() const { return FPushed.load(std::memory_order_acquire); }
    qint64 PoppedCount() const { return FPopped.load(std::memory_order_acquire); }
    qint64 Pending() const { return PushedCount() - PoppedCount(); }
    qint64 DroppedCount() const;

private:
    mutable TZKSpinLock FLock;
    // Written only under the lock, beside it: a push writes the cache line it holds already.
    std::atomic<qint64> FPushed{0};
    std::atomic<qint64> FPopped{0};
    std::deque<TZKLogEntry> FItems;
    int FCapacity;
    int FHardLimit;
    int FPushTimeoutMs;
    int FPopTimeoutMs;
    std::condition_variable_any FNotFull;
    std::condition_variable_any FNotEmpty;
    void CountDrop();
    void SetFull(bool AFull)
    {
        if (FFull.load(std::memory_order_relaxed) != AFull)
            FFull.store(AFull, std::memory_order_relaxed);
    }
    // Read by every caller without the lock and written only when the intake reaches its hard
    // limit or leaves it, on a line of its own that stays in every core's cache; drops counted in
    // slots spread over the callers' threads (during a burst every caller is refused, and one
    // shared count would bounce between the cores on every call).
    alignas(64) std::atomic<bool> FFull{false};
    struct alignas(64) TDropSlot {
        std::atomic<qint64> Count{0};
    };
    static constexpr int DropSlots = 8;
    TDropSlot FDropped[DropSlots];
    int FPushWaiters = 0;  // guarded by FLock; a signal is sent only when someone waits
    int FPopWaiters = 0;
};

class TZKLogger : public ILogger {
public:
    static constexpr int InitialDepth = 250;
    static constexpr int GrowBy = 50;
    static constexpr int GrowMargin = 15;
    static constexpr int PushTimeoutMs = 200;
    static constexpr int PopTimeoutMs = 400;
    static constexpr int TickIntervalMs = 1000;
    // At most this many lines wait in the intake (about 13 MB of lines); beyond, lines are counted
    // and dropped, and the next delivery says how many.
    static constexpr int MaxPendingLines = 100000;
    // The timer hands on at most this many lines a turn; more waiting are handed on in the next
    // turns at once (a burst of 100,000 lines would hold the event loop up for tens of ms).
    static constexpr int DeliveryBatch = 10000;

    // With AStartTimer, the 1000 ms delivery timer starts at once when a user-interface
    // application exists (otherwise when one starts, see StartTimer).
    explicit TZKLogger(bool AStartTimer = true);
    ~TZKLogger() override;

    void Debug(const QString& AMsg) override;
    void Debug(const QString& AMsg, const std::exception& AException) override;
    TZKLogList LogQueue() override;
    void SetLogReceiver(const TLogMessageEvent& AReceiver, QObject* AContext = nullptr) override;

    // One delivery tick: move the intake into the entry queue, then hand the entry queue to the
    // receiver if there is one and it holds lines. User-interface thread only.
    void Deliver();
    // The timer's tick: the same for at most DeliveryBatch lines of the intake; true when more
    // wait there.
    bool DeliverSome();
    // Creates and starts the delivery timer on the calling (user-interface) thread.
    void StartTimer();
    void StopTimer();
    bool TimerActive() const;

    int LogQueueDepth() const { return FLogQueueDepth.load(std::memory_order_relaxed); }
    const TZKLogIntake& Intake() const { return FLogQueue; }
    size_t EntryCount() const { return FEntryQueue.size(); }

private:
    // The dropped lines' note (when ATellDropped: only once the intake is drained, so that it
    // comes after every line that made it), then the entry queue to the receiver.
    void HandOn(bool ATellDropped);

    TZKLogIntake FLogQueue;
    std::atomic<int> FLogQueueDepth{InitialDepth};
    QTimer* FLogTimer = nullptr;
    std::deque<std::unique_ptr<TZKLogMsg>> FEntryQueue;
    qint64 FDroppedTold = 0;  // drops already said in a line
    TLogMessageEvent FLogReceiver;
    QPointer<QObject> FReceiverContext;
    bool FHasContext = false;
};

// The process-wide logger, made when the process starts and released when it ends; its timer
// starts with the user-interface application. After release, lines are discarded.
ILogger& GlobalLogger();
// The same object, for the timer and tests.
TZKLogger* GlobalLoggerImpl();
