#pragma once
// Test-only class for the application tools: a component that claims a parent and raises when
// asked for it.

#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"

class TAppFaultyComp : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override { throw Exception(QStringLiteral("parent lookup failed")); }
};
