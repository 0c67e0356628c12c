#pragma once
// The tools on the pages of the log panel: their base and the debug log view, which lists the
// toolkit's own log lines, newest first.

#include "inspector/core/logger.h"
#include "inspector/core/zklayout.h"
#include "platform/widgets/fncstdctrls.h"

#include <deque>

// A tool built on one page of the log panel. Its controls belong to FOwner, not to the tool.
// Concrete tools call InitLogUI at the end of their own constructor (a base constructor cannot
// reach the override).
class TZKCVLogToolBase : public TObject {
    Q_OBJECT
public:
    TZKCVLogToolBase(TControl* APageContainer, TComponent* AOwner);
    ~TZKCVLogToolBase() override = default;

    virtual void InitLogUI() = 0;
    // The tool's page has come into view / gone out of view.
    virtual void Activate() = 0;
    virtual void DeActivate() = 0;
    // Clears what the tool shows; serves as a click handler.
    Q_INVOKABLE virtual void ClearLog(TObject* Sender) = 0;

    TControl* PageContainer() const { return FPageContainer.data(); }
    TComponent* OwnerComponent() const { return FOwner.data(); }

protected:
    QPointer<TControl> FPageContainer;
    QPointer<TComponent> FOwner;
};

// The receiver of the log service: every delivered batch is listed, the newest line on top. It
// keeps the newest MaxLines lines; a large batch goes into the list a slice at a time, one slice
// per turn of the event loop, so that the window stays responsive. It installs itself with itself
// as the context object, so the service stops handing batches to it once it is destroyed; a list
// box destroyed before the view (its owner went first) is never touched either.
class TZKCVDebugLog final : public TZKCVLogToolBase {
    Q_OBJECT
public:
    static constexpr int MaxLines = 20000;
    static constexpr int SliceLines = 1000;

    TZKCVDebugLog(TControl* APageContainer, TComponent* AOwner);
    ~TZKCVDebugLog() override;

    void InitLogUI() override;
    void Activate() override {}
    void DeActivate() override {}
    Q_INVOKABLE void ClearLog(TObject* Sender) override;
    // Takes the list and its lines. The first slice is listed at once, the rest in later turns.
    void LogReceived(TZKLogList ALogList);

    TTMSFNCListBox* ListBox() const { return FlbLogger.data(); }
    // True when every line received has been listed.
    bool Idle() const { return FPending.empty(); }
    // Lines received since the view was made (listed or waiting).
    qint64 ReceivedCount() const { return FReceived; }

private:
    void ListSlice();
    void ScheduleSlice();

    QPointer<TZKLayout> FLayout;
    QPointer<TTMSFNCListBox> FlbLogger;
    std::deque<std::unique_ptr<TZKLogMsg>> FPending;  // oldest first
    bool FSliceScheduled = false;
    qint64 FReceived = 0;
};
