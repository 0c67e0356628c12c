/*
 * A button that opens the inspector when clicked, and a non-visual component that, once its form
 * has loaded at run time, arms a one-shot timer that opens the inspector with the component's own
 * size and reopen settings. The component owns one options object, created with reopening on and
 * freed in its destructor.
 */
#include "inspector/core/kestrincomponents.h"

REGISTER_CLASS(TZKVAMOKestrin, "FMX.ZK.VAMO.DT.Kestrin");
REGISTER_CLASS(TZKVAMOAppInspectorFMX, "FMX.ZK.VAMO.DT.Kestrin");

TZKVAMOKestrin::TZKVAMOKestrin(TComponent* AOwner) : TButton(AOwner)
{
    SetText(QStringLiteral("Kestrin"));
    SetOnClick(MakeMethod(this, "KestrinClick"));
}

void TZKVAMOKestrin::KestrinClick(TObject*)
{
    // No options: a newly created window is 480 by 480.
    TZKVAMOKestrinAPI::ShowKestrin();
}

TZKVAMOAppInspectorFMX::TZKVAMOAppInspectorFMX(TComponent* AOwner)
    : TFmxObject(AOwner), FKestrinOptions(new TZKVAMOKestrinOptions(true))
{
}

TZKVAMOAppInspectorFMX::~TZKVAMOAppInspectorFMX()
{
    FKestrinOptions->Free();
}

TZKVAMOKestrinForm* TZKVAMOAppInspectorFMX::ShowKestrin()
{
    // Copied on every call, though ShowKestrin only reads them when it creates the window.
    FKestrinOptions->SetFormWidth(FFormWidth);
    FKestrinOptions->SetFormHeight(FFormHeight);
    FKestrinOptions->SetReOpenInspectors(FReOpenInspectors);
    return TZKVAMOKestrinAPI::ShowKestrin(FKestrinOptions);
}

void TZKVAMOAppInspectorFMX::Loaded()
{
    TFmxObject::Loaded();
    // Nothing runs in the designer, and a second Loaded call does not make a second timer.
    if (ComponentState().testFlag(csDesigning) || FStartTimer)
        return;
    auto* timer = new TTimer(this);
    timer->SetEnabled(false);
    // A negative delay becomes zero.
    timer->SetInterval(unsigned(qMax(0, FStartupDelay)));
    timer->SetOnTimer(MakeMethod(this, "StartTimerTimer"));
    FStartTimer = timer;
    // The timer exists either way, but stays off unless ShowOnStartup is set.
    if (FShowOnStartup)
        timer->SetEnabled(true);
}

void TZKVAMOAppInspectorFMX::StartTimerTimer(TObject*)
{
    // Off for good before opening, so that a failing window is not retried on every tick.
    if (FStartTimer)
        FStartTimer->SetEnabled(false);
    if (FShowOnStartup)
        ShowKestrin();
}
