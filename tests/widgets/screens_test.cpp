// The kit's controls as the user sees them: each picture is checked in every run, and saved for a
// person to look at when KESTRIN_VIEW_SHOTS names a folder (scripts/shots).

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "widgets_fixtures.h"

#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncstdctrls.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTabBar>
#include <QTreeView>

TEST(WidgetScreens, GrabEachControl)
{
    // Every control below is created with this owner on the stack, so none of them is deleted by
    // hand.
    TComponent owner(nullptr);

    auto* tree = new TTMSFNCTreeView(&owner);
    tree->Columns()->Add()->SetText(QStringLiteral("Components to Inspect"));
    tree->Columns()->Items(0)->Filtering()->SetEnabled(true);
    tree->Columns()->Add()->SetText(QStringLiteral("Value"));
    tree->SetColumnSizing(true);
    tree->Columns()->Items(0)->SetWidth(230);
    TTMSFNCTreeViewNode* app = tree->AddNode();
    app->SetText(0, QStringLiteral("<B>VAMO FMX Sample</B>"));
    app->SetExtended(true);
    TTMSFNCTreeViewNode* form = tree->AddNode(app);
    form->SetText(0, QStringLiteral("<FONT color=\"#000080\" face=\"Courier New\">frmVAMOFMX</FONT>"));
    form->SetText(1, QStringLiteral("<FONT color=\"#008000\">TfrmVAMOFMX</FONT>"));
    TTMSFNCTreeViewNode* panel = tree->AddNode(form);
    panel->SetText(0, QStringLiteral("<FONT color=\"#8B0000\">TPanel</FONT>"));
    panel->SetText(1, QStringLiteral("<-- Check to Export"));
    panel->SetCheckBox(1, true);
    TTMSFNCTreeViewNode* two = tree->AddNode(form);
    two->SetText(0, QStringLiteral("Button1<BR><FONT color=\"#808080\">second line</FONT>"));
    tree->ExpandAll();
    tree->SelectNode(panel);
    tree->Widget()->resize(460, 220);
    tree->Widget()->show();
    CheckPicture(tree->Widget(), QStringLiteral("treeview"), QSize(460, 220));
    // The first row's markup "<B>VAMO FMX Sample</B>" reaches the accessible role stripped to its
    // plain text.
    EXPECT_EQ(tree->View()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "VAMO FMX Sample")
        << "the rows picture their plain text";
    // Column 0's filtering was enabled above, so a drop-down is expected for it.
    QWidget* drop = tree->ShowFilterDropDown(0);
    ASSERT_NE(drop, nullptr);
    CheckPicture(drop, QStringLiteral("treeview_filter_dropdown"));
    drop->close();
    tree->SetColumnFilter(0, QStringLiteral("TPanel"));
    CheckPicture(tree->Widget(), QStringLiteral("treeview_filtered"));

    auto* pc = new TTMSFNCPageControl(&owner);
    // Only the first page has its close button turned off.
    pc->AddPage(QStringLiteral("<B>Application</B>"))->SetCloseButton(false);
    pc->AddPage(QStringLiteral("<FONT color=\"#8B0000\">TPanel</FONT>"));
    auto* last = pc->AddPage(QStringLiteral("<FONT color=\"#000080\">frmVAMOFMX</FONT>"));
    auto* text = new TTMSFNCHTMLText(&owner);
    text->SetText(QStringLiteral("Page of <B>frmVAMOFMX</B>"));
    text->SetAlign(TAlignLayout::Client);
    // The HTML text is parented to the last page and aligned to fill it, so that page shows the
    // text when it is made active.
    text->SetParent(last);
    pc->SetActivePage(last);
    pc->Widget()->resize(480, 160);
    pc->Widget()->show();
    CheckPicture(pc->Widget(), QStringLiteral("pagecontrol_three"), QSize(480, 160));
    EXPECT_GT(pc->TabBar()->height(), 0);
    // The checks below show that closing page 1 hides its tab rather than removing it. ShowPage
    // brings the same index back, and it can be made current again.
    pc->ClosePage(1);
    CheckPicture(pc->Widget(), QStringLiteral("pagecontrol_closed"));
    EXPECT_FALSE(pc->TabBar()->isTabVisible(1));
    pc->ShowPage(1);
    pc->SetActivePageIndex(1);
    CheckPicture(pc->Widget(), QStringLiteral("pagecontrol_back"));
    EXPECT_TRUE(pc->TabBar()->isTabVisible(1));
    EXPECT_EQ(pc->TabBar()->currentIndex(), 1);

    auto* dlg = new TTMSFNCTaskDialog(&owner);
    dlg->SetTitle(QStringLiteral("Add Session Bookmark"));
    dlg->SetInstruction(QStringLiteral("Describe what you see"));
    auto* input = new TTMSFNCCheckedListBox(&owner);
    input->SetHeaderText(QStringLiteral("Screens to Capture"));
    input->AddItem(QStringLiteral("Display 1 (primary)"))->SetChecked(true);
    input->AddItem(QStringLiteral("Display 2"));
    input->SetHeight(150);
    dlg->SetCustomInputControl(input);
    // The hook runs while the dialog is up, pictures it and returns mrOk in place of a user's
    // answer.
    TTMSFNCTaskDialog::SetAnswerHook([](TTMSFNCTaskDialog* D) {
        CheckPicture(D->Dialog(), QStringLiteral("taskdialog"));
        return int(TTMSFNCTaskDialog::mrOk);
    });
    dlg->Execute();
    // The hook is reset so that any later Execute does not reuse this lambda.
    TTMSFNCTaskDialog::SetAnswerHook({});

    auto* tv = new TTMSFNCTableView(&owner);
    tv->SetHeaderText(QStringLiteral("Session"));
    tv->SetFilterButtonVisible(true);
    tv->AddItem(QStringLiteral("<FONT color=\"#0000FF\">12:00:01.120</FONT> : Inspector started"));
    tv->AddItem(QStringLiteral("<FONT color=\"#0000FF\">12:00:02.500</FONT> : <B>Screenshot</B> frmVAMOFMX"));
    tv->SetFooterText(QStringLiteral("footer text"));
    tv->Widget()->resize(420, 160);
    tv->Widget()->show();
    CheckPicture(tv->Widget(), QStringLiteral("tableview"));

    auto* img = new TTMSFNCImage(&owner);
    TBitmap pic(120, 80);
    pic.Clear(QColor(0xFF, 0xF0, 0xC0));
    img->SetBitmap(&pic);
    img->SetCenter(true);
    img->SetFillColor(0xFF90EE90);
    img->SetFillOpacity(0.6f);
    img->Bitmap()->SetStrokeColor(0xFFFF0000);
    img->Bitmap()->DrawRect(QRectF(10, 10, 40, 30));
    img->Widget()->resize(200, 120);
    img->Widget()->show();
    const QImage picture = CheckPicture(img->Widget(), QStringLiteral("image"), QSize(200, 120));
    // The 120x80 bitmap is centred in the 200x120 widget, covering x 40 to 160 and y 20 to 100. So
    // (100, 60) lies on the bitmap, while (2, 2) lies only in the fill.
    EXPECT_NE(picture.pixel(100, 60), picture.pixel(2, 2)) << "the bitmap stands out of its fill";

    auto* host = new TTMSFNCHTMLText(&owner);
    host->Widget()->resize(420, 90);
    auto* bar = new TTMSFNCToolBar(&owner);
    bar->SetParent(host);
    bar->AddButton(QStringLiteral("Show Session"));
    bar->AddButton(QStringLiteral("Bookmark"));
    bar->AddSpacer();
    bar->AddButton(QStringLiteral("Help"));
    auto* status = new TTMSFNCStatusBar(&owner);
    status->SetParent(host);
    status->AddPanel()->SetText(QStringLiteral("status bar text"));
    host->Widget()->show();
    // Realign runs after show so the toolbar and status bar are laid out inside the host's final
    // size.
    host->Realign();
    CheckPicture(host->Widget(), QStringLiteral("toolbar_statusbar"));
}
