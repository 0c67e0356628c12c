#pragma once
// Page control: a row of tabs with HTML captions and per-tab close buttons over a stack of page
// containers. Closing hides a page (or removes it), with a before-close veto and a closed
// notification; page changes are reported with the previous and the current index. On request a
// drop-down button at the end of the row lists the open tabs.

#include "platform/widgets/fnccustomcontrol.h"

class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class TTMSFNCPageControl;
class TPageTabBar;

// One page: a container for controls, with a caption and a tab.
class TTMSFNCPageControlPage : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool TabVisible READ TabVisible WRITE SetTabVisible)
    Q_PROPERTY(bool CloseButton READ CloseButton WRITE SetCloseButton)
public:
    explicit TTMSFNCPageControlPage(TComponent* AOwner);
    // The caption; may hold the kit's HTML.
    QString Text() const { return FText; }
    void SetText(const QString& A);
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool A);
    bool CloseButton() const { return FCloseButton; }
    void SetCloseButton(bool A);
    TTMSFNCPageControl* PageControl() const;
    int PageIndex() const;
    // The container to build the page's controls in (the page itself).
    TControl* Container() { return this; }

protected:
    bool NamedByText() const override { return true; }

private:
    QString FText;
    bool FTabVisible = true;
    bool FCloseButton = true;
};

DECLARE_EVENT_TYPE(TTMSFNCPageControlBeforeCloseEvent)  // (TObject* Sender, int APageIndex, bool* ACanClose)
DECLARE_EVENT_TYPE(TTMSFNCPageControlPageEvent)         // (TObject* Sender, int APageIndex)
DECLARE_EVENT_TYPE(TTMSFNCPageControlChangeEvent)       // (TObject* Sender, int APreviousPageIndex, int ACurrentPageIndex)

class TTMSFNCPageControl : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
    Q_PROPERTY(bool ShowCloseButtons READ ShowCloseButtons WRITE SetShowCloseButtons)
    Q_PROPERTY(bool ShowTabList READ ShowTabList WRITE SetShowTabList)
    Q_PROPERTY(TTMSFNCPageControlCloseAction CloseAction READ CloseAction WRITE SetCloseAction)
    Q_PROPERTY(TTMSFNCPageControlBeforeCloseEvent OnBeforeClosePage READ OnBeforeClosePage WRITE SetOnBeforeClosePage)
    Q_PROPERTY(TTMSFNCPageControlPageEvent OnClosePage READ OnClosePage WRITE SetOnClosePage)
    Q_PROPERTY(TTMSFNCPageControlChangeEvent OnChangePage READ OnChangePage WRITE SetOnChangePage)
public:
    enum TTMSFNCPageControlCloseAction { pcaNone, pcaHide, pcaRemove };
    Q_ENUM(TTMSFNCPageControlCloseAction)

    explicit TTMSFNCPageControl(TComponent* AOwner);
    ~TTMSFNCPageControl() override;

    int PageCount() const { return FPages.size(); }
    TTMSFNCPageControlPage* Pages(int AIndex) const;
    int IndexOfPage(const TTMSFNCPageControlPage* APage) const { return FPages.indexOf(const_cast<TTMSFNCPageControlPage*>(APage)); }
    // Adds a page at the end (owned by the page control's owner).
    TTMSFNCPageControlPage* AddPage(const QString& ACaption = QString());
    // Frees the page and its controls.
    void RemovePage(int AIndex);
    void HidePage(int AIndex);
    // Makes a hidden page's tab visible again (without activating it).
    void ShowPage(int AIndex);
    // Closes a page as its close button does: before-close veto, hide or remove, closed event.
    // True when the page was closed.
    bool ClosePage(int AIndex);

    // Index of the page in front, -1 when no visible page is current.
    int ActivePageIndex() const;
    void SetActivePageIndex(int A);
    TTMSFNCPageControlPage* ActivePage() const;
    void SetActivePage(TTMSFNCPageControlPage* APage);

    bool ShowCloseButtons() const { return FShowCloseButtons; }
    void SetShowCloseButtons(bool A);
    // A drop-down button at the end of the tab row ("Open Tabs") lists the captions of the visible
    // tabs in order (the front one checked); choosing one makes it the active page. Alt+Down on
    // the row opens it too.
    bool ShowTabList() const { return FShowTabList; }
    void SetShowTabList(bool A);
    // nullptr until the list is first shown.
    QToolButton* TabListButton() const { return FTabListButton; }
    // Opens the list under the button (what a click on it and Alt+Down on the row do).
    void PopupTabList();
    // The list as the button shows it (filled each time it opens); nullptr like the button.
    QMenu* TabListMenu() const { return FTabListMenu; }
    TTMSFNCPageControlCloseAction CloseAction() const { return FCloseAction; }
    void SetCloseAction(TTMSFNCPageControlCloseAction A) { FCloseAction = A; }

    // Change notifications inside an update are reported once, at the last EndUpdate.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    TTMSFNCPageControlBeforeCloseEvent OnBeforeClosePage() const { return FOnBeforeClosePage; }
    void SetOnBeforeClosePage(const TTMSFNCPageControlBeforeCloseEvent& A) { FOnBeforeClosePage = A; }
    TTMSFNCPageControlPageEvent OnClosePage() const { return FOnClosePage; }
    void SetOnClosePage(const TTMSFNCPageControlPageEvent& A) { FOnClosePage = A; }
    TTMSFNCPageControlChangeEvent OnChangePage() const { return FOnChangePage; }
    void SetOnChangePage(const TTMSFNCPageControlChangeEvent& A) { FOnChangePage = A; }

    QTabBar* TabBar() const;
    QStackedWidget* Stack() const { return FStack; }
    QStringList AppearanceProperties() const override;

protected:
    void DoAddObject(TFmxObject* AChild) override;
    void DoRemoveObject(TFmxObject* AChild) override;
    void DoRealign() override {}

private:
    friend class TTMSFNCPageControlPage;
    void PageChanged(TTMSFNCPageControlPage* APage);
    void UpdateCloseButton(int AIndex);
    void TabRowChanged();
    void CheckChange();
    void FillTabList();

    TPageTabBar* FTabBar;
    QHBoxLayout* FTabRow = nullptr;
    QToolButton* FTabListButton = nullptr;
    QMenu* FTabListMenu = nullptr;
    bool FShowTabList = false;
    QStackedWidget* FStack;
    QList<TTMSFNCPageControlPage*> FPages;
    int FLastIndex = -1;
    int FUpdateCount = 0;
    bool FShowCloseButtons = true;
    TTMSFNCPageControlCloseAction FCloseAction = pcaHide;
    TTMSFNCPageControlBeforeCloseEvent FOnBeforeClosePage;
    TTMSFNCPageControlPageEvent FOnClosePage;
    TTMSFNCPageControlChangeEvent FOnChangePage;
};
