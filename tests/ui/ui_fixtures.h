#pragma once
// A small host for the platform tests: a form with handlers bound by name.

#include "platform/ui/forms.h"

class TTestHostForm : public TForm {
    Q_OBJECT
public:
    explicit TTestHostForm(TComponent* AOwner) : TForm(AOwner) {}
    Q_INVOKABLE void ControlClick(TObject* Sender)
    {
        Clicks++;
        LastSender = Sender;
    }
    Q_INVOKABLE void Fail(TObject*) { throw EConvertError(QStringLiteral("'x' is not a valid integer value")); }
    Q_INVOKABLE void FormDestroy(TObject*) { DestroyCalls++; }
    int Clicks = 0;
    TObject* LastSender = nullptr;
    static inline int DestroyCalls = 0;
};
