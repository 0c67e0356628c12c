#include "views_fixtures.h"

#include "inspector/views/logtools.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QRegularExpression>

namespace {

class DebugLogTest : public ViewsTest {};

QStringList Items(TZKCVDebugLog& AView)
{
    return AView.ListBox()->Items()->List();
}

TEST_F(DebugLogTest, NewestLineFirstWithTimeAndLaterBatchesOnTop)
{
    ForgetLog();
    TZKCVDebugLog view(Area, Window);
    GlobalLogger().Debug("first");
    GlobalLogger().Debug("second");
    GlobalLogger().Debug("third");
    GlobalLoggerImpl()->Deliver();
    const QStringList items = Items(view);
    ASSERT_EQ(items.size(), 3);
    const QRegularExpression stamp(QStringLiteral("^(third|second|first) @ \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    for (const QString& item : items)
        EXPECT_TRUE(stamp.match(item).hasMatch()) << item;
    EXPECT_TRUE(items[0].startsWith("third @ "));
    EXPECT_TRUE(items[1].startsWith("second @ "));
    EXPECT_TRUE(items[2].startsWith("first @ "));

    GlobalLogger().Debug("fourth");
    GlobalLoggerImpl()->Deliver();
    EXPECT_TRUE(Items(view).first().startsWith("fourth @ "));
    EXPECT_EQ(Items(view).size(), 4);
    EXPECT_EQ(view.ListBox()->List()->model()->rowCount(), 4) << "the widget shows the lines";
    EXPECT_EQ(view.ListBox()->List()->model()->index(0, 0).data().toString(), Items(view).first());

    view.LogReceived({});
    EXPECT_EQ(Items(view).size(), 4) << "an empty batch adds nothing";

    view.ClearLog(nullptr);
    EXPECT_TRUE(Items(view).isEmpty());
    GlobalLogger().Debug("after clear");
    GlobalLoggerImpl()->Deliver();
    ASSERT_EQ(Items(view).size(), 1);
    EXPECT_TRUE(Items(view).first().startsWith("after clear @ "));
}

// A burst larger than a slice is listed over several turns of the event loop; the view keeps the
// newest MaxLines lines; rows already listed are never rebuilt (the model only gains rows on top).
TEST_F(DebugLogTest, LargeBatchesAreListedInSlicesAndTheNewestLinesKept)
{
    ForgetLog();
    TZKCVDebugLog view(Area, Window);
    QAbstractItemModel* model = view.ListBox()->List()->model();
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const int total = TZKCVDebugLog::MaxLines + 2 * TZKCVDebugLog::SliceLines + 7;
    TZKLogList batch;
    for (int i = 0; i < total; ++i)
        batch.push_back(std::make_unique<TZKLogMsg>(TZKLogLevel::Debug, QStringLiteral("line %1").arg(i)));
    view.LogReceived(std::move(batch));
    EXPECT_EQ(Items(view).size(), TZKCVDebugLog::SliceLines) << "one slice at once";
    EXPECT_FALSE(view.Idle());
    QElapsedTimer deadline;
    deadline.start();
    while (!view.Idle() && deadline.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_TRUE(view.Idle());
    ASSERT_EQ(Items(view).size(), TZKCVDebugLog::MaxLines);
    EXPECT_TRUE(Items(view).first().startsWith(QStringLiteral("line %1 @ ").arg(total - 1))) << Items(view).first();
    EXPECT_TRUE(Items(view).last().startsWith(QStringLiteral("line %1 @ ").arg(total - TZKCVDebugLog::MaxLines)))
        << Items(view).last();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(view.ReceivedCount(), total);
}

// Lines that carry the kit's HTML (display paths) are listed as their text.
TEST_F(DebugLogTest, HtmlInALineIsShownAsItsText)
{
    ForgetLog();
    TZKCVDebugLog view(Area, Window);
    GlobalLogger().Debug(QStringLiteral("Expanding Frame: <FONT color=\"#800000\">TFrame</FONT>|Button1"));
    GlobalLoggerImpl()->Deliver();
    ASSERT_EQ(Items(view).size(), 1);
    EXPECT_TRUE(Items(view).first().startsWith("Expanding Frame: TFrame|Button1 @ ")) << Items(view).first();
}

// The view installs itself and never uninstalls: once it is gone no batch may reach it, and the
// lines wait for the next view (a window closed and opened again).
TEST_F(DebugLogTest, NoBatchReachesADestroyedView)
{
    ForgetLog();
    auto* first = new TZKCVDebugLog(Area, Window);
    delete first;
    GlobalLogger().Debug("while no view exists");
    GlobalLoggerImpl()->Deliver();  // must not touch the freed view
    EXPECT_GE(GlobalLoggerImpl()->EntryCount(), 1u) << "the line waits";

    TZKCVDebugLog second(Area, Window);
    GlobalLoggerImpl()->Deliver();
    ASSERT_FALSE(Items(second).isEmpty());
    EXPECT_TRUE(Items(second).first().startsWith("while no view exists @ "));
}

// The list box belongs to the window: the window may go before the view.
TEST_F(DebugLogTest, ListBoxFreedBeforeTheViewIsNotTouched)
{
    ForgetLog();
    TZKCVDebugLog view(Area, Window);
    Window->Free();
    Window = nullptr;
    EXPECT_EQ(view.ListBox(), nullptr);
    GlobalLogger().Debug("after the window");
    GlobalLoggerImpl()->Deliver();
    view.ClearLog(nullptr);
}

}  // namespace
