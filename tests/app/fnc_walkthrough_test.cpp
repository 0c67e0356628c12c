// "FNC Control" on the sample's "Kit" tab, driven as a user does: pick the kit tree in the
// navigation tree, open its page, save its settings, change the tree, load them back and find it
// restored. Set KESTRIN_VIEW_SHOTS to a folder (and run under a display server) for pictures.

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "walkthrough_input.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/fncinspector.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/navtree.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fncutils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// Looks a row up by its text in the first column; the caller dereferences the result at once
// unless it checks it against null first.
TTMSFNCTreeViewNode* Row(TTMSFNCTreeView* ATree, const QString& AText)
{
    return ATree->FindNodeByTextAndColumn(AText, 0);
}

TEST(FncControlWalkThrough, SaveChangeAndLoadBackTheKitTree)
{
    // The test points TMPDIR at a folder it owns for its whole run, so the settings file lands in
    // that folder; the old value is put back at the end.
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    Application()->SetShowErrorDialogs(false);
    auto* dm = new TdmVAMO(Application());
    auto* form = new TfrmVAMOFMX(Application());
    Application()->SetMainForm(form);
    form->Show();
    // The kit tab must be the last of the workspace tabs, as the check below states.
    form->tcWorkSpace->SetActiveTab(form->tiKit);
    EXPECT_EQ(form->tiKit->Index(), form->tcWorkSpace->TabCount() - 1) << "the last tab";
    CheckPicture(form->Widget(), QStringLiteral("fnc_0_sample_kit_tab"), QSize(300, 400));
    // This starts from an empty transform list, so only the three transforms added here are
    // registered while the inspector is open; the teardown clears them again.
    KestrinPlugins().Transforms().Clear();
    KestrinPlugins().AddTransform(new TZKVAMOTxTApplication());
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    KestrinPlugins().AddTransform(new TZKVAMOTxTTMSFNCCustomControl());
    TZKVAMOKestrinOptions options;
    options.SetFormWidth(1024);
    options.SetFormHeight(780);
    auto* window = new TZKVAMOKestrinForm(Application(), &options);
    window->Show();
    auto* cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    ASSERT_NE(cv, nullptr);
    // This lets the inspector window show and lay out before its navigation tree is searched.
    Pump(100);

    // The kit tree's node in the navigation tree, clicked; then its "FNC Control" page.
    TTMSFNCTreeView* kit = form->tvKit;
    // The component's hash code, written in decimal, is the key for both the navigation tree's
    // node and the component's detail tab.
    const QString key = QString::number(kit->HashCode());
    TTMSFNCTreeViewNode* node = nullptr;
    ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(key, node));
    cv->TreeDisp()->ExpandToNode(node, true, true);
    TTMSFNCTreeView* nav = cv->TreeDisp()->TV();
    // The click goes to the view's current index, which the test expects ExpandToNode to have
    // moved onto the kit node.
    ClickCell(nav->View(), nav->View()->currentIndex().siblingAtColumn(0));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(key);
    ASSERT_NE(tab, nullptr);
    TZKVAMOToolInstTMSFNCCustomControl* tool = nullptr;
    // Every page is checked by its caption; if none is "FNC Control", tool stays null and the
    // assertion below stops the test.
    for (int i = 0; i < tab->TabControl()->PageCount(); ++i) {
        if (tab->TabControl()->Pages(i)->Text() != QLatin1String("FNC Control"))
            continue;
        tab->TabControl()->SetActivePageIndex(i);
        // The page is activated and events are processed before its tool instance is asked for.
        Pump(30);
        tool = qobject_cast<TZKVAMOToolInstTMSFNCCustomControl*>(tab->ToolInstance(tab->TabControl()->Pages(i)));
    }
    ASSERT_NE(tool, nullptr);
    TTMSFNCTreeView* tv = tool->TV();
    EXPECT_TRUE(tv->View()->isVisible());
    EXPECT_EQ(Row(tv, "DataString")->Text(1), "Sales by region");
    ASSERT_NE(Row(tv, "State Count =3"), nullptr);
    EXPECT_EQ(Row(tv, "Next Undo Action")->Text(1), "Rename South");
    CheckPicture(window->Widget(), QStringLiteral("fnc_1_page"), QSize(600, 400));

    // Save, as the dialog confirms the proposed file.
    TTMSFNCUtils::SetFileDialogHook([](TTMSFNCFileDialogRequest& ARequest) {
        // A save request keeps the proposed file name inside the proposed folder; any other
        // request gets TTMSFNCTreeView.json after the folder. Returning true confirms the dialog
        // without a user.
        if (ARequest.Kind == TTMSFNCFileDialogRequest::fdkSave)
            ARequest.FileName = QDir(ARequest.Folder).filePath(ARequest.FileName);
        else
            ARequest.FileName = ARequest.Folder + QStringLiteral("TTMSFNCTreeView.json");
        return true;
    });
    // This text form of the kit tree's settings, taken before anything changes, is what the load
    // must reproduce.
    const QString saved = kit->SaveSettingsToText();
    TTMSFNCTreeViewNode* save = Row(tv, "Save Settings to file");
    // Checking the row's column-1 box runs the save; afterwards the row shows "@ " and the file
    // path, and the box is clear again.
    tv->ToggleCheck(save, 1);
    EXPECT_EQ(save->Text(1), "@ " + QDir(TTMSFNCUtils::GetTempPath()).filePath("TTMSFNCTreeView.json"));
    EXPECT_FALSE(save->Checked(1));
    CheckPicture(window->Widget(), QStringLiteral("fnc_2_saved"), QSize(600, 400));

    // The host changes the tree; loading the file puts it back.
    kit->AddNode()->SetText(0, QStringLiteral("Changed"));
    kit->Columns()->Items(0)->SetWidth(60);
    Pump(30);
    CheckPicture(form->Widget(), QStringLiteral("fnc_3_sample_changed"), QSize(300, 400));
    // This proves the change altered the settings, so the equality after loading shows a real
    // restore.
    ASSERT_NE(kit->SaveSettingsToText(), saved);
    TTMSFNCTreeViewNode* load = Row(tv, "Load Settings from file");
    tv->ToggleCheck(load, 1);
    EXPECT_TRUE(load->Text(1).startsWith("@ ")) << load->Text(1).toStdString();
    EXPECT_EQ(kit->SaveSettingsToText(), saved);
    EXPECT_EQ(kit->FindNodeByTextAndColumn("Changed", 0), nullptr);
    Pump(30);
    CheckPicture(window->Widget(), QStringLiteral("fnc_4_loaded"), QSize(600, 400));
    CheckPicture(form->Widget(), QStringLiteral("fnc_5_sample_restored"), QSize(300, 400));

    // Teardown runs in a fixed order. The dialog hook is removed and the inspector window is freed
    // before the transforms are cleared. The main form is unset before that form is freed, the
    // data module goes last, and then TMPDIR is restored.
    TTMSFNCUtils::SetFileDialogHook(nullptr);
    window->Free();
    KestrinPlugins().Transforms().Clear();
    Application()->SetMainForm(nullptr);
    form->Free();
    dm->Free();
    qputenv("TMPDIR", oldTmp);
}

}  // namespace
