#pragma once
// The sample's main form, with the classes it uses: a demo object for a tag, the leak graph
// and the thread that stalls the shutdown.

#include "app/frmFramedFMXU.h"
#include "inspector/core/kestrincomponents.h"
#include "platform/ui/grid.h"
#include "platform/ui/listbox.h"
#include "platform/ui/tabcontrol.h"
#include "platform/widgets/fnctreeview.h"

#include <QHash>
#include <QThread>

#include <atomic>
#include <functional>

class TDemoObject : public TObject {
    Q_OBJECT
public:
    QString Demostring;
};

// 5001 text pairs, Key0=Val0 to Key5000=Val5000.
class TLeakChild : public TObject {
    Q_OBJECT
public:
    TLeakChild();
    const QHash<QString, QString>& LeakDict() const { return FLeakDict; }

private:
    QHash<QString, QString> FLeakDict;
};

// One child plus an owning list of 1001 more.
class TLeakParent : public TObject {
    Q_OBJECT
public:
    TLeakParent();
    ~TLeakParent() override;
    TLeakChild* LeakChild() const { return FLeakChild; }
    TObjectList* LeakList() const { return FLeakList; }

private:
    TLeakChild* FLeakChild;
    TObjectList* FLeakList;
};

// A thread that sleeps FStallTime milliseconds at a time until it is asked to end; the request
// is noticed only when a sleep ends. Created suspended; freeing it asks it to end and waits.
class TStallThread : public TObject {
    Q_OBJECT
public:
    explicit TStallThread(int AStallTime);
    ~TStallThread() override;
    int StallTime() const { return FStallTime; }
    void Start();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    void WaitFor();
    bool Finished() const;
    // Sleeps completed so far (for tests).
    int Rounds() const { return FRounds; }
    void BeforeDestruction() override;

private:
    class TWorker;
    void Execute();
    int FStallTime;
    std::atomic<bool> FTerminated{false};
    std::atomic<int> FRounds{0};
    QThread* FThread;
};

class TfrmVAMOFMX : public TForm {
    Q_OBJECT
public:
    explicit TfrmVAMOFMX(TComponent* AOwner);
    ~TfrmVAMOFMX() override;

    // Called while the form is built, after ActionList1: the data layer adds the binding
    // components (BindSourceDB1, BindingsList1, LinkGridToDataSourceBindSourceDB1) here.
    static std::function<void(TfrmVAMOFMX*)>& BindingsHook();
    // The clock of the help label's three-click rule (tests replace it).
    std::function<TDateTime()> Clock = [] { return Now(); };

    TLayout* lytTools;
    TZKVAMOKestrin* ZKVAMOKestrin1;
    TTabControl* tcWorkSpace;
    TTabItem* tiLabel;
    TListBox* ListBox1;
    TListBoxGroupHeader* ListBoxGroupHeader1;
    TListBoxItem* ListBoxItem1;
    TLabel* Label1;
    TListBoxGroupFooter* ListBoxGroupFooter1;
    TListBoxGroupHeader* ListBoxGroupHeader2;
    TListBoxItem* ListBoxItem2;
    TEdit* Edit1;
    TEdit* EditPassword;
    TListBoxGroupFooter* ListBoxGroupFooter2;
    TTabItem* tiIfDef;
    TCalloutRectangle* CalloutRectangle1;
    TLabel* lblAppHelp;
    TButton* btnKestrin;
    TPanel* Panel1;
    TCheckBox* cbLeakObjects;
    TCheckBox* cbStallShutdown;
    TEdit* edtShutdownStall;
    TTabItem* tiRunTimeComp;
    TPanel* pnlRTCompButtons;
    TCornerButton* btnAddMemo;
    TSpeedButton* btnDeleteMemo;
    TMemo* memoRTCompFooter;
    TTabItem* tiFramed;
    TFramedFMX* FramedFMX1;
    TMemo* memoFramedMessage;
    TTabItem* tiSalesData;
    TStringGrid* StringGrid1;
    TZKVAMOAppInspectorFMX* ZKVAMOAppInspector1;
    TTimer* Timer1;
    TActionList* ActionList1;
    TTabItem* tiKit;
    TTMSFNCTreeView* tvKit;

    TMemo* RuntimeMemo() const { return FRuntimeMemo.data(); }
    TDemoObject* DemoObject() const { return FDemoObject; }
    TStallThread* StallThread() const { return FStallThread; }
    TLeakParent* LeakRoot() const { return FLeakRoot; }

    Q_INVOKABLE void FormCreate(TObject* Sender);
    Q_INVOKABLE void FormActivate(TObject* Sender);
    Q_INVOKABLE void FormDestroy(TObject* Sender);
    Q_INVOKABLE void btnAddMemoClick(TObject* Sender);
    Q_INVOKABLE void btnDeleteMemoClick(TObject* Sender);
    Q_INVOKABLE void btnKestrinClick(TObject* Sender);
    Q_INVOKABLE void cbLeakObjectsChange(TObject* Sender);
    Q_INVOKABLE void cbStallShutdownChange(TObject* Sender);
    Q_INVOKABLE void Edit1Change(TObject* Sender);
    Q_INVOKABLE void FramedFMX1Button1Click(TObject* Sender);
    Q_INVOKABLE void lblAppHelpClick(TObject* Sender);

private:
    // The "Kit" tab's tree: a few nodes, data properties and three undo states.
    void BuildKitTree();
    QPointer<TMemo> FRuntimeMemo;
    TDemoObject* FDemoObject = nullptr;
    TStallThread* FStallThread = nullptr;
    TLeakParent* FLeakRoot = nullptr;
};
