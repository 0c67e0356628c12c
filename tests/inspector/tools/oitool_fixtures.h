#pragma once
// Test-only classes for the object tool: a form with a handler, a component with a reference to
// another component (for reference cycles), components whose properties or events cannot be read.

#include "platform/ui/forms.h"

class TfrmOITest : public TForm {
    Q_OBJECT
public:
    using TForm::TForm;
    Q_INVOKABLE void btnGoClick(TObject*) {}
};

class TOILink : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TComponent* Link READ Link WRITE SetLink)
public:
    using TComponent::TComponent;
    TComponent* Link() const { return FLink.data(); }
    void SetLink(TComponent* A) { FLink = A; }

private:
    QPointer<TComponent> FLink;
};

// A component whose reference property raises when read: its type tree cannot be loaded.
class TOIBrokenRef : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TComponent* Broken READ Broken)
public:
    using TComponent::TComponent;
    TComponent* Broken() const { throw Exception(QStringLiteral("reference unreadable")); }
};

DECLARE_PROCEDURE_TYPE(TOIIdleProc)

// Events of every kind the "Events" page tells apart: bound, unbound, unreadable, procedure.
class TOIEvented : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TNotifyEvent OnBound READ OnBound WRITE SetOnBound)
    Q_PROPERTY(TNotifyEvent OnBroken READ OnBroken WRITE SetOnBroken)
    Q_PROPERTY(TOIIdleProc OnIdle READ OnIdle WRITE SetOnIdle)
    Q_PROPERTY(TNotifyEvent OnUnbound READ OnUnbound WRITE SetOnUnbound)
public:
    using TComponent::TComponent;
    TNotifyEvent OnBound() const { return FOnBound; }
    void SetOnBound(const TNotifyEvent& A) { FOnBound = A; }
    TNotifyEvent OnBroken() const { throw Exception(QStringLiteral("handler unreadable")); }
    void SetOnBroken(const TNotifyEvent&) {}
    TOIIdleProc OnIdle() const { return FOnIdle; }
    void SetOnIdle(const TOIIdleProc& A) { FOnIdle = A; }
    TNotifyEvent OnUnbound() const { return FOnUnbound; }
    void SetOnUnbound(const TNotifyEvent& A) { FOnUnbound = A; }

private:
    TNotifyEvent FOnBound;
    TOIIdleProc FOnIdle;
    TNotifyEvent FOnUnbound;
};
