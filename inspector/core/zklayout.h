#pragma once
// The panel every area of the inspector's views is built from, and its simplified alignment.

#include "platform/ui/stdctrls.h"

namespace FmxZK {
Q_NAMESPACE
enum TZKControlAlignment { caNone, caTop, caBottom, caLeft, caRight, caClient };
Q_ENUM_NS(TZKControlAlignment)
}  // namespace FmxZK

using FmxZK::TZKControlAlignment;
using FmxZK::caNone;
using FmxZK::caTop;
using FmxZK::caBottom;
using FmxZK::caLeft;
using FmxZK::caRight;
using FmxZK::caClient;

// Maps the simplified alignment onto the platform's.
class TZKAlign : public TObject {
    Q_OBJECT
public:
    static TAlignLayout GetAlign(TZKControlAlignment AAlign);
};

// A plain panel; its owner frees it, the caller sets its parent.
class TZKLayout : public TPanel {
    Q_OBJECT
public:
    explicit TZKLayout(TComponent* AOwner);
    void SetAlignment(TZKControlAlignment AAlign);
};
