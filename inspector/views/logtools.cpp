#include "inspector/views/logtools.h"

#include "platform/widgets/fncstdctrls.h"

REGISTER_CLASS(TZKCVDebugLog, "FMX.ZK.CV.LogTools");

TZKCVLogToolBase::TZKCVLogToolBase(TControl* APageContainer, TComponent* AOwner)
    : FPageContainer(APageContainer), FOwner(AOwner)
{
}

TZKCVDebugLog::TZKCVDebugLog(TControl* APageContainer, TComponent* AOwner) : TZKCVLogToolBase(APageContainer, AOwner)
{
    InitLogUI();
}

TZKCVDebugLog::~TZKCVDebugLog() = default;

void TZKCVDebugLog::InitLogUI()
{
    TComponent* owner = FPageContainer ? FPageContainer->Owner() : FOwner.data();
    FLayout = new TZKLayout(owner);
    FLayout->SetParent(FPageContainer.data());
    FLayout->SetAlignment(caClient);
    FlbLogger = new TTMSFNCListBox(owner);
    FlbLogger->SetParent(FLayout.data());
    FlbLogger->SetAlign(TAlignLayout::Client);
    FlbLogger->Widget()->setAccessibleName(QStringLiteral("Kestrin Debug Log"));
    FlbLogger->Items()->Clear();
    GlobalLogger().SetLogReceiver([this](TZKLogList AList) { LogReceived(std::move(AList)); }, this);
}

void TZKCVDebugLog::ClearLog(TObject*)
{
    if (FlbLogger)
        FlbLogger->Items()->Clear();
}

void TZKCVDebugLog::LogReceived(TZKLogList ALogList)
{
    // The lines (and the list) are released when ALogList goes out of scope, in every case.
    if (ALogList.empty() || !FlbLogger || FlbLogger->IsDestroying())
        return;
    TStrings* items = FlbLogger->Items();
    items->BeginUpdate();
    for (const auto& line : ALogList)
        items->Insert(0, line->Msg() + QStringLiteral(" @ ") + line->PrintDTS(false));
    items->EndUpdate();
}
