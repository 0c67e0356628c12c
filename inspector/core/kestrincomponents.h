#pragma once
// The components a host places on a form to open the inspector: a button and a start-up
// component that opens it a short time after the form has loaded.

#include "inspector/core/kestrin.h"
#include "platform/ui/extctrls.h"

// A push button that opens the inspector window.
class TZKVAMOKestrin : public TButton {
    Q_OBJECT
    Q_PROPERTY(QString Version READ Version)
public:
    explicit TZKVAMOKestrin(TComponent* AOwner);
    QString Version() const { return QStringLiteral("2.1.0.0"); }
    Q_INVOKABLE void KestrinClick(TObject* Sender);
};

// Opens the inspector StartupDelay milliseconds after its form has loaded (once).
class TZKVAMOAppInspectorFMX : public TFmxObject {
    Q_OBJECT
    Q_PROPERTY(int StartupDelay READ StartupDelay WRITE SetStartupDelay)
    Q_PROPERTY(int FormWidth READ FormWidth WRITE SetFormWidth)
    Q_PROPERTY(int FormHeight READ FormHeight WRITE SetFormHeight)
    Q_PROPERTY(bool ShowOnStartup READ ShowOnStartup WRITE SetShowOnStartup)
    Q_PROPERTY(bool ReOpenInspectors READ ReOpenInspectors WRITE SetReOpenInspectors)
public:
    explicit TZKVAMOAppInspectorFMX(TComponent* AOwner);
    ~TZKVAMOAppInspectorFMX() override;

    int StartupDelay() const { return FStartupDelay; }
    void SetStartupDelay(int A) { FStartupDelay = A; }
    int FormWidth() const { return FFormWidth; }
    void SetFormWidth(int A) { FFormWidth = A; }
    int FormHeight() const { return FFormHeight; }
    void SetFormHeight(int A) { FFormHeight = A; }
    bool ShowOnStartup() const { return FShowOnStartup; }
    void SetShowOnStartup(bool A) { FShowOnStartup = A; }
    bool ReOpenInspectors() const { return FReOpenInspectors; }
    void SetReOpenInspectors(bool A) { FReOpenInspectors = A; }

    TZKVAMOKestrinOptions* KestrinOptions() const { return FKestrinOptions; }
    TTimer* StartTimer() const { return FStartTimer.data(); }

    // Opens the inspector window with this component's size and reopen flag.
    TZKVAMOKestrinForm* ShowKestrin();
    void Loaded() override;
    Q_INVOKABLE void StartTimerTimer(TObject* Sender);

private:
    QPointer<TTimer> FStartTimer;
    int FStartupDelay = 1500;
    int FFormWidth = 480;
    int FFormHeight = 480;
    bool FShowOnStartup = true;
    bool FReOpenInspectors = true;
    TZKVAMOKestrinOptions* FKestrinOptions;
};
