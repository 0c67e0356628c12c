/*
 * Exercises the widget kit's controls through their public methods and checks the results they
 * report. The covered controls are the undo manager, settings save and load, the page control, the
 * task dialog, the table view, the image, the tool and status bars, the splitter, the lists, the
 * edit and the file-dialog utilities. Each KitTest case builds its controls with the fixture's
 * Owner and logs their events into the fixture's Events object, so Events->Log holds the order of
 * handler calls. Dialogs are answered through static hooks, which each test resets to empty when
 * it is done.
 */
#include "common/kestrin_test.h"
#include "widgets_fixtures.h"

#include "platform/ui/forms.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncstdctrls.h"
#include "platform/widgets/fncutils.h"

#include <QDialog>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>

namespace {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Owner = new TComponent(nullptr);
        Events = new TWidgetEvents(Owner);
    }
    // Controls are created with Owner and, apart from the data object and the dialog, are not
    // deleted by the tests themselves, leaving their release to this delete.
    void TearDown() override { delete Owner; }
    TComponent* Owner;
    TWidgetEvents* Events;
};

}  // namespace

// ---------------------------------------------------------------- custom control

TEST_F(KitTest, UndoManagerUndoesAndRedoesSettingsInStackOrder)
{
    auto* tree = new TTMSFNCTreeView(Owner);
    TTMSFNCUndoManager* undo = tree->UndoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_EQ(undo->StateCount(), 0);

    // PushState records the state before the change that follows it, so undoing "Resize" brings
    // back what the tree looked like when it was pushed.
    undo->PushState(QStringLiteral("Add column"));
    tree->Columns()->Add()->SetText(QStringLiteral("Property"));
    undo->PushState(QStringLiteral("Resize"));
    tree->Columns()->Items(0)->SetWidth(250);

    EXPECT_EQ(undo->StateCount(), 2);
    EXPECT_EQ(undo->StateActionName(0), QStringLiteral("Add column"));
    EXPECT_EQ(undo->NextUndoAction(), QStringLiteral("Resize"));
    undo->Undo();
    // The width returns to 100, the value the new column had before SetWidth(250).
    EXPECT_EQ(tree->Columns()->Items(0)->Width(), 100);
    // Undo keeps the undone state for redo, so the count stays 2 and "Resize" is now the next redo
    // action.
    EXPECT_EQ(undo->NextRedoAction(), QStringLiteral("Resize"));
    undo->Undo();
    EXPECT_EQ(tree->Columns()->Count(), 0);
    EXPECT_FALSE(undo->CanUndo());
    // Two redos replay both states in push order, so the column exists again with width 250.
    undo->Redo();
    undo->Redo();
    EXPECT_EQ(tree->Columns()->Items(0)->Width(), 250);
    EXPECT_FALSE(undo->CanRedo());
    // A new state drops the redo states; the capacity drops the oldest.
    undo->Undo();
    // After one undo, "Resize" is a redo state. Pushing "Rename" discards it, leaving "Add column"
    // and "Rename": 2 states and nothing to redo.
    undo->PushState(QStringLiteral("Rename"));
    EXPECT_EQ(undo->StateCount(), 2);
    EXPECT_FALSE(undo->CanRedo());
    // Shrinking the capacity to 1 drops "Add column", the oldest state, and keeps the newest.
    undo->SetCapacity(1);
    EXPECT_EQ(undo->StateCount(), 1);
    EXPECT_EQ(undo->StateActionName(0), QStringLiteral("Rename"));
}

TEST_F(KitTest, DataPropertiesInterfacesAndSettingsOfTheBase)
{
    auto* text = new TTMSFNCHTMLText(Owner);
    // This control returns no undo manager, so callers must check for null before using one.
    EXPECT_EQ(text->UndoManager(), nullptr);  // no undo support
    EXPECT_TRUE(text->SupportsPersistence());
    EXPECT_TRUE(text->SupportsProductInfo());
    EXPECT_FALSE(text->GetVersion().isEmpty());
    EXPECT_TRUE(text->GetDocURL().startsWith(TTMSFNCCustomControl::DocumentationSite()));
    {
        auto* obj = new TComponent(nullptr);
        text->SetDataObject(obj);
        EXPECT_EQ(text->DataObject(), obj);
        // Deleting the data object clears the reference held by the control, so DataObject() does
        // not return a pointer to a deleted object.
        delete obj;
        EXPECT_EQ(text->DataObject(), nullptr);
    }
    text->SetName(QStringLiteral("Caption1"));
    text->SetText(QStringLiteral("<B>Hello</B>"));
    text->SetDataString(QStringLiteral("not a setting"));
    text->SetWordWrapping(false);

    auto* other = new TTMSFNCHTMLText(Owner);
    other->SetName(QStringLiteral("Caption2"));
    other->SetPosition(10, 20);
    // The round trip carries text and word wrapping. The loading control keeps its own name and
    // position, and DataString is not carried over.
    other->LoadSettingsFromText(text->SaveSettingsToText());
    EXPECT_EQ(other->Text(), QStringLiteral("<B>Hello</B>"));
    EXPECT_EQ(other->PlainText(), QStringLiteral("Hello"));
    EXPECT_FALSE(other->WordWrapping());
    EXPECT_EQ(other->Name(), QStringLiteral("Caption2"));  // identity and place are never loaded
    EXPECT_EQ(other->Position()->X(), 10);
    EXPECT_TRUE(other->DataString().isEmpty());

    // Appearance only: the look, not the text.
    auto* third = new TTMSFNCHTMLText(Owner);
    // With true, only the appearance is saved, so word wrapping comes across and the text stays
    // empty.
    third->LoadSettingsFromText(text->SaveSettingsToText(true));
    EXPECT_FALSE(third->WordWrapping());
    EXPECT_TRUE(third->Text().isEmpty());
    // A broken file is an error, not a crash.
    EXPECT_THROW(third->LoadSettingsFromText(QStringLiteral("{\"$type\":")), EJSONException);
    EXPECT_THROW(third->LoadSettingsFromFile(QStringLiteral("/nonexistent/x.json")), Exception);
}

// ---------------------------------------------------------------- page control

TEST_F(KitTest, PageControlClosesByHidingWithVetoAndShowsPagesAgain)
{
    auto* pc = new TTMSFNCPageControl(Owner);
    pc->SetOnBeforeClosePage(MakeMethod(Events, "BeforeClose"));
    pc->SetOnClosePage(MakeMethod(Events, "Closed"));
    pc->SetOnChangePage(MakeMethod(Events, "Changed"));
    // The fixture's BeforeClose handler refuses to close page 0, as ClosePage(0) returning false
    // below shows.
    Events->VetoPage = 0;

    TTMSFNCPageControlPage* app = pc->AddPage(QStringLiteral("<B>Application</B>"));
    TTMSFNCPageControlPage* form = pc->AddPage(QStringLiteral("<FONT color=\"#8B0000\">TPanel</FONT>"));
    pc->AddPage(QStringLiteral("frmB"));
    form->SetDataObject(Events);
    EXPECT_EQ(pc->Pages(1)->DataObject(), Events);
    // The tab shows the page's HTML caption as plain text, with the markup stripped.
    EXPECT_EQ(pc->TabBar()->tabText(1), QStringLiteral("TPanel"));  // screen readers read plain text
    // The first added page becomes active from none, logged as old index -1 and new index 0. The
    // later pages do not change the active page.
    EXPECT_EQ(Events->Log, QStringList{"change -1 0"});

    pc->SetActivePage(form);
    EXPECT_EQ(pc->Stack()->currentWidget(), form->Widget());
    Events->Log.clear();
    // The veto makes ClosePage return false and keeps the tab visible, but BeforeClose is still
    // logged for page 0.
    EXPECT_FALSE(pc->ClosePage(0));  // vetoed
    EXPECT_TRUE(app->TabVisible());
    // Closing hides the tab and keeps the page. Because page 1 was active, the next visible page,
    // 2, becomes active.
    EXPECT_TRUE(pc->ClosePage(1));
    EXPECT_FALSE(form->TabVisible());
    EXPECT_EQ(pc->PageCount(), 3);  // hidden, not removed
    EXPECT_NE(pc->ActivePageIndex(), 1);
    EXPECT_EQ(Events->Log.at(0), QStringLiteral("before close 0"));
    EXPECT_EQ(Events->Log.at(1), QStringLiteral("before close 1"));
    EXPECT_TRUE(Events->Log.contains(QStringLiteral("closed 1")));
    EXPECT_TRUE(Events->Log.contains(QStringLiteral("change 1 2")));  // the next visible page comes to the front

    // The tab's own close button does the same.
    Events->Log.clear();
    // Emitting the tab bar's signal takes the same close path. Page 2 was active, and with page 1
    // hidden, page 0 becomes active.
    emit pc->TabBar()->tabCloseRequested(2);
    EXPECT_FALSE(pc->Pages(2)->TabVisible());
    EXPECT_TRUE(Events->Log.contains(QStringLiteral("closed 2")));
    EXPECT_EQ(pc->ActivePageIndex(), 0);

    // ShowPage only restores the tab. Making the page active is a separate step, which logs
    // "change 0 1".
    pc->ShowPage(1);
    pc->SetActivePage(form);
    EXPECT_EQ(pc->ActivePageIndex(), 1);
    EXPECT_EQ(Events->Log.last(), QStringLiteral("change 0 1"));

    // The default page loses its close button.
    app->SetCloseButton(false);
    QWidget* close = pc->TabBar()->tabButton(0, QTabBar::RightSide);
    // Either the tab bar has no button on that side or the button is hidden.
    EXPECT_TRUE(!close || !close->isVisibleTo(pc->TabBar()));
}

TEST_F(KitTest, PageControlReportsNoPageWhenAllAreHiddenAndFollowsRemovals)
{
    auto* pc = new TTMSFNCPageControl(Owner);
    pc->SetOnChangePage(MakeMethod(Events, "Changed"));
    pc->AddPage(QStringLiteral("a"));
    pc->AddPage(QStringLiteral("b"));
    pc->SetActivePageIndex(1);
    Events->Log.clear();
    pc->HidePage(1);
    pc->HidePage(0);
    EXPECT_EQ(pc->ActivePageIndex(), -1);
    // Hiding page 1 first moves the active page to 0. Hiding page 0 then leaves no visible page,
    // so the index is -1.
    EXPECT_EQ(Events->Log.last(), QStringLiteral("change 0 -1"));
    pc->ShowPage(0);
    pc->SetActivePageIndex(0);
    // RemovePage really deletes the page, unlike HidePage, and the active index 0 stays valid.
    pc->RemovePage(1);
    EXPECT_EQ(pc->PageCount(), 1);
    EXPECT_EQ(pc->ActivePageIndex(), 0);
    // Changes inside an update are reported once.
    Events->Log.clear();
    pc->BeginUpdate();
    pc->AddPage(QStringLiteral("c"));
    pc->SetActivePageIndex(1);
    pc->EndUpdate();
    // Between BeginUpdate and EndUpdate, adding page c and activating it produces a single change
    // event.
    EXPECT_EQ(Events->Log, QStringList{"change 0 1"});
    // A control built on a page sits in the page's container.
    auto* label = new TTMSFNCHTMLText(Owner);
    // A control parented to a page's Container() ends up as a child of that page's widget.
    label->SetParent(pc->Pages(1)->Container());
    EXPECT_EQ(label->Widget()->parentWidget(), pc->Pages(1)->Widget());
}

namespace {

// Sends a left-button press and release at a point in widget coordinates. The release carries no
// held buttons, because the button is up by then.
void ClickAt(QWidget* AWidget, QPoint AAt)
{
    QMouseEvent press(QEvent::MouseButtonPress, AAt, AWidget->mapToGlobal(AAt), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, AAt, AWidget->mapToGlobal(AAt), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &release);
    // Runs pending events so that any layout or scrolling the click triggered has finished before
    // the caller checks the result.
    QApplication::processEvents();
}

}  // namespace

// A row of 300 px with more tabs than fit: a click anywhere on the visible part of a tab cut by
// either end selects that tab, and the row does not slide under the still pointer, so a second
// click there (a double click) neither selects a neighbour nor closes the tab with its own close
// button. Once the pointer leaves the row the tab is in full view. Scroll buttons take no focus.
TEST_F(KitTest, PageControlRowOf300PxSelectsTheTabUnderAClickOnItsVisiblePart)
{
    auto* form = new TForm(Owner);
    form->SetBounds(0, 0, 300, 200);
    auto* pc = new TTMSFNCPageControl(Owner);
    pc->SetParent(form);
    pc->SetAlign(TAlignLayout::Client);
    pc->SetOnClosePage(MakeMethod(Events, "Closed"));
    for (int i = 0; i < 10; ++i)
        pc->AddPage(i % 2 ? QStringLiteral("<FONT color=\"#8B0000\">TButton%1</FONT>").arg(i)
                          : QStringLiteral("Button%1 (frmMain)").arg(i));
    form->Show();
    QApplication::processEvents();
    QTabBar* bar = pc->TabBar();
    ASSERT_EQ(bar->width(), 300);
    QList<QToolButton*> scroll;
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        if (b->isVisible())
            scroll << b;
    ASSERT_EQ(scroll.size(), 2) << "the row overflows";
    // seenEnd is the leftmost x of the visible scroll buttons, so the part of the row that can be
    // clicked is x in [0, seenEnd).
    int seenEnd = scroll.first()->x();
    for (QToolButton* b : scroll) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->accessibleName();
        seenEnd = qMin(seenEnd, b->x());
    }
    // Always selects tab 0 first and then AIndex, so each click starts from the same scroll
    // position, whatever the previous click did.
    auto startFrom = [&](int AIndex) {
        bar->setCurrentIndex(0);
        bar->setCurrentIndex(AIndex);
        QApplication::processEvents();
    };
    int cutLeft = 0, cutRight = 0;
    for (int start = 0; start < bar->count(); ++start) {
        for (int i = 0; i < bar->count(); ++i) {
            startFrom(start);
            const QRect tab = bar->tabRect(i);
            const QRect seen = tab.intersected(QRect(0, 0, seenEnd, bar->height()));
            // Skips tabs that are entirely out of view and tabs that are entirely in view.
            if (seen.isEmpty() || seen == tab)
                continue;  // only tabs cut by an end of the row
            // A tab whose left edge is below 0 is cut by the left end. Any other tab skipped
            // through here is cut by the scroll buttons on the right.
            ++(tab.left() < 0 ? cutLeft : cutRight);
            // Tries every third pixel across the visible part of the cut tab, at the row's
            // vertical middle.
            for (int x = seen.left(); x <= seen.right(); x += 3) {
                const QPoint at(x, seen.center().y());
                // A child widget at the point is the tab's close button. Clicking it would close
                // the tab, so the point is skipped.
                if (bar->childAt(at))
                    continue;  // a close button
                SCOPED_TRACE(QStringLiteral("from tab %1, tab %2 at x %3").arg(start).arg(i).arg(x).toStdString());
                startFrom(start);
                ClickAt(bar, at);
                ASSERT_EQ(bar->currentIndex(), i);
                EXPECT_EQ(bar->childAt(at), nullptr) << "a close button slid under the pointer";
                EXPECT_EQ(bar->tabAt(at), i) << "the row slid under the pointer";
                // A second click at the same point must keep the selection and leave the tab
                // visible. This is the double-click case.
                ClickAt(bar, at);
                ASSERT_EQ(bar->currentIndex(), i);
                ASSERT_TRUE(pc->Pages(i)->TabVisible());
                // Only after the pointer leaves the row may it scroll, and the clicked tab must
                // then lie fully inside [0, seenEnd).
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(bar, &leave);
                const QRect shown = bar->tabRect(i);
                EXPECT_TRUE(shown.left() >= 0 && shown.right() < seenEnd) << "in view after the pointer left";
            }
        }
    }
    // Both counts above zero show that the loops really reached tabs cut at each end.
    EXPECT_GT(cutLeft, 0);
    EXPECT_GT(cutRight, 0);
    // An empty log means none of the clicks closed a page.
    EXPECT_TRUE(Events->Log.isEmpty()) << Events->Log.join(u',');
}

// ---------------------------------------------------------------- task dialog

TEST_F(KitTest, TaskDialogShowsItsCustomControlAndReturnsTheAnswer)
{
    auto* dlg = new TTMSFNCTaskDialog(Owner);
    dlg->SetTitle(QStringLiteral("Add Session Bookmark"));
    dlg->SetInstruction(QStringLiteral("Describe the moment"));
    auto* panel = new TTMSFNCMemo(Owner);
    panel->SetHeight(250);
    dlg->SetCustomInputControl(panel);

    bool panelShown = false;
    QString title;
    // The hook stands in for the user. It runs while the dialog is open, so it can check that the
    // panel is shown inside the dialog. Its return value is the answer.
    TTMSFNCTaskDialog::SetAnswerHook([&](TTMSFNCTaskDialog* D) {
        panelShown = panel->Widget()->isVisible() && D->Dialog()->isAncestorOf(panel->Widget());
        title = D->Dialog()->windowTitle();
        return int(TTMSFNCTaskDialog::mrOk);
    });
    int fromCallback = 0;
    // Execute returns the answer and also passes the same value to the callback.
    EXPECT_EQ(dlg->Execute([&](int R) { fromCallback = R; }), TTMSFNCTaskDialog::mrOk);
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(title, QStringLiteral("Add Session Bookmark"));
    EXPECT_EQ(fromCallback, TTMSFNCTaskDialog::mrOk);
    // The dialog does not shrink the panel below the 250 it was given.
    EXPECT_GE(panel->Height(), 250);

    TTMSFNCTaskDialog::SetAnswerHook([](TTMSFNCTaskDialog*) { return int(TTMSFNCTaskDialog::mrCancel); });
    EXPECT_EQ(dlg->Execute(), TTMSFNCTaskDialog::mrCancel);
    EXPECT_FALSE(dlg->Dialog()->isVisible());
    // The hook is static, so it is cleared here to keep later dialogs from being answered
    // automatically.
    TTMSFNCTaskDialog::SetAnswerHook({});
    // The panel outlives the dialog.
    dlg->Free();
    EXPECT_NE(panel->Widget(), nullptr);
}

// ---------------------------------------------------------------- table view

TEST_F(KitTest, TableViewShowsDetailControlsGuardedByItsEvents)
{
    auto* tv = new TTMSFNCTableView(Owner);
    tv->SetOnBeforeItemShowDetailControl(MakeMethod(Events, "BeforeShow"));
    tv->SetOnBeforeItemHideDetailControl(MakeMethod(Events, "BeforeHide"));
    auto* detail = new TTMSFNCMemo(Owner);
    detail->SetParent(tv);
    detail->SetVisible(false);
    tv->BeginUpdate();
    TTMSFNCTableViewItem* a = tv->AddItem(QStringLiteral("<B>12:00:01</B> : first"));
    tv->AddItem(QStringLiteral("second"));
    tv->EndUpdate();
    a->SetDetailControl(detail);
    a->SetDataObject(Events);

    // The list model holds the item's text without markup, while the events below receive the raw
    // HTML text.
    EXPECT_EQ(tv->List()->model()->index(0, 0).data().toString(), QStringLiteral("12:00:01 : first"));
    // Without a detail control, ShowDetail returns false and no BeforeShow event is logged.
    EXPECT_FALSE(tv->ShowDetail(1));  // no detail control
    Events->Allow = false;
    // BeforeShow fires and its refusal keeps the detail hidden. The log therefore holds two "show"
    // entries, the refused one and the allowed one.
    EXPECT_FALSE(tv->ShowDetail(0));
    EXPECT_FALSE(detail->Visible());
    Events->Allow = true;
    EXPECT_TRUE(tv->ShowDetail(0));
    EXPECT_TRUE(detail->Visible());
    EXPECT_EQ(tv->DetailItem(), a);
    tv->HideDetail();
    EXPECT_FALSE(detail->Visible());
    EXPECT_EQ(Events->Log, (QStringList{"show <B>12:00:01</B> : first", "show <B>12:00:01</B> : first",
                                        "hide <B>12:00:01</B> : first"}));

    tv->SetFooterText(QStringLiteral("footer"));
    tv->SelectItem(1);
    tv->ScrollToItem(1);
    EXPECT_EQ(tv->SelectedItemIndex(), 1);
    // The filter ignores case: "FIRST" matches "first" and hides "second".
    tv->SetFilterText(QStringLiteral("FIRST"));
    EXPECT_TRUE(tv->ItemShown(0));
    EXPECT_FALSE(tv->ItemShown(1));
    tv->SetFilterText(QString());
    tv->ShowDetail(0);
    // ClearItems hides the open detail before removing the items, so DetailShowing() is false
    // afterwards.
    tv->ClearItems();  // closes the detail first
    tv->ResetItemIDs();
    EXPECT_EQ(tv->ItemCount(), 0);
    EXPECT_FALSE(tv->DetailShowing());
    // ResetItemIDs restarts numbering, so the next item gets ID 0.
    EXPECT_EQ(tv->AddItem(QStringLiteral("again"))->ID(), 0);
}

// ---------------------------------------------------------------- image, bars, lists

TEST_F(KitTest, ImageCopiesItsBitmapAndDrawsOutlinesOnItsOwnCopy)
{
    auto* img = new TTMSFNCImage(Owner);
    img->SetAutoSize(true);
    img->SetCenter(true);
    TBitmap source(40, 30);
    source.Clear(Qt::white);
    // SetBitmap copies the source. Drawing on img->Bitmap() afterwards leaves the source's pixel
    // white.
    img->SetBitmap(&source);
    // AutoSize sizes the control to the bitmap, 40 by 30.
    EXPECT_EQ(img->Width(), 40);
    EXPECT_EQ(img->Height(), 30);
    img->Bitmap()->BeginScene();
    img->Bitmap()->SetStrokeColor(0xFFFF0000);
    img->Bitmap()->DrawRect(QRectF(5, 5, 10, 10));
    img->Bitmap()->EndScene();
    EXPECT_EQ(img->Bitmap()->Image().pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(source.Image().pixel(5, 5), qRgb(255, 255, 255));
    img->SetAutoSize(false);
    img->SetSize(100, 100);
    // Centred in 100 by 100: left (100-40)/2 = 30, top (100-30)/2 = 35.
    EXPECT_EQ(img->ImageRect(), QRectF(30, 35, 40, 30));
}

TEST_F(KitTest, ToolBarStatusBarSplitterAndLists)
{
    auto* bar = new TTMSFNCToolBar(Owner);
    TTMSFNCToolBarButton* b = bar->AddButton(QStringLiteral("Reload"));
    b->SetDataString(QStringLiteral("help/path"));
    auto* handler = new TTestClickTarget(Owner);
    b->SetOnClick(MakeMethod(handler, "Clicked"));
    b->Button()->click();
    EXPECT_EQ(handler->Clicks, 1);
    EXPECT_EQ(b->Widget()->minimumWidth(), 80);
    EXPECT_EQ(bar->Buttons().size(), 1);

    auto* status = new TTMSFNCStatusBar(Owner);
    status->AddPanel()->SetText(QStringLiteral("status bar text"));
    EXPECT_EQ(status->PanelDisplayText(0), QStringLiteral("status bar text"));
    status->Panel(0)->SetText(QStringLiteral("<not html>"));
    // Panel text is shown as given, not parsed as HTML.
    EXPECT_EQ(status->PanelDisplayText(0), QStringLiteral("<not html>"));

    auto* host = new TTMSFNCHTMLText(Owner);
    host->Widget()->resize(400, 300);  // a top-level widget takes its size from the window
    auto* left = new TTMSFNCHTMLText(Owner);
    left->SetAlign(TAlignLayout::Left);
    left->SetWidth(100);
    left->SetParent(host);
    auto* split = new TTMSFNCSplitter(Owner);
    split->SetParent(host);
    // The splitter picks the left-aligned sibling as its target.
    EXPECT_EQ(split->Target(), left);
    // MoveBy adds to the target's width, 100 + 50 = 150. A move of -500 would go below zero, so
    // the width is clamped to MinSize().
    split->MoveBy(50);
    EXPECT_EQ(left->Width(), 150);
    split->MoveBy(-500);
    EXPECT_EQ(left->Width(), split->MinSize());

    auto* list = new TTMSFNCCheckedListBox(Owner);
    list->SetHeaderText(QStringLiteral("Screens to Capture"));
    list->BeginUpdate();
    list->AddItem(QStringLiteral("Display 1"))->SetDataString(QStringLiteral("Display 1"));
    list->AddItem(QStringLiteral("Display 2"));
    list->EndUpdate();
    ASSERT_EQ(list->List()->count(), 2);
    // Ticking the Qt list item directly is reflected in the kit item's Checked().
    list->List()->item(1)->setCheckState(Qt::Checked);  // the user ticks it
    EXPECT_TRUE(list->Item(1)->Checked());
    list->ClearItems();
    EXPECT_EQ(list->List()->count(), 0);

    auto* edit = new TTMSFNCEdit(Owner);
    edit->SetEditType(TTMSFNCEdit::etNumeric);
    edit->SetText(QStringLiteral("8"));
    // A numeric edit rejects "x", so the value stays 8.
    edit->SetText(QStringLiteral("x"));
    EXPECT_EQ(edit->IntValue(), 8);
}

// ---------------------------------------------------------------- utilities

TEST(KitUtilsTest, SaveDialogAddsTheExtensionAndReportsCancelling)
{
    QList<TTMSFNCFileDialogRequest> requests;
    QString answer = QStringLiteral("/tmp/settings");
    bool confirm = true;
    TTMSFNCUtils::SetFileDialogHook([&](TTMSFNCFileDialogRequest& R) {
        requests << R;
        R.FileName = answer;
        return confirm;
    });
    QString got;
    bool ok = false;
    // SaveFile gets an empty initial folder, so the request's Folder is taken from the proposed
    // file's directory, the temp path.
    const QString proposed = TTMSFNCUtils::GetTempPath() + QStringLiteral("TTMSFNCTreeView.json");
    EXPECT_TRUE(TTMSFNCUtils::SaveFile(QString(), proposed, QStringLiteral("JSON files (*.json)|*.JSON"),
                                       [&](const QString& F, bool R) { got = F, ok = R; }));
    // The chosen name has no extension, so SaveFile appends ".json" from the filter.
    EXPECT_EQ(got, QStringLiteral("/tmp/settings.json"));
    EXPECT_TRUE(ok);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).FileName, proposed);
    EXPECT_EQ(QDir(requests.at(0).Folder), QDir(TTMSFNCUtils::GetTempPath()));
    confirm = false;
    // When the hook returns false, SelectFile returns false and the callback receives false.
    EXPECT_FALSE(TTMSFNCUtils::SelectFile(TTMSFNCUtils::GetTempPath(), QStringLiteral("JSON files (*.json)|*.JSON"),
                                          [&](const QString&, bool R) { ok = R; }));
    EXPECT_FALSE(ok);
    TTMSFNCUtils::SetFileDialogHook({});
    // Each description|pattern pair becomes "description (patterns)". The pattern replaces any
    // parentheses already in the description, ";" between patterns becomes a space, and pairs are
    // joined with ";;".
    EXPECT_EQ(TTMSFNCUtils::DialogFilter(QStringLiteral("JSON files (*.json)|*.JSON|All|*.a;*.b")),
              QStringLiteral("JSON files (*.JSON);;All (*.a *.b)"));
}
