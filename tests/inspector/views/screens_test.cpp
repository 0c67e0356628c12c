// The log views as the user sees them: each picture is checked in every run, and saved for a
// person to look at when KESTRIN_VIEW_SHOTS names a folder (scripts/shots).

#include "views_fixtures.h"

#include "common/pictures.h"

#include "inspector/repository/plugintypes.h"
#include "inspector/repository/repository.h"
#include "inspector/views/bookmarkpanel.h"
#include "inspector/views/logpanel.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"

#include "inspector/session/zkzip.h"

#include <QDir>

namespace {

// Pumps the event loop for 50 ms so queued layout and paint events are handled before the widget
// goes to CheckPicture at 400 by 200. No caller here uses the returned image.
QImage Save(QWidget* AWidget, const QString& AName)
{
    WaitMs(50);
    return CheckPicture(AWidget, AName, QSize(400, 200));
}

// Adds a second shown form, frmVAMOFMX, with a label and a button, for sessions to capture. Holder
// is the plugin set each test hands to its repository.
class ViewScreens : public ViewsTest {
protected:
    TKestrinPlugins Holder;
    TForm* Host = nullptr;

    void SetUp() override
    {
        ViewsTest::SetUp();
        Window->SetCaption(QStringLiteral("Kestrin"));
        // Replaces the 900 by 600 bounds from the base fixture with a wide, short window for the
        // log panel pictures.
        Window->SetBounds(0, 0, 1024, 420);
        Host = new TForm(Application());
        Host->SetName("frmVAMOFMX");
        Host->SetCaption(QStringLiteral("VAMO FMX Sample"));
        Host->SetBounds(0, 0, 420, 260);
        auto* label = new TLabel(Host);
        label->SetParent(Host);
        label->SetText(QStringLiteral("A form to look at"));
        label->SetBounds(20, 20, 200, 24);
        // The button is the second component Host owns, after the label, which is why
        // PropertyChangeDetail reaches it as Components(1).
        auto* button = new TButton(Host);
        button->SetParent(Host);
        button->SetText(QStringLiteral("Press"));
        button->SetBounds(20, 60, 100, 30);
        Host->Show();
    }
    void TearDown() override
    {
        // Host is freed before the base TearDown, which frees Window and restores TMPDIR.
        if (Host)
            Host->Free();
        ViewsTest::TearDown();
    }
};

TEST_F(ViewScreens, LogPanelPagesAndScreenshotDetail)
{
    TZKSRepository repo(&Holder);
    repo.Session()->AddStep(QStringLiteral("Opened the object inspector of Button1"), false);
    repo.Session()->AddStep(QStringLiteral("A longer note that the user wrote while looking at the main form, long enough to "
                                           "open a detail of its own when the row is opened"),
                            false);
    auto* shotButton = new TTMSFNCToolBarButton(Window);
    TZKCVLogPanel panel(Area, Window);
    panel.SetSR(&repo);
    panel.LogPanelShow(shotButton);
    Window->Show();
    Save(Window->Widget(), QStringLiteral("logpanel_session"));

    // Collects every row as plain text, so a failure message shows the whole list rather than just
    // the missing line.
    TTMSFNCTableView* table = panel.InspectLog()->TableView();
    QStringList rows;
    for (int i = 0; i < table->ItemCount(); ++i)
        rows << table->Item(i)->PlainText();
    EXPECT_TRUE(rows.join(u'\n').contains("Opened the object inspector of Button1")) << rows.join(u'\n');
    // Opens the detail of the first row holding a screenshot of frmVAMOFMX. If no row holds one,
    // nothing is opened and the next picture shows the plain list.
    for (int i = 0; i < table->ItemCount(); ++i)
        if (auto* shot = qobject_cast<TZKSSessionScreenShot*>(table->Item(i)->DataObject());
            shot && shot->FormName() == "frmVAMOFMX") {
            ASSERT_TRUE(table->ShowDetail(i));
            break;
        }
    Save(Window->Widget(), QStringLiteral("logpanel_screenshot_detail"));
    // Closes the detail so the detail view is not open when the panel switches pages.
    table->HideDetail();

    for (const char* line : {"Repo::ReloadModel, Form list count = 2", "Model loaded successfully", "log view opened"})
        GlobalLogger().Debug(QString::fromLatin1(line));
    panel.PageControl()->SetActivePageIndex(1);
    GlobalLoggerImpl()->Deliver();
    Save(Window->Widget(), QStringLiteral("logpanel_debug"));
}

// A property change on a form with a stored analysis: the step detail in diff mode.
TEST_F(ViewScreens, PropertyChangeDetail)
{
    // The recording lives in its own block, so it is destroyed before its finished file is opened
    // for appending. finished and stepId carry what is needed out of that block.
    QString finished;
    TGUID stepId;
    {
        TZKSSession recording(QStringLiteral("LogViewsShots"));
        auto* step = new TZKSSessionStepInspector(QStringLiteral("Caption changed"), false);
        step->SetPropertyName(QStringLiteral("Text"));
        step->SetPreviousValue(QStringLiteral("Press"));
        step->SetPropertyValue(QStringLiteral("Pressed!"));
        step->SetCompPath(QStringLiteral("frmVAMOFMX|Button1"));
        auto* diff = new TZKSSessionScreenDiff(QStringLiteral("frmVAMOFMX"));
        diff->SetBeforeGuid(NewGUID());
        diff->SetAfterGuid(NewGUID());
        // Grabs Host before the button's text changes and again after, storing each image under
        // the diff's before and after GUIDs.
        recording.AddBitmap(std::make_unique<QImage>(Host->Widget()->grab().toImage()), diff->BeforeGuid());
        qobject_cast<TButton*>(Host->Components(1))->SetText(QStringLiteral("Pressed!"));
        recording.AddBitmap(std::make_unique<QImage>(Host->Widget()->grab().toImage()), diff->AfterGuid());
        step->ScreenDiffs()->Add(diff);
        stepId = step->IDGUID();
        recording.StepAdd(step);
        finished = TZKSupSessionStore::FinishedPath(recording.SessionPath());
    }
    {
        // ReadWrite with zmAppend adds one entry to the existing archive, keyed by the step's id.
        // The first rectangle is the button's 20, 60, 100 by 30 bounds from SetUp.
        QFile f(finished);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        TZKZipWriter zip(&f, TZKZipWriter::zmAppend);
        zip.AddEntry(TZKSupSessionStore::ScreenDiffEntryName(stepId),
                     "[{\"ScreenName\":\"frmVAMOFMX\",\"Score\":0.97,\"Diffs\":["
                     "{\"x\":20,\"y\":60,\"w\":100,\"h\":30},{\"x\":300,\"y\":200,\"w\":2,\"h\":2}]}]");
        zip.Close();
    }
    TZKSSession session(finished, true);
    auto* shotButton = new TTMSFNCToolBarButton(Window);
    TZKCVLogPanel panel(Area, Window);
    panel.InspectLog()->AssignSession(&session);
    panel.LogPanelShow(shotButton);
    Window->Show();
    TTMSFNCTableView* table = panel.InspectLog()->TableView();
    // The property step was the last step recorded, so its detail is opened from the last row.
    ASSERT_TRUE(table->ShowDetail(table->ItemCount() - 1));
    Save(Window->Widget(), QStringLiteral("logpanel_property_change_detail"));
}

TEST_F(ViewScreens, BookmarkPanel)
{
    TZKSRepository repo(&Holder);
    // Narrows the window to the bookmark panel's size before it is shown.
    Window->SetBounds(0, 0, 520, 250);
    auto* panel = new TZKCVBookmarkPanel(Window);
    panel->SetParent(Area);
    panel->SetAlignment(caClient);
    panel->SetSR(&repo);
    panel->ResetBookmark();
    panel->Memo()->Lines()->SetText(QStringLiteral("The caption of Button1 did not change\nafter pressing it twice"));
    // The first screen is checked only if the list has any, so the picture is taken either way.
    if (panel->ScreenList()->ItemCount() > 0)
        panel->ScreenList()->Item(0)->SetChecked(true);
    Window->Show();
    Save(Window->Widget(), QStringLiteral("bookmark_panel"));
}

}  // namespace
