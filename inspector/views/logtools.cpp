#include "inspector/views/logtools.h"

#include "platform/widgets/fnchtml.h"
#include "platform/widgets/fncstdctrls.h"

#include <QTimer>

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
    FPending.clear();
    if (FlbLogger)
        FlbLogger->Items()->Clear();
}

void TZKCVDebugLog::LogReceived(TZKLogList ALogList)
{
    // The lines (and the list) are released when ALogList goes out of scope, in every case.
    if (ALogList.empty() || !FlbLogger || FlbLogger->IsDestroying())
        return;
    FReceived += static_cast<qint64>(ALogList.size());
    for (auto& line : ALogList)
        FPending.push_back(std::move(line));
    // Only the newest MaxLines can stay listed: older waiting lines would go at once.
    while (FPending.size() > static_cast<size_t>(MaxLines))
        FPending.pop_front();
    ListSlice();
}

void TZKCVDebugLog::ScheduleSlice()
{
    if (FSliceScheduled || FPending.empty())
        return;
    FSliceScheduled = true;
    // A timer, not a posted call: posted calls that post the next one would keep the event loop
    // from running timers and painting until the last slice.
    QTimer::singleShot(1, this, [this] {
        FSliceScheduled = false;
        ListSlice();
    });
}

void TZKCVDebugLog::ListSlice()
{
    if (FPending.empty() || !FlbLogger || FlbLogger->IsDestroying())
        return;
    // The oldest waiting lines, newest of them first: the slice goes on top of what is listed.
    const size_t n = qMin(FPending.size(), static_cast<size_t>(SliceLines));
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(n));
    for (size_t i = n; i-- > 0;) {
        const TZKLogMsg& line = *FPending[i];
        // Lines may carry the kit's HTML (display paths): the list shows their text.
        const QString msg = line.Msg().contains(u'<') ? TMSFNCHTML::ToPlainText(line.Msg()) : line.Msg();
        texts.append(msg + QStringLiteral(" @ ") + line.PrintDTS(false));
    }
    FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(n));
    TStrings* items = FlbLogger->Items();
    items->BeginUpdate();
    items->InsertStrings(0, texts);
    if (items->Count() > MaxLines)
        items->DeleteRange(MaxLines, items->Count() - MaxLines);
    items->EndUpdate();
    ScheduleSlice();
}
