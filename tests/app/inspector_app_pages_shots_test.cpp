// The application's three inspector pages on the sample host as the user sees them: checked
// pictures, saved for a person to look at when KESTRIN_VIEW_SHOTS names a folder (scripts/shots).

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "sample_window_fixture.h"

#include "inspector/repository/repository.h"
#include "platform/widgets/fncpagecontrol.h"

#include <QApplication>
#include <QDir>

TEST(SampleAppInspectorShots, ThreePagesOnTheSample)
{
    TSampleWithInspector sample;
    TZKVAMOKestrinForm* window = sample.Window;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TZKCVDetailTab* tab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(tab, nullptr);
    const char* files[] = {"sample_app_info", "sample_screen_info", "sample_app_comps"};
    const char* pages[] = {"App Info", "Screen Info", "App Comps"};
    for (int i = 0; i < 3; ++i) {
        tab->TabControl()->SetActivePageIndex(i);
        EXPECT_EQ(tab->TabControl()->ActivePage()->Text(), pages[i]);
        CheckPicture(window->Widget(), QString::fromLatin1(files[i]), QSize(1024, 700));
    }
}
