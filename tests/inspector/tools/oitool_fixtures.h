#pragma once
// Test-only classes for the object tool: a form with a handler, a component with a reference to
// another component (for reference cycles).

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
