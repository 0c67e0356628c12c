#pragma once
// Entry points of the inspector: the options record, the one inspector window per process and
// the static entry point that finds or creates it.

#include "inspector/core/zklayout.h"
#include "platform/ui/forms.h"

#include <functional>

// Size of a new inspector window, whether inspectors open at the last close are reopened, and
// whether the text of every edit, memo and grid is masked in the session (as with the
// environment variable KESTRIN_MASK_ALL_TEXT=1).
class TZKVAMOKestrinOptions : public TObject {
    Q_OBJECT
    Q_PROPERTY(int FormWidth READ FormWidth WRITE SetFormWidth)
    Q_PROPERTY(int FormHeight READ FormHeight WRITE SetFormHeight)
    Q_PROPERTY(bool ReOpenInspectors READ ReOpenInspectors WRITE SetReOpenInspectors)
    Q_PROPERTY(bool MaskAllText READ MaskAllText WRITE SetMaskAllText)
public:
    explicit TZKVAMOKestrinOptions(bool AReOpenInspectors = false) : FReOpenInspectors(AReOpenInspectors) {}
    int FormWidth() const { return FFormWidth; }
    void SetFormWidth(int A) { FFormWidth = A; }
    int FormHeight() const { return FFormHeight; }
    void SetFormHeight(int A) { FFormHeight = A; }
    bool ReOpenInspectors() const { return FReOpenInspectors; }
    void SetReOpenInspectors(bool A) { FReOpenInspectors = A; }
    bool MaskAllText() const { return FMaskAllText; }
    void SetMaskAllText(bool A) { FMaskAllText = A; }

private:
    int FFormWidth = 480;
    int FFormHeight = 480;
    bool FReOpenInspectors;
    bool FMaskAllText = false;
};

class TZKVAMOKestrinForm;

// Builds the view controller inside the window's panel (options may be nil). Set once at
// start-up by the views library; until then the window stays empty.
using TZKKestrinControllerFactory =
    std::function<TObject*(TZKLayout* ALayout, TZKVAMOKestrinForm* AOwner, TZKVAMOKestrinOptions* AOptions)>;

// The inspector window: one client panel, pnlInspect, holding the view controller.
class TZKVAMOKestrinForm : public TForm {
    Q_OBJECT
public:
    // How the window fills: at once in its constructor, or in steps, one per turn of the event
    // loop, so that opening it on a large host never holds the host up for long at a time.
    enum TLoad { klAtOnce, klInSteps };

    explicit TZKVAMOKestrinForm(TComponent* AOwner);
    TZKVAMOKestrinForm(TComponent* AOwner, TZKVAMOKestrinOptions* AKestrinOptions, TLoad ALoad = klAtOnce);
    bool LoadInSteps() const { return FLoad == klInSteps; }

    TZKVAMOKestrinOptions* KestrinOptions() const { return FKestrinOptions.data(); }
    TZKLayout* pnlInspect() const { return FpnlInspect; }
    TObject* UITools() const { return FUITools; }
    // False until the window has been placed on the display (a window created hidden is placed
    // when it is first shown).
    bool Placed() const { return FPlaced; }
    void SetPlaced(bool A) { FPlaced = A; }

    static TZKKestrinControllerFactory& ControllerFactory();

    // The destroy handler: frees the view controller.
    Q_INVOKABLE void FormDestroy(TObject* Sender);

    static const char* const FormName;
    static const char* const FormCaption;

private:
    void Build();

    QPointer<TZKVAMOKestrinOptions> FKestrinOptions;  // not owned; nil once its owner is gone
    TLoad FLoad = klAtOnce;
    TZKLayout* FpnlInspect = nullptr;
    TObject* FUITools = nullptr;
    bool FPlaced = false;
};

class TZKVAMOKestrinAPI : public TObject {
    Q_OBJECT
public:
    // Shows the one inspector window, creating it (owned by the application) when there is
    // none; a new window fills in steps while it is shown. Options are used only when the window
    // is created. Raises "Failed to create Support form" when it cannot be created or shown.
    static TZKVAMOKestrinForm* ShowKestrin(TZKVAMOKestrinOptions* AKestrinOptions = nullptr);
    // Creates the one inspector window without showing it, when there is none: its repository
    // and session start at once and fill in steps; a later ShowKestrin shows it. Raises as
    // ShowKestrin does.
    static TZKVAMOKestrinForm* StartKestrin(TZKVAMOKestrinOptions* AKestrinOptions = nullptr);
    // The window, if one exists (found by its exact class among the screen's forms).
    static TZKVAMOKestrinForm* FindKestrinForm();
    // Keeps a component's text out of the session for the rest of the run (its values in steps,
    // exports and "Object Plus", its area in every picture); AMask false takes the mark away.
    // The second form marks every object of the class (by name) and of its descendants.
    static void MaskInSession(QObject* AComponent, bool AMask = true);
    static void MaskInSession(const QString& AClassName, bool AMask = true);
};
