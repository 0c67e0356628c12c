// The object inspector on the sample host, driven as a user does: open Edit1 in the navigation
// tree, change its text and its font size in the in-place editors of "Object Plus", look at the
// host form, then open the session view and the step with its screenshots. Set
// KESTRIN_VIEW_SHOTS to a folder (and run under a display server) for a picture of each stage.

#include "common/kestrin_test.h"
#include "sample_window_fixture.h"
#include "walkthrough_input.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncpagecontrol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QTreeView>

namespace {

// A picture of the widget's window part, only when pictures are asked for.
void Shot(QWidget* AWidget, const char* AName)
{
    const QString dir = qEnvironmentVariable("KESTRIN_VIEW_SHOTS");
    if (dir.isEmpty())
        return;
    Pump(60);
    QDir().mkpath(dir);
    EXPECT_TRUE(AWidget->grab().save(QDir(dir).filePath(QString::fromLatin1(AName))));
}

void Key(QWidget* AWidget, int AKey, const QString& AText = QString())
{
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &release);
}

// Types into the open line editor of a cell, replacing its text, without confirming.
QLineEdit* TypeInto(QAbstractItemView* AView, const QModelIndex& AIndex, const QString& AText)
{
    auto* edit = qobject_cast<QLineEdit*>(AView->indexWidget(AIndex));
    if (!edit)
        return nullptr;
    edit->selectAll();
    Key(edit, Qt::Key_Delete);
    for (const QChar c : AText)
        Key(edit, c.toUpper().unicode(), QString(c));
    return edit;
}

// The cell of a node in a column, found as the view shows it: the node's row made current.
QModelIndex CellOf(TTMSFNCTreeView* ATree, TTMSFNCTreeViewNode* ANode, int AColumn)
{
    ATree->SelectNode(ANode);
    const QModelIndex at = ATree->View()->currentIndex();
    return at.isValid() ? at.siblingAtColumn(AColumn) : at;
}

TZKSSessionStepInspector* InspectorStep(TZKSSession* ASession, int AFrom, const QString& AProperty)
{
    for (int i = AFrom; i < ASession->StepCount(); ++i)
        if (auto* s = qobject_cast<TZKSSessionStepInspector*>(ASession->Step(i)); s && s->PropertyName() == AProperty)
            return s;
    return nullptr;
}

TEST(ObjectPlusWalkThrough, EditTextAndFontSizeOfEdit1ThenSeeTheStep)
{
    TSampleWithInspector sample;
    TZKVAMOKestrinForm* window = sample.Window;
    TfrmVAMOFMX* form = sample.Form;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TZKSSession* session = cv->Repository()->Session();
    const int stepsBefore = session->StepCount();
    const QString oldText = form->Edit1->Text();
    const double oldSize = form->Edit1->TextSettings()->Font()->Size();
    Shot(form->Widget(), "objectplus_1_host_before.png");

    // Edit1 in the navigation tree: expand down to it and click it.
    const QString key = QString::number(form->Edit1->HashCode());
    TTMSFNCTreeViewNode* navNode = nullptr;
    ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(key, navNode));
    cv->TreeDisp()->ExpandToNode(navNode, true, false);
    TTMSFNCTreeView* nav = cv->TreeDisp()->TV();
    ClickCell(nav->View(), CellOf(nav, navNode, 0));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(key);
    ASSERT_NE(tab, nullptr) << "the click opened Edit1's tab";
    TZKVAMOToolInstTObjectInspector* tool = nullptr;
    for (TZKCVToolInstance* t : tab->ToolInstances())
        if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            tool = oi;
    ASSERT_NE(tool, nullptr);
    for (int i = 0; i < tab->TabControl()->PageCount(); ++i)
        if (tab->TabControl()->Pages(i)->Text() == QLatin1String("Object Plus"))
            tab->TabControl()->SetActivePageIndex(i);
    EXPECT_EQ(tool->PC()->ActivePageIndex(), 0) << "\"Properties\" in front";
    TTMSFNCObjectInspector* oi = tool->OIProperties();
    QTreeView* view = oi->View();
    Shot(window->Widget(), "objectplus_2_edit1_opened.png");
    if (!qEnvironmentVariableIsEmpty("KESTRIN_VIEW_SHOTS")) {
        // The other three pages, for a look.
        const char* pages[] = {"objectplus_2b_events.png", "objectplus_2c_plus.png", "objectplus_2d_typinfo.png"};
        for (int i = 0; i < 3; ++i) {
            tool->PC()->SetActivePageIndex(i + 1);
            Shot(window->Widget(), pages[i]);
        }
        tool->PC()->SetActivePageIndex(0);
    }

    // The text: a click on its value opens the editor; type, then Enter.
    const QString newText = QStringLiteral("Edited in Object Plus");
    TTMSFNCTreeViewNode* textNode = oi->FindPropertyNode(QStringLiteral("Text"));
    ASSERT_NE(textNode, nullptr);
    const QModelIndex textIdx = CellOf(oi, textNode, TTMSFNCObjectInspector::ValueColumn);
    ClickCell(view, textIdx);
    QLineEdit* editor = TypeInto(view, textIdx, newText);
    ASSERT_NE(editor, nullptr) << "a click on the value opened the in-place editor";
    Shot(window->Widget(), "objectplus_3_text_editing.png");
    Key(editor, Qt::Key_Return);
    Pump(20);
    EXPECT_EQ(form->Edit1->Text(), newText);

    // The font size under TextSettings \ Font.
    oi->FindPropertyNode(QStringLiteral("TextSettings"))->Expand();
    oi->FindPropertyNode(QStringLiteral("TextSettings.Font"))->Expand();
    TTMSFNCTreeViewNode* sizeNode = oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size"));
    ASSERT_NE(sizeNode, nullptr);
    const QModelIndex sizeIdx = CellOf(oi, sizeNode, TTMSFNCObjectInspector::ValueColumn);
    ClickCell(view, sizeIdx);
    editor = TypeInto(view, sizeIdx, QStringLiteral("20"));
    ASSERT_NE(editor, nullptr);
    Key(editor, Qt::Key_Return);
    Pump(20);
    EXPECT_EQ(form->Edit1->TextSettings()->Font()->Size(), 20);
    EXPECT_NE(oldSize, 20);
    view->scrollTo(sizeIdx);
    view->setCurrentIndex(sizeIdx);
    Shot(window->Widget(), "objectplus_4_edited.png");
    Shot(form->Widget(), "objectplus_5_host_after.png");

    // Two steps, each with its property path and both screenshots of every form.
    TZKSSessionStepInspector* textStep = InspectorStep(session, stepsBefore, QStringLiteral("Text"));
    TZKSSessionStepInspector* sizeStep =
        InspectorStep(session, stepsBefore, QStringLiteral("TextSettings \\ Font \\ Size"));
    ASSERT_NE(textStep, nullptr);
    ASSERT_NE(sizeStep, nullptr);
    int inspectorSteps = 0;
    for (int i = stepsBefore; i < session->StepCount(); ++i)
        inspectorSteps += qobject_cast<TZKSSessionStepInspector*>(session->Step(i)) != nullptr;
    EXPECT_EQ(inspectorSteps, 2);
    EXPECT_EQ(textStep->PreviousValue(), oldText);
    EXPECT_EQ(textStep->PropertyValue(), newText);
    EXPECT_EQ(sizeStep->PropertyValue(), "20");
    for (TZKSSessionStepInspector* step : {textStep, sizeStep}) {
        ASSERT_GE(step->ScreenDiffs()->Count(), 1);
        for (int i = 0; i < step->ScreenDiffs()->Count(); ++i)
            for (const TGUID& g : {step->ScreenDiff(i)->BeforeGuid(), step->ScreenDiff(i)->AfterGuid()}) {
                QImage* img = session->BitmapByGuid(g);
                ASSERT_NE(img, nullptr) << GUIDToString(g);
                EXPECT_FALSE(img->isNull());
            }
    }

    // "Show Session", then the font size step: its detail shows before and after.
    TTMSFNCToolBarButton* showSession = cv->ToolBar()->ButtonByName(QStringLiteral("Show Session"));
    ASSERT_NE(showSession, nullptr);
    auto* button = qobject_cast<QAbstractButton*>(showSession->Widget());
    ASSERT_NE(button, nullptr);
    button->click();
    Pump(700);
    ASSERT_TRUE(cv->LogPanel()->Visible());
    TZKCVInspectLog* log = cv->LogPanel()->InspectLog();
    TTMSFNCTableView* table = log->TableView();
    int row = -1;
    for (int i = 0; i < table->ItemCount(); ++i)
        if (table->Item(i)->DataObject() == sizeStep)
            row = i;
    ASSERT_GE(row, 0) << "the session view lists the step";
    const QModelIndex rowIdx = table->List()->model()->index(row, 0);
    table->List()->scrollTo(rowIdx);
    table->List()->setCurrentIndex(rowIdx);
    Shot(window->Widget(), "objectplus_6_session.png");
    ClickCell(table->List(), rowIdx);
    Key(table->List(), Qt::Key_Return);
    Pump(50);
    TZKCVInspectStepDetail* detail = log->InspectDetail();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(detail->Visible()) << "the step opened its detail";
    ASSERT_NE(detail->ImageBefore(), nullptr);
    EXPECT_FALSE(detail->ImageBefore()->Bitmap()->IsEmpty());
    EXPECT_FALSE(detail->ImageAfter()->Bitmap()->IsEmpty());
    Shot(window->Widget(), "objectplus_7_step_detail.png");
}

TEST(ObjectPlusWalkThrough, ExportingTheApplicationStartsNothingInTheHost)
{
    // The export writes every form, the inspector window included; default values must not come
    // from new instances (a second inspector, with a session file of its own, once did).
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TZKSSession* session = cv->Repository()->Session();
    TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(cv->Repository()->AppRef()->AppCompHash()));
    ASSERT_NE(tab, nullptr);
    TZKVAMOToolInstTObjectInspector* tool = nullptr;
    for (TZKCVToolInstance* t : tab->ToolInstances())
        if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            tool = oi;
    ASSERT_NE(tool, nullptr);
    const QDir vamo(sample.Tmp.filePath(QStringLiteral("VAMO")));
    const QStringList filesBefore = vamo.entryList(QDir::Files);
    const int steps = session->StepCount();

    tool->ExportComponentText();

    EXPECT_EQ(vamo.entryList(QDir::Files), filesBefore);
    TZKSSessionCompExport* step = nullptr;
    for (int i = steps; i < session->StepCount() && !step; ++i)
        step = qobject_cast<TZKSSessionCompExport*>(session->Step(i));
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->TxtExport().contains(QStringLiteral("object ZKKestrinToolForm: TZKVAMOKestrinForm")));
    EXPECT_TRUE(step->TxtExport().contains(QStringLiteral("object frmVAMOFMX: TfrmVAMOFMX")));
}

}  // namespace
