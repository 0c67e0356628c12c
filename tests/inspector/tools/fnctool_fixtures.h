#pragma once
// A kit control whose settings cannot be written while Fail is set: a property read raises.

#include "platform/widgets/fncstdctrls.h"

class TKitFaulty : public TTMSFNCEdit {
    Q_OBJECT
    Q_PROPERTY(QString Zeta READ Zeta WRITE SetZeta)
public:
    using TTMSFNCEdit::TTMSFNCEdit;
    QString Zeta() const
    {
        if (Fail)
            throw Exception(QStringLiteral("settings unreadable"));
        return FZeta;
    }
    void SetZeta(const QString& A) { FZeta = A; }
    bool Fail = false;

private:
    QString FZeta = QStringLiteral("z");
};
