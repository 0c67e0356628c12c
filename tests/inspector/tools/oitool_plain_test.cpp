// Object Plus on a program's own Qt widgets (mirrored in the repository), beside a platform form.
#include "inspector/repository/qtobjects.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/edithistory.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/stdctrls.h"

#include "common/kestrin_test.h"
#include "common/open_tool.h"
#include "common/pictures.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// A platform form with one button, beside a plain Qt window with a line edit and a push button in
// a layout. Both object transforms are registered.
class OIToolPlain : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TForm* form = nullptr;
    TButton* button = nullptr;
    std::unique_ptr<QWidget> plain;
    QLineEdit* edit = nullptr;
    QPushButton* push = nullptr;
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        form = new TForm(Application());
        form->SetName("alpha");
        form->SetBounds(0, 0, 200, 120);
        button = new TButton(form);
        button->SetName("Button1");
        button->SetParent(form);
        button->SetText("Go");
        plain = std::make_unique<QWidget>();
        plain->setObjectName("PlainWin");
        plain->setWindowTitle("Plain window");
        plain->resize(240, 100);
        // The layout and both widgets are parented to `plain`, so `plain.reset()` deletes them.
        auto* layout = new QVBoxLayout(plain.get());
        edit = new QLineEdit("before", plain.get());
        edit->setObjectName("nameEdit");
        push = new QPushButton("Push", plain.get());
        push->setObjectName("pushButton");
        layout->addWidget(edit);
        layout->addWidget(push);
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        KestrinPlugins().AddTransform(new TZKVAMOTxQObject());
        window = new TZKVAMOKestrinForm(Application());
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    }
    void TearDown() override
    {
        window->Free();
        // The plain window is deleted after the inspector window and before the form.
        plain.reset();
        form->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Plain objects are reached through their mirror; returns null when the object has none.
    TZKVAMOToolInstTObjectInspector* Open(const QObject* AObject, QStringList* APages = nullptr)
    {
        TZKSQtMirror* m = TZKSQtMirrors::MirrorOf(AObject);
        return m ? OpenTool<TZKVAMOToolInstTObjectInspector>(cv, m, APages) : nullptr;
    }
    TZKSSession* Session() const { return cv->Repository()->Session(); }
    // Walks back from the newest step to the newest inspector step, skipping other kinds; null
    // when there is none.
    TZKSSessionStepInspector* LastInspectorStep() const
    {
        for (int i = Session()->StepCount() - 1; i >= 0; --i)
            if (auto* s = qobject_cast<TZKSSessionStepInspector*>(Session()->Step(i)))
                return s;
        return nullptr;
    }
};

// Both kinds get the tool once: the platform's classes through TObject, plain ones through QObject.
TEST_F(OIToolPlain, PlainObjectsAndPlatformComponentsEachGetObjectPlusOnce)
{
    // The button is passed as itself and the edit through its mirror. Each must be offered "Object
    // Plus" exactly once, not once per matching transform.
    for (TComponent* c : {static_cast<TComponent*>(button), static_cast<TComponent*>(TZKSQtMirrors::MirrorOf(edit))}) {
        ASSERT_NE(c, nullptr);
        QStringList pages;
        ASSERT_NE(OpenTool<TZKVAMOToolInstTObjectInspector>(cv, c, &pages), nullptr) << c->Name();
        EXPECT_EQ(pages.count("Object Plus"), 1) << c->Name() << ": " << pages.join(", ");
    }
    // Only the plain object's page has a signals tree.
    EXPECT_TRUE(Open(edit)->IsPlain());
    EXPECT_NE(Open(edit)->TVSignals(), nullptr);
    EXPECT_FALSE(OpenTool<TZKVAMOToolInstTObjectInspector>(cv, button)->IsPlain());
    EXPECT_EQ(OpenTool<TZKVAMOToolInstTObjectInspector>(cv, button)->TVSignals(), nullptr);
}

// An edit of a plain widget's property reaches the screen and is recorded as a platform
// component's is: the step, the values before and after, the window's pictures; undo reverts it.
TEST_F(OIToolPlain, EditingAPlainPropertyReachesTheWidgetAndIsRecorded)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(edit);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Inspected(), edit);
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    EXPECT_EQ(oi->Inspected(), edit);
    EXPECT_EQ(oi->FindPropertyNode("objectName"), nullptr) << "the tree shows the name";
    ASSERT_NE(oi->FindPropertyNode("text"), nullptr);
    EXPECT_EQ(oi->FindPropertyNode("text")->Text(1), "before");

    const int steps = Session()->StepCount();
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("text"), "after")) << oi->LastError();
    EXPECT_EQ(edit->text(), "after");
    // A successful edit adds exactly one step, holding the old and new text and the widget's path
    // under its window.
    ASSERT_EQ(Session()->StepCount(), steps + 1);
    TZKSSessionStepInspector* step = LastInspectorStep();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->PropertyName(), "text");
    EXPECT_EQ(step->PreviousValue(), "before");
    EXPECT_EQ(step->PropertyValue(), "after");
    EXPECT_EQ(step->CompPath(), "PlainWin|nameEdit");
    TZKSSessionScreenDiff* own = nullptr;
    // Searches the step's screen diffs for the plain window; the last match is kept.
    for (int i = 0; i < step->ScreenDiffs()->Count(); ++i)
        if (step->ScreenDiff(i)->ScreenName() == "PlainWin")
            own = step->ScreenDiff(i);
    ASSERT_NE(own, nullptr) << "the plain window is one of the step's screens";
    const QImage* before = Session()->BitmapByGuid(own->BeforeGuid());
    ASSERT_NE(before, nullptr);
    // The before picture is copied and compared by value with the after picture, which must differ
    // once the text has changed.
    const QImage beforePicture = *before;
    const QImage* after = Session()->BitmapByGuid(own->AfterGuid());
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(beforePicture == *after) << "the window's pictures show the new text";

    // Other kinds: a Boolean, a size, the window's title.
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("readOnly"), "True"));
    EXPECT_TRUE(edit->isReadOnly());
    // Typed as "50x20" and shown as "50 x 20"; the step keeps the text as it was typed.
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("minimumSize"), "50x20"));
    EXPECT_EQ(edit->minimumSize(), QSize(50, 20));
    EXPECT_EQ(oi->FindPropertyNode("minimumSize")->Text(1), "50 x 20");
    EXPECT_EQ(LastInspectorStep()->PropertyValue(), "50x20");

    // Bad text is refused with the form expected, and not recorded; read-only shows, not edits.
    const int kept = Session()->StepCount();
    EXPECT_FALSE(oi->EditNodeValue(oi->FindPropertyNode("minimumSize"), "wide"));
    EXPECT_TRUE(oi->LastError().contains("W x H")) << oi->LastError();
    EXPECT_TRUE(inst->StatusMessage().contains("W x H")) << inst->StatusMessage();
    EXPECT_EQ(edit->minimumSize(), QSize(50, 20));
    TTMSFNCTreeViewNode* undoAvailable = oi->FindPropertyNode("undoAvailable");
    ASSERT_NE(undoAvailable, nullptr);
    EXPECT_FALSE(oi->IsNodeEditable(undoAvailable));
    EXPECT_FALSE(oi->EditNodeValue(undoAvailable, "False"));
    EXPECT_EQ(Session()->StepCount(), kept);

    // Undo goes back through the same tool.
    ASSERT_NE(cv->EditHistory(), nullptr);
    // Undo reverts the last recorded edit, minimumSize, back to 0 x 0; the refused edits recorded
    // nothing to undo.
    ASSERT_TRUE(cv->EditHistory()->Undo());
    EXPECT_EQ(edit->minimumSize(), QSize(0, 0));

    // A plain password edit is private as a platform one is: its value is masked on the page and
    // in the step.
    edit->setEchoMode(QLineEdit::Password);
    oi->RefreshValues();
    EXPECT_EQ(oi->FindPropertyNode("text")->Text(1), ZKPrivacy::MaskText());
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("text"), "secret 42"));
    EXPECT_EQ(edit->text(), "secret 42");
    EXPECT_EQ(LastInspectorStep()->PropertyValue(), ZKPrivacy::MaskText());
    EXPECT_EQ(LastInspectorStep()->PreviousValue(), ZKPrivacy::MaskText());
    edit->setEchoMode(QLineEdit::Normal);

    // The window itself is inspected too. Its step's path ends in "PlainWin", and the previous
    // value is the title from SetUp.
    TZKVAMOToolInstTObjectInspector* win = Open(plain.get());
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(win->OIProperties()->EditNodeValue(win->OIProperties()->FindPropertyNode("windowTitle"), "Renamed"));
    EXPECT_EQ(plain->windowTitle(), "Renamed");
    EXPECT_EQ(LastInspectorStep()->PreviousValue(), "Plain window");
    EXPECT_EQ(LastInspectorStep()->CompPath().section('|', -1), "PlainWin");
}

// The events page lists the signals with their receivers; Plus and TypInfo tell the class.
TEST_F(OIToolPlain, SignalsWithTheirReceiversAndTheOtherPages)
{
    // Two receivers on clicked, a lambda and the edit's clear, so the row counts 2. Column 2 names
    // the class that declares the signal.
    QObject::connect(push, &QPushButton::clicked, push, [] {});
    QObject::connect(push, &QPushButton::clicked, edit, &QLineEdit::clear);
    TZKVAMOToolInstTObjectInspector* inst = Open(push);
    ASSERT_NE(inst, nullptr);
    TTMSFNCTreeView* sig = inst->TVSignals();
    ASSERT_NE(sig, nullptr);
    auto row = [&](const char* ASignature) { return sig->FindNodeByTextAndColumn(ASignature, 0); };
    ASSERT_NE(row("clicked(bool)"), nullptr);
    EXPECT_EQ(row("clicked(bool)")->Text(1), "2");
    EXPECT_EQ(row("clicked(bool)")->Text(2), "QAbstractButton");
    EXPECT_EQ(row("clicked()"), nullptr) << "a signal with a default argument is listed once";
    ASSERT_NE(row("pressed()"), nullptr);
    EXPECT_EQ(row("pressed()")->Text(1), "none");
    ASSERT_NE(row("objectNameChanged(QString)"), nullptr);
    EXPECT_EQ(row("objectNameChanged(QString)")->Text(2), "QObject");
    // A plain object has no event rows; its signals are on their own page.
    EXPECT_EQ(inst->OIEvents()->TotalNodeCount(), 0);

    // Read again when shown.
    QObject::connect(push, &QPushButton::pressed, push, [] {});
    // Reloading re-reads the connections, so pressed() now counts the lambda connected just
    // before.
    inst->ReloadClick();
    EXPECT_EQ(row("pressed()")->Text(1), "1");

    TTMSFNCTreeView* plus = inst->TVPlus();
    ASSERT_NE(plus->FindNodeByTextAndColumn("QPushButton descends from ", 0), nullptr);
    TTMSFNCTreeViewNode* chain = plus->FindNodeByTextAndColumn("QPushButton descends from ", 0);
    QStringList ancestors;
    // The ancestors are the row's children, nearest first.
    for (int i = 0; i < chain->GetChildCount(); ++i)
        ancestors << chain->Child(i)->Text(0);
    EXPECT_EQ(ancestors, (QStringList{"QAbstractButton", "QWidget", "QObject"}));
    ASSERT_NE(plus->FindNodeByTextAndColumn("Class Name", 0), nullptr);
    EXPECT_EQ(plus->FindNodeByTextAndColumn("Class Name", 0)->Text(1), "QPushButton");
    // The TypInfo tree's top node is keyed "ROOT" and names the class in column 1.
    TTMSFNCTreeViewNode* root = inst->TVTypInfo()->FindNodeByDBKey("ROOT");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Text(1), "QPushButton");
    EXPECT_GT(root->GetChildCount(), 10);
}

// A plain object destroyed while its tool is open: nothing reads it, nothing is written.
TEST_F(OIToolPlain, APlainObjectDestroyedWhileItsToolIsOpen)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(edit);
    ASSERT_NE(inst, nullptr);
    // Guarded pointers tell whether the tool and the "text" row are destroyed with the edit.
    QPointer<TZKVAMOToolInstTObjectInspector> guard = inst;
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    QPointer<TTMSFNCTreeViewNode> text = oi->FindPropertyNode("text");
    ASSERT_FALSE(text.isNull());
    const int steps = Session()->StepCount();
    delete edit;
    edit = nullptr;
    // Delivers any events queued by the deletion before the checks.
    QCoreApplication::processEvents();
    // The tab stays, empty; its pages and buttons touch nothing that is gone.
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(inst->Inspected(), nullptr);
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(oi->TotalNodeCount(), 0);
    // Each loader and the refresh run against the vanished object. The step count must stay
    // unchanged throughout.
    inst->ReloadClick();
    EXPECT_TRUE(inst->StatusMessage().contains("no longer available")) << inst->StatusMessage();
    inst->LoadPlus();
    inst->LoadTypInfo();
    inst->LoadSignals();
    oi->RefreshValues();
    EXPECT_EQ(inst->TVSignals()->TotalNodeCount(), 0);
    EXPECT_EQ(Session()->StepCount(), steps);
}

// Object Plus on a plain line edit as the user sees it: checked pictures, saved when
// KESTRIN_VIEW_SHOTS names a folder (scripts/shots).
TEST_F(OIToolPlain, Screens)
{
    // The inspector window is rebuilt at a fixed 1024 x 700 and shown, so the pictures have a
    // known size.
    plain->show();
    window->Free();
    TZKVAMOKestrinOptions options;
    options.SetFormWidth(1024);
    options.SetFormHeight(700);
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    KestrinPlugins().AddTransform(new TZKVAMOTxQObject());
    window = new TZKVAMOKestrinForm(Application(), &options);
    cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    window->Show();
    // One receiver on textChanged, so the Events page shows a count of 1 in its picture.
    QObject::connect(edit, &QLineEdit::textChanged, push, [] {});
    TZKVAMOToolInstTObjectInspector* inst = Open(edit);
    ASSERT_NE(inst, nullptr);
    const struct {
        const char* Page;
        const char* File;
    } pages[] = {{"Properties", "objectplus_plain_properties"}, {"Events", "objectplus_plain_signals"},
                 {"Plus", "objectplus_plain_plus"}};
    // Page indexes 0 to 2 must be Properties, Events and Plus, in that order. Each page is checked
    // against its own picture at the window's size.
    for (int i = 0; i < 3; ++i) {
        inst->PC()->SetActivePageIndex(i);
        EXPECT_EQ(inst->PC()->ActivePage()->Text(), pages[i].Page);
        CheckPicture(window->Widget(), QString::fromLatin1(pages[i].File), QSize(1024, 700));
    }
    EXPECT_EQ(inst->TVSignals()->FindNodeByTextAndColumn("textChanged(QString)", 0)->Text(1), "1");
}

}  // namespace
