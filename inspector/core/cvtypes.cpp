/*
 * Tool-bar, tool-area and pop-up menu helpers for the views, plus the help site that help links
 * are built from. The site is read once from KESTRIN_HELP_SITE, with a built-in fallback, and
 * SetKestrinHelpSite can replace it; KestrinHelpLink joins it to a path with exactly one slash
 * between them. Each tool bar and each tool area maps button names to QPointer-guarded buttons, so
 * a name whose button has been destroyed looks up as null. A tool area places its buttons on an
 * inner tool bar that stays hidden until the first button arrives. Its help button opens the link,
 * and when that fails it reports through the status callback and shows the address in a dialog for
 * copying.
 */
#include "inspector/core/cvtypes.h"

#include "inspector/repository/repository.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fncutils.h"

#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

REGISTER_CLASS(TZKCVToolBar, "FMX.ZKVAMO.CV.Types");
REGISTER_CLASS(TZKCVToolArea, "FMX.ZKVAMO.CV.Types");
REGISTER_CLASS(TZKPopupMenu, "FMX.ZK.PopupMenu");

namespace {

QString& HelpSite()
{
    // The environment is read on the first call only, so later changes to it have no effect.
    // SetKestrinHelpSite writes through the returned reference.
    static QString site = [] {
        const QString env = qEnvironmentVariable("KESTRIN_HELP_SITE");
        return env.isEmpty() ? QStringLiteral("https://www.brisnoll.com") : env;
    }();
    return site;
}

TTMSFNCToolBarButton* AddNamedButton(TTMSFNCToolBar* ABar, QHash<QString, QPointer<TTMSFNCToolBarButton>>& ANames,
                                     const QString& AName)
{
    TTMSFNCToolBarButton* b = ABar->AddButton(AName, 80);
    // The component name is cleared, and the button is then reachable only through the map. Adding
    // a name a second time replaces the map entry, and the earlier button stays on the bar without
    // a name to find it by.
    b->SetName(QString());
    ANames.insert(AName, b);
    return b;
}

}  // namespace

QString KestrinHelpSite()
{
    return HelpSite();
}

void SetKestrinHelpSite(const QString& ASite)
{
    HelpSite() = ASite;
}

QString KestrinHelpLink(const QString& APath)
{
    // Trailing slashes are trimmed and one is put in front of the path if it lacks one. For
    // example, site "a//" with path "b" gives "a/b", and path "/b" gives the same.
    QString site = HelpSite();
    while (site.endsWith(u'/'))
        site.chop(1);
    return site + (APath.startsWith(u'/') ? APath : u'/' + APath);
}

// ---------------------------------------------------------------- tool bar

TZKCVToolBar::TZKCVToolBar(TZKLayout* ALayout) : TTMSFNCToolBar(ALayout->Owner())
{
    SetParent(ALayout);
    SetAlign(TAlignLayout::Client);
    Margins()->SetAll(2, 2, 2, 2);
}

TTMSFNCToolBarButton* TZKCVToolBar::NewButton(const QString& AName)
{
    return AddNamedButton(this, FButtons, AName);
}

TTMSFNCToolBarButton* TZKCVToolBar::NewButton(const QString& AName, const TNotifyEvent& AOnClick)
{
    TTMSFNCToolBarButton* b = NewButton(AName);
    b->SetOnClick(AOnClick);
    return b;
}

TTMSFNCToolBarButton* TZKCVToolBar::NewButton(const QString& AName, std::function<void()> AOnClick)
{
    TTMSFNCToolBarButton* b = NewButton(AName);
    // This overload stores the callable in OnClickProc rather than setting an OnClick event.
    b->OnClickProc = std::move(AOnClick);
    return b;
}

TTMSFNCToolBarButton* TZKCVToolBar::ButtonByName(const QString& AName) const
{
    // An unknown name, or a button that has been destroyed, gives nullptr.
    return FButtons.value(AName).data();
}

void TZKCVToolBar::ButtonDisable(const QString& AName)
{
    // Disabling an unknown name does nothing.
    if (TTMSFNCToolBarButton* b = ButtonByName(AName))
        b->SetEnabled(false);
}

// The colour is read as ARGB and applied twice, to the widget's palette and to the QToolBar's
// style sheet.
void TZKCVToolBar::ColorSet(quint32 AColor)
{
    if (QWidget* w = Widget()) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(AColor));
        p.setColor(QPalette::Button, QColor::fromRgba(AColor));
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    if (QToolBar* bar = Bar()) {
        const QColor c = QColor::fromRgba(AColor);
        // For example, 0xFF336699 becomes rgba(51,102,153,255).
        bar->setStyleSheet(QStringLiteral("QToolBar { background: rgba(%1,%2,%3,%4); border: none; }")
                               .arg(c.red())
                               .arg(c.green())
                               .arg(c.blue())
                               .arg(c.alpha()));
    }
}

// ---------------------------------------------------------------- tool area

TZKCVToolArea::TZKCVToolArea(TZKLayout* ALayout) : TZKLayout(ALayout->Owner()), FOwner(ALayout->Owner())
{
    // The inner tool bar lies inside the area itself.
    FToolBar = new TZKCVToolBar(this);
    FToolBar->SetAlign(TAlignLayout::Client);
    // Shown with its first button or control: an empty coloured strip reads as a missing bar.
    FToolBar->SetVisible(false);
    SetHeight(32);
    Margins()->SetAll(2, 2, 2, 2);
}

TTMSFNCToolBarButton* TZKCVToolArea::NewButton(const QString& AName)
{
    // Calling NewButton makes the inner bar visible.
    FToolBar->SetVisible(true);
    TTMSFNCToolBarButton* b = FToolBar->NewButton(AName);
    // The area keeps its own map entry pointing at the same button as the inner bar's map.
    FButtons.insert(AName, b);
    return b;
}

TTMSFNCToolBarButton* TZKCVToolArea::NewButton(const QString& AName, const TNotifyEvent& AOnClick)
{
    TTMSFNCToolBarButton* b = NewButton(AName);
    b->SetOnClick(AOnClick);
    return b;
}

TTMSFNCToolBarButton* TZKCVToolArea::NewButton(const QString& AName, std::function<void()> AOnClick)
{
    TTMSFNCToolBarButton* b = NewButton(AName);
    b->OnClickProc = std::move(AOnClick);
    return b;
}

TTMSFNCToolBarButton* TZKCVToolArea::ButtonByName(const QString& AName) const
{
    return FButtons.value(AName).data();
}

void TZKCVToolArea::ButtonDisable(const QString& AName)
{
    if (TTMSFNCToolBarButton* b = ButtonByName(AName))
        b->SetEnabled(false);
}

// The second argument is ignored, and every custom control is docked on the left of the area.
void TZKCVToolArea::AddCustomControl(TControl* AControl, int)
{
    AControl->SetParent(this);
    AControl->SetAlign(TAlignLayout::Left);
}

void ShowAddressToCopy(TComponent* AOwner, const QString& ATitle, const QString& AInstruction, const QString& AContent,
                       const QString& AAddress)
{
    // The edit holds the address read-only with its text already selected and focused, so it can
    // be copied at once. It serves as the task dialog's custom input, and the dialog then runs.
    TZKOneOffDialog one;
    auto* dialog = new TTMSFNCTaskDialog(AOwner);
    one.Dialog = dialog;
    auto* field = new TEdit(AOwner);
    one.Input = field;
    field->SetText(AAddress);
    field->SetReadOnly(true);
    field->SetHeight(28);
    if (QWidget* w = field->Widget())
        w->setAccessibleName(QStringLiteral("Address"));
    if (auto* line = qobject_cast<QLineEdit*>(field->Widget())) {
        line->selectAll();
        line->setFocus();
    }
    dialog->SetTitle(ATitle);
    dialog->SetInstruction(AInstruction);
    dialog->SetContent(AContent);
    dialog->SetCustomInputControl(field);
    dialog->Execute();
}

TTMSFNCToolBarButton* TZKCVToolArea::HelpLinkSet(const QString& AHelpLink)
{
    // The button is owned by FOwner but placed on the area, docked right. Each call adds another
    // button, and FHelpButton keeps the latest one.
    auto* help = new TTMSFNCToolBarButton(FOwner);
    help->SetParent(this);
    help->SetAlign(TAlignLayout::Right);
    help->SetText(QStringLiteral("Help"));
    help->SetDataString(AHelpLink);
    // The guards let the click handler check, at click time, that both the button and the area
    // still exist.
    QPointer<TTMSFNCToolBarButton> guard(help);
    QPointer<TZKCVToolArea> area(this);
    help->OnClickProc = [guard, area] {
        if (!guard)
            return;
        const QString link = guard->DataString();
        // A successful open ends the handler. Otherwise the failure goes to the status callback
        // when one is set, and the address is shown for copying.
        if (TTMSFNCUtils::OpenURL(link))
            return;
        if (area && area->FStatusProc)
            area->FStatusProc(QStringLiteral("Help could not be opened (no browser?): ") + link);
        // The address in a field the user can select and copy from.
        if (area)
            ShowAddressToCopy(area->FOwner, QStringLiteral("Help"), QStringLiteral("Help could not be opened"),
                              QStringLiteral("No browser opened the help page. Its address, to copy:"), link);
    };
    FHelpButton = help;
    return help;
}

void TZKCVToolArea::ColorSet(quint32 AColor)
{
    // The colour is applied to the inner tool bar only.
    FToolBar->ColorSet(AColor);
}

// ---------------------------------------------------------------- pop-up menu

TMenuItem* TZKPopupMenu::AddMenuItem(const QString& AMenuItemName, const TNotifyEvent& ANotifyEvent)
{
    TMenuItem* item = AddItem(AMenuItemName);
    item->SetOnClick(ANotifyEvent);
    return item;
}

TMenuItem* TZKPopupMenu::AddMenuItem(const QString& AMenuItemName, std::function<void()> AOnClick)
{
    return AddItem(AMenuItemName, std::move(AOnClick));
}

// ---------------------------------------------------------------- view bases

void TZKCVRepositoryBase::RepositorySet(TZKSRepository* AValue)
{
    FSupportRepository = AValue;
    // The session follows the repository, and a null repository clears it.
    SetSession(AValue ? AValue->Session() : nullptr);
}

// A null page gives a null owner.
TZKCVToolPage::TZKCVToolPage(TTMSFNCPageControlPage* AToolPage)
    : TZKCVOwnedDisplay(AToolPage ? AToolPage->Owner() : nullptr), FToolPage(AToolPage)
{
}
