// Pictures of the application's three inspector pages on the sample host, for a person to look
// at: set KESTRIN_VIEW_SHOTS to a folder and run under a display server (Xvfb); skipped otherwise.

#include "common/kestrin_test.h"
#include "sample_window_fixture.h"

#include "inspector/repository/repository.h"
#include "platform/widgets/fncpagecontrol.h"

#include <QApplication>
#include <QDir>

TEST(SampleAppInspectorShots, ThreePagesOnTheSample)
{
    const QString dir = qEnvironmentVariable("KESTRIN_VIEW_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "set KESTRIN_VIEW_SHOTS to a folder to take the pictures";
    TSampleWithInspector sample;
    TZKVAMOKestrinForm* window = sample.Window;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TZKCVDetailTab* tab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(tab, nullptr);
    QDir().mkpath(dir);
    const char* files[] = {"sample_app_info.png", "sample_screen_info.png", "sample_app_comps.png"};
    for (int i = 0; i < 3; ++i) {
        tab->TabControl()->SetActivePageIndex(i);
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        EXPECT_TRUE(window->Widget()->grab().save(QDir(dir).filePath(QString::fromLatin1(files[i]))));
    }
}
