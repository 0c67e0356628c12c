/*
 * Builds the sample's main form in code and holds the helper classes its handlers use. The
 * constructor creates every control under a tab and binds events to the Q_INVOKABLE handlers by
 * name. It lets BindingsHook add data bindings before the Kit tab is built. Handlers share state
 * through private fields: FRuntimeMemo links the add and delete memo buttons, FStallThread is
 * created by the stall check box and freed in FormDestroy, and FLeakRoot holds the latest leak
 * graph. The help label keeps a three-click state in its Tag and TagString.
 */
#include "app/frmVamoFMXU.h"

#include <QTreeView>

#include <cmath>

REGISTER_CLASS(TDemoObject, "frmVamoFMXU");
REGISTER_CLASS(TLeakChild, "frmVamoFMXU");
REGISTER_CLASS(TLeakParent, "frmVamoFMXU");
REGISTER_CLASS_NO_DEFAULTS(TfrmVAMOFMX, "frmVamoFMXU");

// ---------------------------------------------------------------- leak graph

namespace {

// Key0..Key5000 and Val0..Val5000, made once: each child's dictionary holds its own entries
// with shared texts, which keeps a click on "Leak Objects" from freezing the window for long.
const QList<QPair<QString, QString>>& LeakTexts()
{
    // The static initializer runs once, on first call, and C++ makes that first initialization
    // thread-safe.
    static const QList<QPair<QString, QString>> texts = [] {
        QList<QPair<QString, QString>> list;
        list.reserve(5001);
        for (int i = 0; i <= 5000; ++i)
            list.append({QStringLiteral("Key") + QString::number(i), QStringLiteral("Val") + QString::number(i)});
        return list;
    }();
    return texts;
}

}  // namespace

TLeakChild::TLeakChild()
{
    FLeakDict.reserve(5001);
    for (const auto& [key, value] : LeakTexts())
        FLeakDict.insert(key, value);
}

// Each parent holds 1002 children, one direct and 1001 in the list, so one graph carries 1002 ×
// 5001 = 5,011,002 dictionary entries.
TLeakParent::TLeakParent() : FLeakChild(new TLeakChild), FLeakList(new TObjectList(true))
{
    for (int i = 0; i < 1001; ++i)
        FLeakList->Add(new TLeakChild);
}

TLeakParent::~TLeakParent()
{
    FLeakChild->Free();
    FLeakList->Free();
}

// ---------------------------------------------------------------- stall thread

class TStallThread::TWorker : public QThread {
public:
    explicit TWorker(TStallThread* AOwner) : FOwner(AOwner) {}

protected:
    // run() executes on the new thread, so the owner's loop runs there while the owner object
    // lives on the creating thread.
    void run() override { FOwner->Execute(); }

private:
    TStallThread* FOwner;
};

// The worker is made but not started; nothing runs until Start.
TStallThread::TStallThread(int AStallTime) : FStallTime(AStallTime), FThread(new TWorker(this))
{
    FThread->setObjectName(QStringLiteral("TStallThread"));
}

TStallThread::~TStallThread()
{
    // Destruction blocks until the loop notices the request, which can take up to one full sleep:
    // with a stall of 2500 ms it can wait about 2.5 s.
    Terminate();
    WaitFor();
    delete FThread;
}

void TStallThread::BeforeDestruction()
{
    // Makes the same request and wait as the destructor. Doing both is harmless, since WaitFor
    // returns at once when the thread is no longer running.
    Terminate();
    WaitFor();
    TObject::BeforeDestruction();
}

void TStallThread::Start()
{
    FThread->start();
}

void TStallThread::WaitFor()
{
    // A thread that was never started or has already ended is not running, so no wait happens.
    if (FThread->isRunning())
        FThread->wait();
}

bool TStallThread::Finished() const
{
    // Stays false for a thread that was never started.
    return FThread->isFinished();
}

void TStallThread::Execute()
{
    // A negative time would be read as an endless sleep: it counts as no sleep.
    const unsigned long ms = FStallTime > 0 ? static_cast<unsigned long>(FStallTime) : 0;
    // The flag is atomic and read once per round, after each sleep or yield. A stall of 0 yields
    // in a tight loop, so Rounds climbs fast.
    while (!FTerminated) {
        if (ms == 0)
            QThread::yieldCurrentThread();
        else
            QThread::msleep(ms);
        ++FRounds;
    }
}

// ---------------------------------------------------------------- main form

std::function<void(TfrmVAMOFMX*)>& TfrmVAMOFMX::BindingsHook()
{
    // One hook is shared by every form instance. It is empty until set, and the constructor skips
    // an empty hook.
    static std::function<void(TfrmVAMOFMX*)> hook;
    return hook;
}

namespace {

template <class T> T* Make(TComponent* AOwner, const char* AName, TFmxObject* AParent)
{
    auto* c = new T(AOwner);
    c->SetName(QString::fromLatin1(AName));
    // if constexpr keeps the SetParent call out of types that are not TFmxObject. A null AParent,
    // as for the non-visual components, leaves the object unparented.
    if constexpr (std::is_base_of_v<TFmxObject, T>) {
        if (AParent)
            c->SetParent(AParent);
    }
    return c;
}

}  // namespace

TfrmVAMOFMX::TfrmVAMOFMX(TComponent* AOwner) : TForm(AOwner)
{
    SetName(QStringLiteral("frmVAMOFMX"));
    SetCaption(QStringLiteral("VAMO FMX Sample"));
    SetLeft(0);
    SetTop(0);
    SetClientWidth(318);
    SetClientHeight(480);
    // Handlers are found by method name, which is why they are declared Q_INVOKABLE in the header.
    SetOnActivate(MakeMethod(this, "FormActivate"));
    SetOnCreate(MakeMethod(this, "FormCreate"));
    SetOnDestroy(MakeMethod(this, "FormDestroy"));

    lytTools = Make<TLayout>(this, "lytTools", this);
    lytTools->SetSize(318, 24);
    lytTools->SetAlign(TAlignLayout::Top);

    ZKVAMOKestrin1 = Make<TZKVAMOKestrin>(this, "ZKVAMOKestrin1", lytTools);
    ZKVAMOKestrin1->SetSize(80, 24);
    ZKVAMOKestrin1->SetAlign(TAlignLayout::Left);
    ZKVAMOKestrin1->SetText(QStringLiteral("Kestrin"));

    tcWorkSpace = Make<TTabControl>(this, "tcWorkSpace", this);
    tcWorkSpace->SetSize(318, 456);
    tcWorkSpace->SetAlign(TAlignLayout::Client);

    // Label & Edit
    tiLabel = Make<TTabItem>(this, "tiLabel", tcWorkSpace);
    tiLabel->SetText(QStringLiteral("Label & Edit"));

    ListBox1 = Make<TListBox>(this, "ListBox1", tiLabel);
    ListBox1->SetSize(200, 430);
    ListBox1->SetAlign(TAlignLayout::Left);
    ListBox1->SetDisableFocusEffect(true);

    ListBoxGroupHeader1 = Make<TListBoxGroupHeader>(this, "ListBoxGroupHeader1", ListBox1);
    ListBoxGroupHeader1->SetText(QStringLiteral("Label - no alignment"));
    ListBoxGroupHeader1->TextSettings()->SetHorzAlign(TTextAlign::Center);

    ListBoxItem1 = Make<TListBoxItem>(this, "ListBoxItem1", ListBox1);
    ListBoxItem1->SetSize(196, 48);

    Label1 = Make<TLabel>(this, "Label1", ListBoxItem1);
    Label1->SetSize(120, 48);
    Label1->SetAlign(TAlignLayout::Right);
    Label1->TextSettings()->Font()->SetSize(24);
    Label1->TextSettings()->SetVertAlign(TTextAlign::Leading);
    Label1->SetText(QStringLiteral("Fox Jump Status"));

    ListBoxGroupFooter1 = Make<TListBoxGroupFooter>(this, "ListBoxGroupFooter1", ListBox1);
    ListBoxGroupFooter1->SetSize(196, 48);
    ListBoxGroupFooter1->SetText(QStringLiteral("fix by setting alignment to client and adjust the font size"));

    ListBoxGroupHeader2 = Make<TListBoxGroupHeader>(this, "ListBoxGroupHeader2", ListBox1);
    ListBoxGroupHeader2->SetText(QStringLiteral("Edit too small"));
    ListBoxGroupHeader2->TextSettings()->SetHorzAlign(TTextAlign::Center);

    ListBoxItem2 = Make<TListBoxItem>(this, "ListBoxItem2", ListBox1);

    Edit1 = Make<TEdit>(this, "Edit1", ListBoxItem2);
    Edit1->SetAlign(TAlignLayout::Center);
    Edit1->SetText(QStringLiteral("The Quick Brown Fox Jumped over the lazy moon"));
    Edit1->TextSettings()->SetHorzAlign(TTextAlign::Trailing);
    Edit1->SetOnChange(MakeMethod(this, "Edit1Change"));

    // A password beside it: the session masks its text, in every step and every picture.
    EditPassword = Make<TEdit>(this, "EditPassword", ListBoxItem2);
    EditPassword->SetAlign(TAlignLayout::Right);
    EditPassword->SetWidth(72);
    EditPassword->SetPassword(true);
    EditPassword->SetTextPrompt(QStringLiteral("Password"));
    EditPassword->SetText(QStringLiteral("Sample-Secret-7"));

    ListBoxGroupFooter2 = Make<TListBoxGroupFooter>(this, "ListBoxGroupFooter2", ListBox1);
    ListBoxGroupFooter2->SetSize(196, 48);
    ListBoxGroupFooter2->SetText(QStringLiteral("Fix: Edit1.Align = Client & Listbox1.width=300"));

    // If Defined
    tiIfDef = Make<TTabItem>(this, "tiIfDef", tcWorkSpace);
    tiIfDef->SetText(QStringLiteral("If Defined"));

    CalloutRectangle1 = Make<TCalloutRectangle>(this, "CalloutRectangle1", tiIfDef);
    CalloutRectangle1->SetSize(160, 220);
    CalloutRectangle1->SetAlign(TAlignLayout::Center);
    CalloutRectangle1->SetCalloutWidth(23);
    CalloutRectangle1->SetCalloutLength(11);

    lblAppHelp = Make<TLabel>(this, "lblAppHelp", CalloutRectangle1);
    lblAppHelp->SetSize(160, 17);
    lblAppHelp->SetAlign(TAlignLayout::Top);
    lblAppHelp->Margins()->SetTop(24);
    lblAppHelp->SetHitTest(true);
    lblAppHelp->TextSettings()->SetHorzAlign(TTextAlign::Center);
    lblAppHelp->SetText(QStringLiteral("Application Help"));
    lblAppHelp->SetOnClick(MakeMethod(this, "lblAppHelpClick"));

    btnKestrin = Make<TButton>(this, "btnKestrin", CalloutRectangle1);
    btnKestrin->SetSize(160, 22);
    btnKestrin->SetAlign(TAlignLayout::Bottom);
    btnKestrin->SetText(QStringLiteral("Kestrin"));
    btnKestrin->SetOnClick(MakeMethod(this, "btnKestrinClick"));

    Panel1 = Make<TPanel>(this, "Panel1", tiIfDef);
    Panel1->SetBounds(16, 344, 281, 79);

    cbLeakObjects = Make<TCheckBox>(this, "cbLeakObjects", Panel1);
    cbLeakObjects->SetBounds(12, 10, 120, 19);
    cbLeakObjects->SetText(QStringLiteral("Leak Objects"));
    cbLeakObjects->SetOnChange(MakeMethod(this, "cbLeakObjectsChange"));

    cbStallShutdown = Make<TCheckBox>(this, "cbStallShutdown", Panel1);
    cbStallShutdown->SetBounds(12, 44, 120, 19);
    cbStallShutdown->SetText(QStringLiteral("Stall Shutdown"));
    cbStallShutdown->SetOnChange(MakeMethod(this, "cbStallShutdownChange"));

    edtShutdownStall = Make<TEdit>(this, "edtShutdownStall", Panel1);
    edtShutdownStall->SetBounds(150, 42, 100, 22);
    // cbStallShutdownChange reads this as the thread's sleep length in milliseconds.
    edtShutdownStall->SetText(QStringLiteral("2500"));
    edtShutdownStall->SetTextPrompt(QStringLiteral("#####"));

    // RT Comps
    tiRunTimeComp = Make<TTabItem>(this, "tiRunTimeComp", tcWorkSpace);
    tiRunTimeComp->SetText(QStringLiteral("RT Comps"));

    pnlRTCompButtons = Make<TPanel>(this, "pnlRTCompButtons", tiRunTimeComp);
    pnlRTCompButtons->SetSize(318, 33);
    pnlRTCompButtons->SetAlign(TAlignLayout::Top);

    btnAddMemo = Make<TCornerButton>(this, "btnAddMemo", pnlRTCompButtons);
    btnAddMemo->SetSize(80, 33);
    btnAddMemo->SetAlign(TAlignLayout::Left);
    btnAddMemo->SetSides(TSides(Fmx::Top | Fmx::Left | Fmx::Bottom | Fmx::Right));
    btnAddMemo->SetXRadius(3);
    btnAddMemo->SetYRadius(3);
    btnAddMemo->SetText(QStringLiteral("Add Memo"));
    btnAddMemo->SetOnClick(MakeMethod(this, "btnAddMemoClick"));

    btnDeleteMemo = Make<TSpeedButton>(this, "btnDeleteMemo", pnlRTCompButtons);
    // Wide enough for its caption (80 cut "Delete Memo" at the form's right edge).
    btnDeleteMemo->SetSize(96, 33);
    btnDeleteMemo->SetAlign(TAlignLayout::Right);
    btnDeleteMemo->SetText(QStringLiteral("Delete Memo"));
    btnDeleteMemo->SetOnClick(MakeMethod(this, "btnDeleteMemoClick"));

    memoRTCompFooter = Make<TMemo>(this, "memoRTCompFooter", tiRunTimeComp);
    memoRTCompFooter->SetSize(318, 94);
    memoRTCompFooter->SetAlign(TAlignLayout::Bottom);
    memoRTCompFooter->Lines()->SetList({
        QStringLiteral("Clcik on Add Memo to create a memo in the client area at runtime"),
        QStringLiteral("Refresh the tree in Kestrin"),
        QStringLiteral("Click on Delete memo to remove the runtime object"),
        QStringLiteral("Refresh the form in Kestrin"),
    });

    // Framed
    tiFramed = Make<TTabItem>(this, "tiFramed", tcWorkSpace);
    tiFramed->SetText(QStringLiteral("tiFramed"));

    FramedFMX1 = Make<TFramedFMX>(this, "FramedFMX1", tiFramed);
    FramedFMX1->SetSize(318, 360);
    FramedFMX1->SetAlign(TAlignLayout::Client);
    // The click handler lives on the form, so the frame's button reports into memoFramedMessage.
    FramedFMX1->Button1->SetOnClick(MakeMethod(this, "FramedFMX1Button1Click"));
    FramedFMX1->FrameSubFramedFXM1->SetSize(159, 180);

    memoFramedMessage = Make<TMemo>(this, "memoFramedMessage", tiFramed);
    memoFramedMessage->SetSize(318, 70);
    memoFramedMessage->SetAlign(TAlignLayout::Bottom);

    // SalesData
    tiSalesData = Make<TTabItem>(this, "tiSalesData", tcWorkSpace);
    tiSalesData->SetText(QStringLiteral("SalesData"));

    StringGrid1 = Make<TStringGrid>(this, "StringGrid1", tiSalesData);
    StringGrid1->SetAlign(TAlignLayout::Client);

    // Tabs are numbered in creation order (tiLabel 0, tiIfDef 1, tiRunTimeComp 2, tiFramed 3,
    // tiSalesData 4), so this selects SalesData; FormCreate later switches to tiLabel.
    tcWorkSpace->SetTabIndex(4);

    // Non-visual components
    ZKVAMOAppInspector1 = Make<TZKVAMOAppInspectorFMX>(this, "ZKVAMOAppInspector1", nullptr);
    ZKVAMOAppInspector1->SetFormWidth(1024);
    ZKVAMOAppInspector1->SetFormHeight(780);
    ZKVAMOAppInspector1->SetStartupDelay(250);

    Timer1 = Make<TTimer>(this, "Timer1", nullptr);
    ActionList1 = Make<TActionList>(this, "ActionList1", nullptr);

    // Runs after the non-visual components are made and before the Kit tab, so the Kit tab still
    // follows SalesData in tab order.
    if (const auto& hook = BindingsHook())
        hook(this);

    // Kit: a control of the rich kit, with data properties and an undo history to inspect.
    tiKit = Make<TTabItem>(this, "tiKit", tcWorkSpace);
    tiKit->SetText(QStringLiteral("Kit"));
    tvKit = Make<TTMSFNCTreeView>(this, "tvKit", tiKit);
    tvKit->SetAlign(TAlignLayout::Client);
    // View() can be null; the accessible name is set only when it exists.
    if (tvKit->View())
        tvKit->View()->setAccessibleName(QStringLiteral("Sales by region"));
    BuildKitTree();

    FinishCreate();
}

TfrmVAMOFMX::~TfrmVAMOFMX() = default;

void TfrmVAMOFMX::BuildKitTree()
{
    // The build is batched between BeginUpdate and EndUpdate. Clearing columns and nodes first
    // makes a second call rebuild from scratch rather than add duplicates.
    tvKit->BeginUpdate();
    tvKit->ClearColumns();
    tvKit->ClearNodes();
    tvKit->Columns()->Add()->SetText(QStringLiteral("Region"));
    tvKit->Columns()->Add()->SetText(QStringLiteral("Sales"));
    tvKit->Columns()->Items(0)->SetWidth(160);
    TTMSFNCTreeViewNode* north = tvKit->AddNode();
    // The sales figures are plain texts; North's 1200 is not computed from its children's 700 and
    // 500.
    north->SetTexts({QStringLiteral("North"), QStringLiteral("1200")});
    tvKit->AddNode(north)->SetTexts({QStringLiteral("Lakeside"), QStringLiteral("700")});
    tvKit->AddNode(north)->SetTexts({QStringLiteral("Hillview"), QStringLiteral("500")});
    TTMSFNCTreeViewNode* south = tvKit->AddNode();
    south->SetTexts({QStringLiteral("South"), QStringLiteral("900")});
    tvKit->AddNode(south)->SetTexts({QStringLiteral("Harbour"), QStringLiteral("900")});
    tvKit->EndUpdate();
    // Expanding after EndUpdate lets it act on the finished node set.
    tvKit->ExpandAll();
    tvKit->SetDataString(QStringLiteral("Sales by region"));
    tvKit->SetDataInteger(2026);
    // Three edits, each recorded before it happens: undo goes back to the plain tree.
    TTMSFNCUndoManager* undo = tvKit->UndoManager();
    undo->PushState(QStringLiteral("Add West"));
    tvKit->AddNode()->SetTexts({QStringLiteral("West"), QStringLiteral("400")});
    undo->PushState(QStringLiteral("Widen Sales"));
    tvKit->Columns()->Items(1)->SetWidth(120);
    undo->PushState(QStringLiteral("Rename South"));
    south->SetText(0, QStringLiteral("South coast"));
}

void TfrmVAMOFMX::FormCreate(TObject*)
{
    // Stays disabled until a memo exists for it to delete.
    btnDeleteMemo->SetEnabled(false);
    // Overrides the constructor's SetTabIndex(4), so the form opens on the Label & Edit tab.
    tcWorkSpace->SetActiveTab(tiLabel);
    Edit1->SetTagString(QStringLiteral("Tag your it"));
    Edit1->SetTagFloat(3.1497f);
    Edit1->SetTag(43);
    // The form keeps its own pointer and frees the object in FormDestroy.
    FDemoObject = new TDemoObject;
    FDemoObject->Demostring = QStringLiteral("Object of tag string");
    Edit1->SetTagObject(FDemoObject);
}

void TfrmVAMOFMX::FormActivate(TObject*)
{
    // Runs on every activation, so the button is disabled again each time the form becomes active.
    btnKestrin->SetText(QStringLiteral("Disabled in Release"));
    btnKestrin->SetEnabled(false);
}

void TfrmVAMOFMX::FormDestroy(TObject*)
{
    FreeAndNil(FDemoObject);
    // Freeing the thread asks it to end and waits for it: this is where shutdown stalls.
    FreeAndNil(FStallThread);
}

void TfrmVAMOFMX::btnAddMemoClick(TObject*)
{
    // Each click makes another memo owned by the form. FRuntimeMemo tracks only the latest, so
    // Delete Memo removes only that one and earlier memos stay until the form is freed.
    auto* memo = new TMemo(this);
    FRuntimeMemo = memo;
    memo->SetParent(tiRunTimeComp);
    memo->SetAlign(TAlignLayout::Client);
    for (const QString& line : memoRTCompFooter->Lines()->List())
        memo->Lines()->Add(QStringLiteral("Copy of : ") + line);
    btnDeleteMemo->SetEnabled(true);
}

void TfrmVAMOFMX::btnDeleteMemoClick(TObject*)
{
    // QPointer reads null once the memo is destroyed elsewhere, so a freed memo is not freed
    // twice; the pointer is cleared before Free.
    if (TMemo* memo = FRuntimeMemo.data()) {
        FRuntimeMemo = nullptr;
        memo->Free();
    }
    btnDeleteMemo->SetEnabled(false);
}

void TfrmVAMOFMX::btnKestrinClick(TObject*) {}

void TfrmVAMOFMX::Edit1Change(TObject*) {}

void TfrmVAMOFMX::cbLeakObjectsChange(TObject*)
{
    memoRTCompFooter->Lines()->Add(QStringLiteral("leaking objects"));
    // Runs on both checking and unchecking. Each call builds another graph of about five million
    // entries and replaces the previous FLeakRoot.
    FLeakRoot = new TLeakParent;  // never freed: the leak report at exit lists it
}

void TfrmVAMOFMX::cbStallShutdownChange(TObject*)
{
    memoRTCompFooter->Lines()->Add(QStringLiteral("Shutdown Stalled"));
    // Each change starts another thread; Execute treats a zero or negative value as no sleep.
    const int stall = StrToInt(edtShutdownStall->Text());
    // The previous thread is no longer referenced; it runs until the process ends.
    FStallThread = new TStallThread(stall);
    FStallThread->Start();
}

void TfrmVAMOFMX::FramedFMX1Button1Click(TObject*)
{
    TStrings* lines = memoFramedMessage->Lines();
    // Counts the components owned by the frame; its constructor creates six.
    lines->Add(QStringLiteral("count = ") + QString::number(FramedFMX1->ComponentCount()));
    lines->Add(QStringLiteral("hash ") + QString::number(FramedFMX1->HashCode()));
    for (int i = 0; i < FramedFMX1->ComponentCount(); ++i) {
        TComponent* c = FramedFMX1->Components(i);
        // A component with a parent reports the parent's hash, otherwise it reports its owner's,
        // so the lines show what holds each one.
        if (c->HasParent() && c->GetParentComponent())
            lines->Add(c->ClassName() + QStringLiteral(" parent = ") + QString::number(c->GetParentComponent()->HashCode()));
        else if (c->Owner())
            lines->Add(c->ClassName() + QStringLiteral(" owner = ") + QString::number(c->Owner()->HashCode()));
        else
            lines->Add(c->ClassName() + QStringLiteral(" parent = none , owner = none "));
    }
}

void TfrmVAMOFMX::lblAppHelpClick(TObject*)
{
    // Clock is the replaceable time source; every comparison below uses this one reading.
    const TDateTime now = Clock();
    auto reset = [this] {
        lblAppHelp->SetTag(0);
        lblAppHelp->SetTagString(QString());
    };
    // Whole seconds between the stored click and now; an unreadable stored time is too late.
    auto recent = [&] {
        TDateTime last = 0;
        try {
            last = StrToDateTime(lblAppHelp->TagString());
        } catch (const EConvertError&) {
            return false;
        }
        // TDateTime counts days, so the difference times 86400 gives seconds. The 1e-6 lifts float
        // error such as 4.9999999 up to 5, and fabs makes a backward clock step count by its size.
        // For example, a 4.9 s gap floors to 4 and passes, while a 5.0 s gap gives 5 and fails.
        const double seconds = std::floor(std::fabs(now - last) * 86400.0 + 1e-6);
        return seconds < 5;
    };
    // Tag holds the state: 0 waiting, 1 after one click, 2 after two. Each gap is measured from
    // the previous click, so clicks at 0 s, 3 s and 7 s open Kestrin. A gap of 5 s or more resets
    // to 0, and that click does not start a new count.
    switch (lblAppHelp->Tag()) {
    case 0:
        lblAppHelp->SetTagString(DateTimeToStr(now));
        lblAppHelp->SetTag(1);
        break;
    case 1:
        if (recent()) {
            lblAppHelp->SetTagString(DateTimeToStr(now));
            lblAppHelp->SetTag(2);
        } else {
            reset();
        }
        break;
    case 2: {
        // Read before reset clears the stored time, because recent() parses TagString.
        const bool open = recent();
        reset();
        if (open)
            TZKVAMOKestrinAPI::ShowKestrin();
        break;
    }
    default:
        // Any other Tag value resets the label to its starting state.
        reset();
        break;
    }
}
