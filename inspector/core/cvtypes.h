#pragma once
// Building blocks of every inspector view: the main tool bar, the tool area at the top of a
// tool page (named buttons, custom controls, "Help"), the pop-up menu, the view bases that carry
// the repository and its session, and the views' exceptions.

#include "inspector/core/zklayout.h"
#include "platform/ui/extctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncpagecontrol.h"

#include <QHash>

class TZKSRepository;
class TZKSSession;
class TTMSFNCPageControlPage;

DECLARE_EXCEPTION(EZKCvBaseException, Exception)
DECLARE_EXCEPTION(ECVToolInstanceCreateException, EZKCvBaseException)
DECLARE_EXCEPTION(ECVToolPageLayoutCreateException, EZKCvBaseException)

// The maker's help site; the tools' links are this host followed by "/kestrin/inspectors/...".
// One setting: the environment variable KESTRIN_HELP_SITE, or SetKestrinHelpSite.
QString KestrinHelpSite();
void SetKestrinHelpSite(const QString& ASite);
QString KestrinHelpLink(const QString& APath);

// A tool bar of text buttons registered by name.
class TZKCVToolBar : public TTMSFNCToolBar {
    Q_OBJECT
public:
    // Placed in ALayout (client-aligned, margins 2), owned by ALayout's owner.
    explicit TZKCVToolBar(TZKLayout* ALayout);

    TTMSFNCToolBarButton* NewButton(const QString& AName);
    TTMSFNCToolBarButton* NewButton(const QString& AName, const TNotifyEvent& AOnClick);
    TTMSFNCToolBarButton* NewButton(const QString& AName, std::function<void()> AOnClick);
    TTMSFNCToolBarButton* ButtonByName(const QString& AName) const;
    void ButtonDisable(const QString& AName);
    void ColorSet(quint32 AColor);

private:
    QHash<QString, QPointer<TTMSFNCToolBarButton>> FButtons;
};

// The area at the top of a tool page: custom controls at the left, the inner tool bar with its
// buttons, "Help" at the right edge.
class TZKCVToolArea : public TZKLayout {
    Q_OBJECT
public:
    // Owned by ALayout's owner; the caller places it.
    explicit TZKCVToolArea(TZKLayout* ALayout);

    TZKCVToolBar* ToolBar() const { return FToolBar; }
    TTMSFNCToolBarButton* NewButton(const QString& AName);
    TTMSFNCToolBarButton* NewButton(const QString& AName, const TNotifyEvent& AOnClick);
    TTMSFNCToolBarButton* NewButton(const QString& AName, std::function<void()> AOnClick);
    TTMSFNCToolBarButton* ButtonByName(const QString& AName) const;
    void ButtonDisable(const QString& AName);
    void AddCustomControl(TControl* AControl, int AIndex = 0);
    // Adds a "Help" button at the right edge opening AHelpLink in the system browser; when it
    // cannot be opened the status procedure (if any) is told.
    TTMSFNCToolBarButton* HelpLinkSet(const QString& AHelpLink);
    void SetStatusProc(std::function<void(const QString&)> AProc) { FStatusProc = std::move(AProc); }
    TTMSFNCToolBarButton* HelpButton() const { return FHelpButton.data(); }
    void ColorSet(quint32 AColor);

private:
    TZKCVToolBar* FToolBar;
    QPointer<TTMSFNCToolBarButton> FHelpButton;
    std::function<void(const QString&)> FStatusProc;
    TComponent* FOwner;
    QHash<QString, QPointer<TTMSFNCToolBarButton>> FButtons;
};

// A task dialog made for one question and the input control it shows: both are freed when this
// goes, the dialog first (also when an exception or a closed tool ends the question early).
struct TZKOneOffDialog {
    QPointer<TTMSFNCTaskDialog> Dialog;
    QPointer<TControl> Input;
    TZKOneOffDialog() = default;
    TZKOneOffDialog(const TZKOneOffDialog&) = delete;
    TZKOneOffDialog& operator=(const TZKOneOffDialog&) = delete;
    ~TZKOneOffDialog()
    {
        delete Dialog.data();
        delete Input.data();
    }
};

// A modal dialog that shows an address (a help page, a file) in a read-only field, selected, for
// the user to copy; for when the system could not open it.
void ShowAddressToCopy(TComponent* AOwner, const QString& ATitle, const QString& AInstruction, const QString& AContent,
                       const QString& AAddress);

class TZKPopupMenu : public TPopupMenu {
    Q_OBJECT
public:
    explicit TZKPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}
    TMenuItem* AddMenuItem(const QString& AMenuItemName, const TNotifyEvent& ANotifyEvent);
    TMenuItem* AddMenuItem(const QString& AMenuItemName, std::function<void()> AOnClick);
};

// Views that hold the repository (not owned) and its session (not owned).
class TZKCVRepositoryBase : public TObject {
    Q_OBJECT
public:
    TZKSRepository* SR() const { return FSupportRepository; }
    void SetSR(TZKSRepository* AValue) { RepositorySet(AValue); }
    bool RepositoryAssigned() const { return FSupportRepository != nullptr; }
    TZKSSession* Session() const { return FSession; }

    virtual void RepositorySet(TZKSRepository* AValue);
    virtual void SetSession(TZKSSession* ASession) { FSession = ASession; }

protected:
    TZKSSession* FSession = nullptr;
    TZKSRepository* FSupportRepository = nullptr;
};

class TZKCVOwnedDisplay : public TZKCVRepositoryBase {
    Q_OBJECT
public:
    explicit TZKCVOwnedDisplay(TComponent* AOwner) : FOwner(AOwner) {}
    TComponent* Owner() const { return FOwner; }

protected:
    TComponent* FOwner;
};

class TZKCVDisplayBase : public TZKCVOwnedDisplay {
    Q_OBJECT
public:
    TZKCVDisplayBase(TZKLayout* ALayout, TComponent* AOwner) : TZKCVOwnedDisplay(AOwner), FLayout(ALayout) {}
    TZKLayout* Layout() const { return FLayout; }

protected:
    TZKLayout* FLayout;
};

// A view built on one page of a page control; its controls are owned by the page's owner.
class TZKCVToolPage : public TZKCVOwnedDisplay {
    Q_OBJECT
public:
    explicit TZKCVToolPage(TTMSFNCPageControlPage* AToolPage);
    TTMSFNCPageControlPage* ToolPage() const { return FToolPage.data(); }

protected:
    QPointer<TTMSFNCPageControlPage> FToolPage;
};
