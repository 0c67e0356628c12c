/*
 * Creates, finds, places and shows the single inspector window, and passes masking requests on to
 * the privacy module. The window sizes itself from the options it was given, builds one client
 * panel and asks the process-wide controller factory to fill it; a failing factory only logs and
 * marks the caption. ShowKestrin and StartKestrin both look for an existing window by exact class
 * first, so repeated calls reuse it, but only ShowKestrin places, restores and raises it. The
 * destroy handler frees whatever controller the factory returned.
 */
#include "inspector/core/kestrin.h"

#include "inspector/core/logger.h"
#include "inspector/session/sessionprivacy.h"

#include <QApplication>

REGISTER_CLASS(TZKVAMOKestrinOptions, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKVAMOKestrinForm, "FMX.ZK.VAMO.Kestrin");
REGISTER_CLASS(TZKVAMOKestrinAPI, "FMX.ZK.VAMO.Kestrin");

const char* const TZKVAMOKestrinForm::FormName = "ZKKestrinToolForm";
const char* const TZKVAMOKestrinForm::FormCaption = "Kestrin by Brisnoll - FMX - 2022.11.15";

// A function-local static, so the factory exists on first use whatever the order of static
// initialisation; callers assign a std::function to the returned reference, and Build creates no
// controller while it is still empty.
TZKKestrinControllerFactory& TZKVAMOKestrinForm::ControllerFactory()
{
    static TZKKestrinControllerFactory factory;
    return factory;
}

TZKVAMOKestrinForm::TZKVAMOKestrinForm(TComponent* AOwner) : TForm(AOwner)
{
    Build();
}

TZKVAMOKestrinForm::TZKVAMOKestrinForm(TComponent* AOwner, TZKVAMOKestrinOptions* AKestrinOptions, TLoad ALoad)
    : TForm(AOwner), FKestrinOptions(AKestrinOptions), FLoad(ALoad)
{
    Build();
}

void TZKVAMOKestrinForm::Build()
{
    // Without options (the one-argument constructor) the window is 480 by 480.
    SetWidth(FKestrinOptions ? FKestrinOptions->FormWidth() : 480);
    SetHeight(FKestrinOptions ? FKestrinOptions->FormHeight() : 480);
    // Masking can only be switched on here: options with MaskAllText false leave a process-wide
    // mask that is already set in place.
    if (FKestrinOptions && FKestrinOptions->MaskAllText())
        ZKPrivacy::SetMaskAllText(true);
    SetOnDestroy(MakeMethod(this, "FormDestroy"));
    SetCaption(QString::fromLatin1(FormCaption));
    SetName(QString::fromLatin1(FormName));
    // Never what keeps the host running: its last own window closing still ends it.
    Widget()->setAttribute(Qt::WA_QuitOnClose, false);
    // Owned by the form and aligned to its client area, so the controller built into it fills the
    // window.
    FpnlInspect = new TZKLayout(this);
    FpnlInspect->SetName(QStringLiteral("pnlInspect"));
    FpnlInspect->SetParent(this);
    FpnlInspect->SetAlignment(caClient);
    FinishCreate();
    // An empty std::function converts to false, so no factory means an empty panel. Only
    // std::exception is caught; anything else leaves Build and the constructor.
    if (const TZKKestrinControllerFactory& factory = ControllerFactory()) {
        try {
            FUITools = factory(FpnlInspect, this, FKestrinOptions.data());
        } catch (const std::exception& e) {
            GlobalLogger().Debug(QStringLiteral("Kestrin view creation failed: ") + ExceptionMessage(e));
            SetCaption(Caption() + QStringLiteral(" Error in Creation"));
        }
    }
}

void TZKVAMOKestrinForm::FormDestroy(TObject*)
{
    // Cleared before Free, so a second destroy call, or one made while Free runs, finds nothing
    // and returns.
    TObject* tools = FUITools;
    FUITools = nullptr;
    if (!tools)
        return;
    try {
        tools->Free();
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Kestrin view destruction failed: ") + ExceptionMessage(e));
        SetCaption(Caption() + QStringLiteral(" Error in Destruction"));
    }
}

namespace {

// Where the host's main window is: the application's main form, else (a plain Qt host) its
// active window, else its first visible top-level widget that is not the inspector's. False
// when none is shown.
bool HostMainWindowBounds(const TZKVAMOKestrinForm* AForm, QRect& ABounds)
{
    // With a main form its bounds are always filled in, but the result is its visibility, so a
    // hidden main form does not count as shown.
    if (TCustomForm* main = Application()->MainForm()) {
        ABounds = main->BoundsRect();
        return main->Visible();
    }
    const QWidget* own = AForm->Widget();
    QWidget* host = QApplication::activeWindow();
    // The inspector being the active window does not make it the host; the scan below looks for
    // another.
    if (host == own)
        host = nullptr;
    // The loop stops at the first match; only ordinary windows and dialogs count, so pop-ups and
    // tool tips are passed over.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (host)
            break;
        const Qt::WindowType type = w->windowType();
        if (w != own && w->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            host = w;
    }
    if (!host)
        return false;
    ABounds = host->frameGeometry();
    return true;
}

// A new window goes beside the host's main window when the display has room, else in the
// middle of the display, so that it does not hide the host it inspects.
void PlaceBesideMainForm(TZKVAMOKestrinForm* AForm)
{
    QRect host;
    const bool shown = HostMainWindowBounds(AForm, host);
    TCustomForm* main = Application()->MainForm();
    // The display is the main form's when there is one, the inspector's own when no host is shown,
    // and otherwise the one holding the host window's centre.
    const TDisplay display = main || !shown ? Screen()->DisplayFromForm(main ? main : AForm)
                                            : Screen()->DisplayFromPoint(host.center());
    const QRect work = display.WorkArea;
    // Centred by default: a work area at 0,0 of 1920 by 1040 and a 480 by 480 window give 720,
    // 280.
    QPoint at(work.left() + (work.width() - AForm->Width()) / 2, work.top() + (work.height() - AForm->Height()) / 2);
    // Beside the host with an 8-pixel gap when it fits: a host whose right edge is at 1000 puts
    // the window at x 1008, and 1008 + 480 = 1488 is within a right edge of 1919.
    if (shown && host.right() + 8 + AForm->Width() <= work.right())
        at = QPoint(host.right() + 8, host.top());
    // A window wider or taller than the work area gives a negative centring offset; the clamp
    // keeps its top-left corner on the work area.
    AForm->SetLeft(qMax(work.left(), at.x()));
    AForm->SetTop(qMax(work.top(), at.y()));
    // Once placed, a later ShowKestrin no longer moves the window.
    AForm->SetPlaced(true);
}

}  // namespace

TZKVAMOKestrinForm* TZKVAMOKestrinAPI::FindKestrinForm()
{
    // The exact metaObject comparison leaves subclasses out, and a window already being destroyed
    // is not handed back.
    for (TCustomForm* form : Screen()->FormList())
        if (form->metaObject() == &TZKVAMOKestrinForm::staticMetaObject && !form->IsDestroying())
            return static_cast<TZKVAMOKestrinForm*>(form);
    return nullptr;
}

void TZKVAMOKestrinAPI::MaskInSession(QObject* AComponent, bool AMask)
{
    ZKPrivacy::MarkPrivate(AComponent, AMask);
}

void TZKVAMOKestrinAPI::MaskInSession(const QString& AClassName, bool AMask)
{
    ZKPrivacy::MarkClassPrivate(AClassName, AMask);
}

TZKVAMOKestrinForm* TZKVAMOKestrinAPI::ShowKestrin(TZKVAMOKestrinOptions* AKestrinOptions)
{
    // An existing window ignores AKestrinOptions; one made hidden by StartKestrin is placed on its
    // first showing, then it is restored from minimised and raised.
    if (TZKVAMOKestrinForm* form = FindKestrinForm()) {
        if (!form->Placed())
            PlaceBesideMainForm(form);
        form->Show();
        if (form->WindowState() == Fmx::wsMinimized)
            form->SetWindowState(Fmx::wsNormal);
        form->BringToFront();
        return form;
    }
    TZKVAMOKestrinForm* form = nullptr;
    try {
        form = new TZKVAMOKestrinForm(Application(), AKestrinOptions, TZKVAMOKestrinForm::klInSteps);
        PlaceBesideMainForm(form);
        form->Show();
        form->BringToFront();
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Failed to create Support form: ") + ExceptionMessage(e));
        // If the constructor threw, form is still null here, so only a window that failed to be
        // placed or shown is freed.
        if (form)
            form->Free();
        // The underlying message goes only to the log; callers see the fixed text.
        throw Exception(QStringLiteral("Failed to create Support form"));
    }
    return form;
}

TZKVAMOKestrinForm* TZKVAMOKestrinAPI::StartKestrin(TZKVAMOKestrinOptions* AKestrinOptions)
{
    // An existing window is returned as it is, neither shown nor placed.
    if (TZKVAMOKestrinForm* form = FindKestrinForm())
        return form;
    try {
        return new TZKVAMOKestrinForm(Application(), AKestrinOptions, TZKVAMOKestrinForm::klInSteps);
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Failed to create Support form: ") + ExceptionMessage(e));
        throw Exception(QStringLiteral("Failed to create Support form"));
    }
}
