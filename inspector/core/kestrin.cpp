#include "inspector/core/kestrin.h"

#include "inspector/core/logger.h"

REGISTER_CLASS(TZKVAMOKestrinOptions, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKVAMOKestrinForm, "FMX.ZK.VAMO.Kestrin");
REGISTER_CLASS(TZKVAMOKestrinAPI, "FMX.ZK.VAMO.Kestrin");

const char* const TZKVAMOKestrinForm::FormName = "ZKKestrinToolForm";
const char* const TZKVAMOKestrinForm::FormCaption = "Kestrin by Brisnoll - FMX - 2022.11.15";

TZKKestrinControllerFactory& TZKVAMOKestrinForm::ControllerFactory()
{
    static TZKKestrinControllerFactory factory;
    return factory;
}

TZKVAMOKestrinForm::TZKVAMOKestrinForm(TComponent* AOwner) : TForm(AOwner)
{
    Build();
}

TZKVAMOKestrinForm::TZKVAMOKestrinForm(TComponent* AOwner, TZKVAMOKestrinOptions* AKestrinOptions)
    : TForm(AOwner), FKestrinOptions(AKestrinOptions)
{
    Build();
}

void TZKVAMOKestrinForm::Build()
{
    SetWidth(FKestrinOptions ? FKestrinOptions->FormWidth() : 480);
    SetHeight(FKestrinOptions ? FKestrinOptions->FormHeight() : 480);
    SetOnDestroy(MakeMethod(this, "FormDestroy"));
    SetCaption(QString::fromLatin1(FormCaption));
    SetName(QString::fromLatin1(FormName));
    FpnlInspect = new TZKLayout(this);
    FpnlInspect->SetName(QStringLiteral("pnlInspect"));
    FpnlInspect->SetParent(this);
    FpnlInspect->SetAlignment(caClient);
    FinishCreate();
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

TZKVAMOKestrinForm* TZKVAMOKestrinAPI::FindKestrinForm()
{
    for (TCustomForm* form : Screen()->FormList())
        if (form->metaObject() == &TZKVAMOKestrinForm::staticMetaObject && !form->IsDestroying())
            return static_cast<TZKVAMOKestrinForm*>(form);
    return nullptr;
}

TZKVAMOKestrinForm* TZKVAMOKestrinAPI::ShowKestrin(TZKVAMOKestrinOptions* AKestrinOptions)
{
    if (TZKVAMOKestrinForm* form = FindKestrinForm()) {
        form->Show();
        if (form->WindowState() == Fmx::wsMinimized)
            form->SetWindowState(Fmx::wsNormal);
        form->BringToFront();
        return form;
    }
    TZKVAMOKestrinForm* form = nullptr;
    try {
        form = AKestrinOptions ? new TZKVAMOKestrinForm(Application(), AKestrinOptions)
                               : new TZKVAMOKestrinForm(Application());
        form->Show();
        form->BringToFront();
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Failed to create Support form: ") + ExceptionMessage(e));
        if (form)
            form->Free();
        throw Exception(QStringLiteral("Failed to create Support form"));
    }
    return form;
}
