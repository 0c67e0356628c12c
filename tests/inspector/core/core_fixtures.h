#pragma once
// Test doubles for the inspector window: a view controller that can fail, a window subclass.

#include "inspector/core/kestrin.h"

class TTestController : public TObject {
    Q_OBJECT
public:
    static inline int Live = 0;
    static inline bool FailOnFree = false;
    TTestController() { ++Live; }
    ~TTestController() override { --Live; }
    void BeforeDestruction() override
    {
        if (FailOnFree)
            throw Exception(QStringLiteral("cannot free"));
    }
};

// Not the exact class: the entry point must not take it for the inspector window.
class TDerivedKestrinForm : public TZKVAMOKestrinForm {
    Q_OBJECT
public:
    using TZKVAMOKestrinForm::TZKVAMOKestrinForm;
};
