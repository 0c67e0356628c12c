#include "views_fixtures.h"

#include "inspector/views/logtools.h"

#include <QListWidget>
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
    EXPECT_EQ(view.ListBox()->List()->count(), 4) << "the widget shows the lines";

    view.LogReceived({});
    EXPECT_EQ(Items(view).size(), 4) << "an empty batch adds nothing";

    view.ClearLog(nullptr);
    EXPECT_TRUE(Items(view).isEmpty());
    GlobalLogger().Debug("after clear");
    GlobalLoggerImpl()->Deliver();
    ASSERT_EQ(Items(view).size(), 1);
    EXPECT_TRUE(Items(view).first().startsWith("after clear @ "));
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
