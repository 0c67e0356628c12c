/*
 * Declares the small types that the object model tests create, read through their Q_PROPERTY
 * declarations, and register by class name. Sub-objects are nested and freed by their holder: a
 * font inside text settings, which sit inside a control. A collection item type fills the
 * control's Columns. Components carry enums, flags, a procedure property and a bound event. Field
 * initializers set the values a fresh instance reports, for example all four sides set and a
 * column width of 100.
 */
#pragma once
// Small classes that exercise the object model: a font sub-object, a control-like component
// with an enumeration, a set, a float, a reference and an event, and a form-like root.

#include "platform/rtl/classes.h"
#include "platform/rtl/typinfo.h"

// A plain value sub-object with two writable properties. A new one reports its built-in family and
// a size of 12.
class TTestFont : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(QString Family READ Family WRITE SetFamily)
    Q_PROPERTY(double Size READ Size WRITE SetSize)
public:
    QString Family() const { return FFamily; }
    void SetFamily(const QString& A) { FFamily = A; }
    double Size() const { return FSize; }
    void SetSize(double A) { FSize = A; }

private:
    QString FFamily = QStringLiteral("Segoe UI");
    double FSize = 12;
};

// A record with a date-time and a plain float.
class TTestStamp : public TPersistent {
    Q_OBJECT
    Q_CLASSINFO("DateTimeProperties", "When")
    Q_PROPERTY(double When MEMBER FWhen)
    Q_PROPERTY(double Amount MEMBER FAmount)
public:
    // When is marked as a date-time through the DateTimeProperties class info, while Amount stays
    // a plain double. Both are MEMBER properties starting at 0.
    double FWhen = 0;
    double FAmount = 0;
};

// Owns one TTestFont, created with the object and freed in its destructor. Font is read-only, so
// only the font's own properties can change.
class TTestTextSettings : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TTestFont* Font READ Font)
public:
    TTestFont* Font() const { return FFont; }
    ~TTestTextSettings() override { FFont->Free(); }

private:
    TTestFont* FFont = new TTestFont;
};

// The item class of TTestControl's Columns collection, which is made from this class's
// staticMetaObject.
class TTestColumn : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
public:
    QString Text() const { return FText; }
    void SetText(const QString& A) { FText = A; }
    int Width() const { return FWidth; }
    void SetWidth(int A) { FWidth = A; }

private:
    QString FText;
    int FWidth = 100;
};

class TTestControl : public TComponent {
    Q_OBJECT
public:
    // Q_ENUM registers the enumeration, so Align is read and written by its value names.
    enum class TTestAlign { None, Top, Bottom, Left, Right, Client, Center };
    Q_ENUM(TTestAlign)
    enum TTestSide { sTop = 1, sLeft = 2, sBottom = 4, sRight = 8 };
    // The sides are distinct bits, so they combine: the default of all four is 1 | 2 | 4 | 8 = 15.
    Q_DECLARE_FLAGS(TTestSides, TTestSide)
    Q_FLAG(TTestSides)

private:
    // TextSettings, Lines and Columns have no WRITE. Their objects are fixed for the control's
    // life and can only be changed in place.
    Q_PROPERTY(TTestAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(TTestSides Sides READ Sides WRITE SetSides)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(float TagFloat READ TagFloat WRITE SetTagFloat)
    Q_PROPERTY(TTestTextSettings* TextSettings READ TextSettings)
    Q_PROPERTY(TStrings* Lines READ Lines)
    Q_PROPERTY(TCollection* Columns READ Columns)
    Q_PROPERTY(TComponent* Buddy READ Buddy WRITE SetBuddy)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)

public:
    explicit TTestControl(TComponent* AOwner) : TComponent(AOwner) {}
    // The three sub-objects are made by member initializers and are not owned as components, so
    // the destructor frees each one itself.
    ~TTestControl() override
    {
        FTextSettings->Free();
        FLines->Free();
        FColumns->Free();
    }

    // The parent is held in a QPointer, so a parent that has been destroyed reads as no parent and
    // never as a stale pointer.
    bool HasParent() const override { return !FParent.isNull(); }
    TComponent* GetParentComponent() const override { return FParent.data(); }
    void SetParentComponent(TComponent* AParent) { FParent = AParent; }

    TTestAlign Align() const { return FAlign; }
    void SetAlign(TTestAlign A) { FAlign = A; }
    TTestSides Sides() const { return FSides; }
    void SetSides(TTestSides A) { FSides = A; }
    QString Text() const { return FText; }
    void SetText(const QString& A) { FText = A; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool A) { FVisible = A; }
    float TagFloat() const { return FTagFloat; }
    void SetTagFloat(float A) { FTagFloat = A; }
    TTestTextSettings* TextSettings() const { return FTextSettings; }
    TStrings* Lines() const { return FLines; }
    TCollection* Columns() const { return FColumns; }
    TComponent* Buddy() const { return FBuddy.data(); }
    void SetBuddy(TComponent* A) { FBuddy = A; }
    TNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& A) { FOnClick = A; }
    // Passes the control itself as the sender, which TTestForm::ButtonClick records.
    void Click() { CallNotify(FOnClick, this); }

private:
    // The parent is kept apart from the owner given to TComponent, which is what lets the tests
    // show that a visual parent owns nothing.
    QPointer<TComponent> FParent;
    TTestAlign FAlign = TTestAlign::None;
    TTestSides FSides = TTestSides(sTop | sLeft | sBottom | sRight);
    QString FText;
    bool FVisible = true;
    float FTagFloat = 0;
    TTestTextSettings* FTextSettings = new TTestTextSettings;
    TStrings* FLines = new TStrings;
    TCollection* FColumns = new TCollection(&TTestColumn::staticMetaObject);
    // A reference to another component, also a QPointer, so it becomes null when that component is
    // destroyed.
    QPointer<TComponent> FBuddy;
    TNotifyEvent FOnClick;
};

// Declares the procedure type used by OnIdle; rtl_fixtures.cpp registers it.
DECLARE_PROCEDURE_TYPE(TTestIdleProc)

// A component with a plain procedure property (kind procedure).
class TTestIdler : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TTestIdleProc OnIdle READ OnIdle WRITE SetOnIdle)
public:
    explicit TTestIdler(TComponent* AOwner) : TComponent(AOwner) {}
    QString Text() const { return FText; }
    void SetText(const QString& A) { FText = A; }
    TTestIdleProc OnIdle() const { return FOnIdle; }
    void SetOnIdle(const TTestIdleProc& A) { FOnIdle = A; }

private:
    QString FText;
    TTestIdleProc FOnIdle;
};

// Registered without opting in to instance defaults: streaming must never construct one.
class TTestStarter : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    // Each construction increments Constructed, so a test can confirm that streaming never made an
    // instance.
    explicit TTestStarter(TComponent* AOwner) : TComponent(AOwner), FText(QStringLiteral("started"))
    {
        ++Constructed;
    }
    QString Text() const { return FText; }
    void SetText(const QString& A) { FText = A; }
    // Shared by all instances and never reset in this file, so a check must compare it with a
    // value read earlier.
    static inline int Constructed = 0;

private:
    QString FText;
};

class TTestForm : public TComponent {
    Q_OBJECT
public:
    explicit TTestForm(TComponent* AOwner) : TComponent(AOwner) {}
    // Q_INVOKABLE lets MakeMethod find this handler by name. Each call counts itself and keeps its
    // sender.
    Q_INVOKABLE void ButtonClick(TObject* Sender)
    {
        Clicks++;
        LastSender = Sender;
    }
    int Clicks = 0;
    TObject* LastSender = nullptr;
};
