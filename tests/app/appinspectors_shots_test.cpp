// Pictures of the application's three inspector pages on the sample host, for a person to look
// at: set KESTRIN_VIEW_SHOTS to a folder and run under a display server (Xvfb); skipped otherwise.

#include "common/kestrin_test.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/widgets/fncpagecontrol.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

// Selects each of the three pages in turn and grabs the whole inspector window into a PNG; the
// skip on an empty KESTRIN_VIEW_SHOTS comes before anything is created, so there is nothing to
// undo then.
TEST(SampleAppInspectorShots, ThreePagesOnTheSample)
{
    const QString dir = qEnvironmentVariable("KESTRIN_VIEW_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "set KESTRIN_VIEW_SHOTS to a folder to take the pictures";
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // TMPDIR points at a temporary folder for the run, and the old value is put back at the end.
    qputenv("TMPDIR", tmp.path().toUtf8());
    Application()->SetShowErrorDialogs(false);
    auto* dm = new TdmVAMO(Application());
    auto* form = new TfrmVAMOFMX(Application());
    Application()->SetMainForm(form);
    form->Show();
    // Clearing first means only these two transforms apply; they are cleared again once the window
    // is freed.
    KestrinPlugins().Transforms().Clear();
    KestrinPlugins().AddTransform(new TZKVAMOTxTApplication());
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    TZKVAMOKestrinOptions options;
    options.SetFormWidth(1024);
    options.SetFormHeight(780);
    auto* window = new TZKVAMOKestrinForm(Application(), &options);
    window->Show();
    auto* cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    ASSERT_NE(cv, nullptr);
    TZKCVDetailTab* tab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(tab, nullptr);
    QDir().mkpath(dir);
    const char* files[] = {"sample_app_info.png", "sample_screen_info.png", "sample_app_comps.png"};
    for (int i = 0; i < 3; ++i) {
        tab->TabControl()->SetActivePageIndex(i);
        // Five passes of the event loop let the page switch lay out and paint before the grab.
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        EXPECT_TRUE(window->Widget()->grab().save(QDir(dir).filePath(QString::fromLatin1(files[i]))));
    }
    // Teardown runs in reverse order of creation: inspector window, main form, then data module.
    window->Free();
    KestrinPlugins().Transforms().Clear();
    Application()->SetMainForm(nullptr);
    form->Free();
    dm->Free();
    qputenv("TMPDIR", oldTmp);
}
