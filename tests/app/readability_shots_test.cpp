// The screens a new user reads on the sample host, as pictures checked in every run and saved for
// a person to look at (scripts/shots): the window at its default size with a deep node shown
// whole, the step detail with both pictures whole and side by side, the session list with a
// two-line bookmark, App Comps with its headers, and the sample's main form.

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "sample_window_fixture.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/views/inspectlog.h"
#include "platform/ui/tabcontrol.h"
#include "platform/widgets/fncstdctrls.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/inspectorgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QTreeView>

namespace {

// Runs the event loop for at least AMs milliseconds in slices of at most 10 ms, so layout, paint
// and deferred calls from the previous step have landed before anything is measured; the do-while
// runs one slice even when AMs is 0.
void Pump(int AMs = 30)
{
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < AMs);
}

// One test walks every screen on a single sample host, so each section builds on the state the one
// before left: the filter is removed before App Comps, and the step detail needs the edit and
// bookmark recorded just before it.
TEST(ReadabilityShots, TreeStepDetailBookmarkAppCompsAndTheSampleForm)
{
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TfrmVAMOFMX* form = sample.Form;
    QWidget* window = sample.Window->Widget();

    // A deep node in the tree: its whole name lies inside the column, the column scrolls.
    TTMSFNCTreeViewNode* edit1 = nullptr;
    // Tree nodes are keyed by the component's hash code as decimal text, the same key later handed
    // to SwitchToKey.
    ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(QString::number(form->Edit1->HashCode()), edit1));
    cv->TreeDisp()->ExpandToNode(edit1, true, true);
    Pump();
    QTreeView* nav = cv->TreeDisp()->TV()->View();
    // Expanding to the node is expected to make it the view's current index, which is what gets
    // measured.
    const QModelIndex at = nav->currentIndex();
    ASSERT_TRUE(at.isValid());
    const QRect cell = nav->visualRect(at);
    const int textWidth = nav->fontMetrics().horizontalAdvance(edit1->PlainText(0));
    // visualRect is in viewport coordinates, so adding the scroll bar's value gives the offset
    // from the column's start; a cell at 40 with the bar at 120 and text 50 wide needs a column of
    // at least 210, so scrolling reveals the whole name instead of clipping it.
    EXPECT_GE(nav->header()->sectionSize(0), cell.left() + nav->horizontalScrollBar()->value() + textWidth);
    EXPECT_GE(nav->width(), 280) << "the navigation area at the default size";
    // Every window shot in this test uses the same 1000 x 700 size, so the pictures stay
    // comparable.
    CheckPicture(window, QStringLiteral("readable_tree"), QSize(1000, 700));

    // Filtered to a name, every match is shown whole, however deep.
    TTMSFNCTreeView* tv = cv->TreeDisp()->TV();
    tv->SetColumnFilter(0, QStringLiteral("*Edit1*"));
    tv->OnFilterSelect(0);
    Pump();
    int matches = 0;
    // indexBelow walks rows in display order and only into expanded nodes, so only matches the
    // filtered view actually shows are counted; it stops at the invalid index after the last row.
    for (QModelIndex i = nav->model()->index(0, 0); i.isValid(); i = nav->indexBelow(i))
        if (i.data().toString() == QLatin1String("Edit1")) {
            ++matches;
            const QRect r = nav->visualRect(i);
            EXPECT_GE(nav->header()->sectionSize(0),
                      r.left() + nav->horizontalScrollBar()->value() + nav->fontMetrics().horizontalAdvance(QStringLiteral("Edit1")));
        }
    // At least two, because Edit1 appears once on the form and again inside its frames.
    EXPECT_GE(matches, 2) << "Edit1 of the form and of its frames";
    CheckPicture(window, QStringLiteral("readable_tree_filtered"), QSize(1000, 700));
    // Filters come off so the later steps see the whole tree.
    tv->RemoveFilters();

    // App Comps: every header is as wide as its text.
    TZKCVDetailTab* appTab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(appTab, nullptr);
    cv->PageDisp()->ActivatePage(appTab->TabItem.data());
    // If no page has the caption "App Comps", the active page stays as it was and the search below
    // finds no view.
    for (int i = 0; i < appTab->TabControl()->PageCount(); ++i)
        if (appTab->TabControl()->Pages(i)->Text() == QLatin1String("App Comps"))
            appTab->TabControl()->SetActivePageIndex(i);
    Pump();
    QTreeView* comps = nullptr;
    // With several tree views of that accessible name the last one wins; none stops the test at
    // the ASSERT.
    for (QTreeView* v : appTab->TabControl()->ActivePage()->Widget()->findChildren<QTreeView*>())
        if (v->accessibleName() == QLatin1String("App Comps"))
            comps = v;
    ASSERT_NE(comps, nullptr);
    int headers = 0;
    // The section widths are summed so the check below holds only if every header fits in the
    // viewport without scrolling.
    for (int c = 0; c < comps->header()->count(); ++c)
        headers += comps->header()->sectionSize(c);
    EXPECT_LE(headers, comps->viewport()->width()) << "all headers in view at the default size";
    for (int c = 0; c < comps->header()->count(); ++c) {
        const QString text = comps->model()->headerData(c, Qt::Horizontal).toString();
        // The 8 pixels beyond the text's advance leave room for the section's padding; a failure
        // names the header's text.
        EXPECT_GE(comps->header()->sectionSize(c), comps->header()->fontMetrics().horizontalAdvance(text) + 8)
            << text.toStdString();
    }
    CheckPicture(window, QStringLiteral("readable_app_comps"), QSize(1000, 700));

    // An edit and a two-line bookmark, then the session list and the edit's step detail.
    TZKSSession* session = cv->Repository()->Session();
    // Switching to Edit1's key opens its component tab, which ComponentTabs then returns under the
    // same key.
    cv->SwitchToKey(QString::number(form->Edit1->HashCode()));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(form->Edit1->HashCode()));
    ASSERT_NE(tab, nullptr);
    TTMSFNCObjectInspector* oi = nullptr;
    // With several object-inspector tools on the tab, the last one's inspector is used.
    for (TZKCVToolInstance* t : tab->ToolInstances())
        if (auto* tool = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            oi = tool->OIProperties();
    ASSERT_NE(oi, nullptr);
    // An empty FontColor (the default colour) says so in its value cell instead of showing nothing.
    oi->FindPropertyNode(QStringLiteral("TextSettings"))->Expand();
    TTMSFNCTreeViewNode* fontColor = oi->FindPropertyNode(QStringLiteral("TextSettings.FontColor"));
    ASSERT_NE(fontColor, nullptr);
    // The value text is asserted empty, so any ink counted below comes from what the view paints
    // for an empty value.
    ASSERT_TRUE(fontColor->Text(TTMSFNCObjectInspector::ValueColumn).isEmpty());
    oi->SelectNode(oi->FindPropertyNode(QStringLiteral("TextSettings")));
    Pump();
    // Putting TextSettings at the top keeps its children, FontColor included, inside the viewport
    // where visualRect and grab can see them.
    oi->View()->scrollTo(oi->View()->currentIndex().siblingAtColumn(0), QAbstractItemView::PositionAtTop);
    Pump();
    {
        QModelIndex colourCell;
        for (QModelIndex i = oi->View()->currentIndex(); i.isValid() && !colourCell.isValid(); i = oi->View()->indexBelow(i))
            if (i.data().toString() == QLatin1String("FontColor"))
                colourCell = i.siblingAtColumn(TTMSFNCObjectInspector::ValueColumn);
        ASSERT_TRUE(colourCell.isValid());
        const QImage cell = oi->View()->viewport()->grab(oi->View()->visualRect(colourCell)).toImage();
        int dark = 0;
        // Pixels with a grey level under 200 count as ink; more than 10 means text is drawn rather
        // than a blank background.
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                dark += qGray(cell.pixel(x, y)) < 200;
        EXPECT_GT(dark, 10) << "the cell shows (default)";
        CheckPicture(window, QStringLiteral("readable_font_color"), QSize(1000, 700));
    }
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode(QStringLiteral("Text")), QStringLiteral("Seen in the detail")));
    // The CR LF pair makes a two-line note, whose row height is checked below.
    auto* bookmark = new TZKSSessionBookmark(QStringLiteral("First line of the note\r\nSecond line of the note"));
    session->StepAdd(bookmark);
    cv->ShowSessionClick(cv->ToolBar()->ButtonByName(QStringLiteral("Show Session")));
    Pump(700);
    ASSERT_TRUE(cv->LogPanel()->Visible());
    EXPECT_TRUE(cv->TreeDisp()->TV()->Widget()->isVisible()) << "the tree stays in view with the session";
    TZKCVInspectLog* log = cv->LogPanel()->InspectLog();
    TTMSFNCTableView* table = log->TableView();
    int bookmarkRow = -1, stepRow = -1;
    // Rows are matched by the object behind them: the bookmark pointer itself, and the inspector
    // step for Text; with several, the last row wins.
    for (int i = 0; i < table->ItemCount(); ++i) {
        if (table->Item(i)->DataObject() == bookmark)
            bookmarkRow = i;
        if (auto* s = qobject_cast<TZKSSessionStepInspector*>(table->Item(i)->DataObject()); s && s->PropertyName() == QLatin1String("Text"))
            stepRow = i;
    }
    ASSERT_GE(bookmarkRow, 0);
    ASSERT_GE(stepRow, 0);
    QListView* list = table->List();
    const QModelIndex bookmarkIndex = list->model()->index(bookmarkRow, 0);
    const int oneLine = list->fontMetrics().height();
    const int rowHeight = list->visualRect(bookmarkIndex).height();
    // With a 16 px line the row must be at least 32 and under 56 (3 x 16 + 8): two lines shown,
    // and no blank third one.
    EXPECT_GE(rowHeight, 2 * oneLine) << "two lines";
    EXPECT_LT(rowHeight, 3 * oneLine + 8) << "no blank third line";
    list->scrollTo(bookmarkIndex);
    CheckPicture(window, QStringLiteral("readable_session_bookmark"), QSize(1000, 700));

    ASSERT_TRUE(table->ShowDetail(stepRow));
    Pump(50);
    TZKCVInspectStepDetail* detail = log->InspectDetail();
    ASSERT_TRUE(detail->Visible());
    for (TTMSFNCImage* image : {detail->ImageBefore(), detail->ImageAfter()}) {
        const QRectF shown = image->ImageRect();
        EXPECT_FALSE(shown.isEmpty());
        // Whole (scaled to fit at most) and at the top.
        EXPECT_LE(shown.right(), image->Widget()->width() + 0.5);
        EXPECT_LE(shown.bottom(), image->Widget()->height() + 0.5);
        EXPECT_NEAR(shown.top(), 0, 0.5);
    }
    CheckPicture(window, QStringLiteral("readable_step_detail"), QSize(1000, 700));

    // The sample's main form: "Delete Memo" inside the form, SalesData at its first row.
    form->tcWorkSpace->SetTabIndex(form->tiRunTimeComp->Index());
    Pump();
    QWidget* deleteMemo = form->btnDeleteMemo->Widget();
    // The button's rectangle is mapped into form coordinates, so containment means no edge is cut
    // by the form.
    const QRect inForm(deleteMemo->mapTo(form->Widget(), QPoint(0, 0)), deleteMemo->size());
    EXPECT_TRUE(form->Widget()->rect().contains(inForm)) << "Delete Memo is not cut at the form's edge";
    EXPECT_GE(deleteMemo->width(), deleteMemo->fontMetrics().horizontalAdvance(QStringLiteral("Delete Memo")) + 8);
    // Form pictures are 300 x 300, unlike the window shots.
    CheckPicture(form->Widget(), QStringLiteral("readable_sample_rt_comps"), QSize(300, 300));
    form->tcWorkSpace->SetTabIndex(form->tiSalesData->Index());
    Pump();
    EXPECT_EQ(form->StringGrid1->Row(), 0) << "the grid opens at its first row";
    CheckPicture(form->Widget(), QStringLiteral("readable_sample_sales"), QSize(300, 300));
}

}  // namespace
