/*
 * Tests how log lines get from any thread to a receiver. Each line goes into an intake queue. A
 * delivery tick then takes lines out and calls the receiver once with them as a list: Deliver
 * takes everything pending, DeliverSome takes one batch. The tests set the receiver and call the
 * ticks by hand, so nothing reaches a receiver between those calls. The tests also pin down how
 * the intake grows, when it drops lines, the notice that reports drops after the last delivered
 * line, and how each line's time stamp is printed.
 */
#include "inspector/core/logger.h"

#include "common/kestrin_test.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <ctime>
#include <thread>

namespace {

// Turns each delivered list into one QStringList of message texts, so a test can count deliveries
// and check their order. The event captures this, so the Receiver must stay alive while the logger
// can still call it.
struct Receiver {
    QList<QStringList> Batches;
    TLogMessageEvent Event()
    {
        return [this](TZKLogList AList) {
            QStringList lines;
            for (const auto& m : AList)
                lines.append(m->Msg());
            Batches.append(lines);
        };
    }
};

TEST(Logger, OneTickDeliversTheLinesInOrderInOneList)
{
    TZKLogger log(false);
    Receiver r;
    log.SetLogReceiver(r.Event());
    log.Debug("one");
    log.Debug("two");
    // A line logged together with an exception still arrives as just its message text, "three".
    log.Debug("three", std::runtime_error("ignored"));
    log.Deliver();
    ASSERT_EQ(r.Batches.size(), 1);
    EXPECT_EQ(r.Batches.first(), (QStringList{"one", "two", "three"}));
    log.Deliver();
    EXPECT_EQ(r.Batches.size(), 1) << "a tick with nothing logged calls nobody";
}

TEST(Logger, LinesWaitForAReceiverAndArriveTogether)
{
    TZKLogger log(false);
    for (int i = 0; i < 10; ++i) {
        log.Debug(QString::number(i));
        log.Deliver();  // ticks without a receiver keep the lines
    }
    // Ten ticks with no receiver have kept all ten lines pending.
    EXPECT_EQ(log.EntryCount(), 10u);
    Receiver r;
    log.SetLogReceiver(r.Event());
    // One tick hands the whole backlog to the new receiver as a single list, oldest first.
    log.Deliver();
    ASSERT_EQ(r.Batches.size(), 1);
    EXPECT_EQ(r.Batches.first().size(), 10);
    EXPECT_EQ(r.Batches.first().first(), "0");
    EXPECT_EQ(r.Batches.first().last(), "9");
}

TEST(Logger, AReceiverWhoseViewIsGoneGetsNothing)
{
    TZKLogger log(false);
    Receiver r;
    auto* view = new QObject;
    // The receiver is tied to view. Once view is deleted, the logger skips this receiver and keeps
    // the line, and the next receiver gets it.
    log.SetLogReceiver(r.Event(), view);
    delete view;
    log.Debug("late");
    log.Deliver();
    EXPECT_TRUE(r.Batches.isEmpty());
    Receiver r2;
    log.SetLogReceiver(r2.Event());
    log.Deliver();
    ASSERT_EQ(r2.Batches.size(), 1);
    EXPECT_EQ(r2.Batches.first(), QStringList{"late"});
}

TEST(Logger, BurstFromAnotherThreadGrowsTheIntakeTwiceAndLosesNothing)
{
    TZKLogger log(false);
    EXPECT_EQ(log.Intake().Capacity(), 250);
    // Indexed by line number 1..300, so slot 0 stays unused. Each slot holds the capacity right
    // after that line was pushed.
    std::vector<int> capacityAt(301, 0);
    std::thread producer([&] {
        for (int i = 1; i <= 300; ++i) {
            log.Debug(QString::number(i));
            capacityAt[i] = log.Intake().Capacity();
        }
    });
    producer.join();  // the user-interface thread does not drain meanwhile
    // Taken together, the asserts say growth adds 50 when the pending count reaches capacity minus
    // 14: 236 of 250 gives 300, then 286 of 300 gives 350. The third growth would need 336
    // pending, and only 300 lines arrive, so capacity ends at 350.
    EXPECT_EQ(capacityAt[235], 250);
    EXPECT_EQ(capacityAt[236], 300) << "first growth at 236 pending";
    EXPECT_EQ(capacityAt[285], 300);
    EXPECT_EQ(capacityAt[286], 350) << "second growth at 286 pending";
    EXPECT_EQ(capacityAt[300], 350);
    EXPECT_EQ(log.LogQueueDepth(), 350);
    EXPECT_EQ(log.Intake().DroppedCount(), 0);
    Receiver r;
    log.SetLogReceiver(r.Event());
    log.Deliver();
    ASSERT_EQ(r.Batches.size(), 1);
    ASSERT_EQ(r.Batches.first().size(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(r.Batches.first().at(i), QString::number(i + 1));
}

TEST(Logger, FullIntakeWaitsThenDrops)
{
    // With room for two lines, the third push finds the intake full. It waits for space before
    // failing, so at least 45 ms pass, and with nobody popping it counts one drop.
    TZKLogIntake intake(2, 50, 10);
    EXPECT_TRUE(intake.Push(std::make_unique<TZKLogMsg>(TZKLogLevel::Debug, "a")));
    EXPECT_TRUE(intake.Push(std::make_unique<TZKLogMsg>(TZKLogLevel::Debug, "b")));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(intake.Push(std::make_unique<TZKLogMsg>(TZKLogLevel::Debug, "c")));
    EXPECT_GE(t.elapsed(), 45);
    EXPECT_EQ(intake.DroppedCount(), 1);
    EXPECT_EQ(intake.Pop()->Msg(), "a");
    EXPECT_EQ(intake.Pop()->Msg(), "b");
    EXPECT_EQ(intake.Pop(), nullptr) << "pop waits its time-out, then gives up";
}

// Nobody drains (the user-interface thread is busy): beyond the hard limit lines are dropped at
// once, without holding the caller, and the next delivery says how many.
TEST(Logger, BeyondTheHardLimitLinesAreDroppedAtOnceAndCounted)
{
    TZKLogger log(false);
    const int extra = 500;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < TZKLogger::MaxPendingLines + extra; ++i)
        log.Debug(QStringLiteral("line"));
    EXPECT_LT(t.elapsed(), 100 * TZKLogger::PushTimeoutMs) << "no line waited its time-out";
    EXPECT_EQ(log.Intake().Pending(), TZKLogger::MaxPendingLines);
    EXPECT_EQ(log.Intake().DroppedCount(), extra);
    EXPECT_LE(log.Intake().Capacity(), TZKLogger::MaxPendingLines);
    Receiver r;
    log.SetLogReceiver(r.Event());
    log.Deliver();
    ASSERT_EQ(r.Batches.size(), 1);
    // The list holds every queued line plus one drop notice carrying the count of 500.
    ASSERT_EQ(r.Batches.first().size(), TZKLogger::MaxPendingLines + 1);
    EXPECT_EQ(r.Batches.first().last(), QStringLiteral("Log intake full: %1 lines dropped").arg(extra));
    // The delivery that reported the drops also reset their count, so the next list holds only the
    // new line.
    log.Debug("after");
    log.Deliver();
    EXPECT_EQ(r.Batches.last(), QStringList{"after"}) << "the drops are said once";
}

// The timer's tick hands a burst on a batch at a time, in order, every line once, and says what
// was dropped after the last of them.
TEST(Logger, TheTimersTickHandsABurstOnInBatchesAndTheDropsLast)
{
    TZKLogger log(false);
    const int extra = 7;
    for (int i = 0; i < TZKLogger::MaxPendingLines + extra; ++i)
        log.Debug(QString::number(i));
    Receiver r;
    log.SetLogReceiver(r.Event());
    // ticks counts every DeliverSome call, including the last one that returns false. Each call
    // hands on one batch, so ticks also equals the number of batches received.
    int ticks = 1;
    while (log.DeliverSome())
        ++ticks;
    EXPECT_EQ(ticks, TZKLogger::MaxPendingLines / TZKLogger::DeliveryBatch);
    QStringList all;
    for (const QStringList& batch : std::as_const(r.Batches)) {
        // A batch holds at most DeliveryBatch lines, plus the drop notice on the final one.
        EXPECT_LE(batch.size(), TZKLogger::DeliveryBatch + 1);
        all += batch;
    }
    ASSERT_EQ(all.size(), TZKLogger::MaxPendingLines + 1);
    // Checks a spread of indexes instead of every line, then checks the last queued line on its
    // own.
    for (int i = 0; i < TZKLogger::MaxPendingLines; i += 9973)
        EXPECT_EQ(all.at(i), QString::number(i));
    EXPECT_EQ(all.at(TZKLogger::MaxPendingLines - 1), QString::number(TZKLogger::MaxPendingLines - 1));
    EXPECT_EQ(all.last(), QStringLiteral("Log intake full: %1 lines dropped").arg(extra));
    EXPECT_FALSE(log.DeliverSome());
    EXPECT_EQ(r.Batches.size(), ticks) << "nothing more to hand on";
}

TEST(Logger, PrintDTSForms)
{
    TZKLogMsg m(TZKLogLevel::Debug, "x");
    // The millisecond 7 prints as ".007". The short form is the time alone; the long form puts a
    // two-digit year-month-day in front.
    m.SetDTS(EncodeDateTime(2024, 3, 7, 9, 5, 3, 7));
    EXPECT_EQ(m.PrintDTS(false), "09:05:03.007");
    EXPECT_EQ(m.PrintDTS(true), "24-03-07 09:05:03.007");
    TZKLogMsg fresh(TZKLogLevel::Debug, "y");
    // A message built without a stamp takes the current time. DTS counts in days, so 2/86400 is
    // two seconds.
    EXPECT_NEAR(fresh.DTS(), Now(), 2.0 / 86400);
}

// Stamps of lines made from clock readings are formatted without a date-time conversion per
// line; they must read exactly as the conversion gives them, in any zone, across a change of
// summer time and at zones with quarter-hour offsets.
TEST(Logger, ClockStampsReadAsTheirLocalTime)
{
    // TZ is saved here and restored at the end, and tzset makes the C library read it again after
    // each change.
    const QByteArray oldTz = qgetenv("TZ");
    for (const char* zone : {"Europe/Berlin", "Asia/Kathmandu", "UTC"}) {
        qputenv("TZ", zone);
        tzset();
        // Around the end of summer time in 2024 (27 October, 01:00 UTC), and plain moments.
        const qint64 change = QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
        for (qint64 at : {change - 1, change, change + 1, change + 3599999, qint64(1709802303007), qint64(86399999)}) {
            // Distinct moments per zone: the offset cache is per quarter hour.
            at += qint64(QByteArray(zone).size()) * 86400000LL * 400;
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(at));
            TZKLogMsg m(TZKLogLevel::Debug, "x", at);
            const TDateTime expected = DateTimeFromUnixMSecs(at);
            // Half a millisecond, expressed in days.
            EXPECT_NEAR(m.DTS(), expected, 0.5 / 86400000.0);
            EXPECT_EQ(m.PrintDTS(false), FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), expected));
            EXPECT_EQ(m.PrintDTS(true), FormatDateTime(QStringLiteral("yy-mm-dd hh:nn:ss.zzz"), expected));
        }
    }
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

// The process-wide logger exists, and its delivery timer is running while the test application
// runs.
TEST(Logger, GlobalLoggerRunsItsTimerWithTheApplication)
{
    ASSERT_NE(GlobalLoggerImpl(), nullptr);
    EXPECT_TRUE(GlobalLoggerImpl()->TimerActive());
    GlobalLogger().Debug("from a test");
}

}  // namespace
