#pragma once
// Visual parent and children (TFmxObject), controls over one QWidget each (TControl) and the
// one alignment layout used by every container.

#include "platform/ui/types.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class TControl;

// Hands an exception raised by an event handler that runs from the event loop to the
// application's default error display.
void HandleUIException(const std::exception& E);
// Runs a handler from the event loop: errors go to the application's error display.
template <class F> void RunHandler(F&& AFunc)
{
    try {
        AFunc();
    } catch (const std::exception& e) {
        HandleUIException(e);
    }
}

// A component with a visual parent and children. The parent frees its children; ownership
// (TComponent's Owner) is separate.
class TFmxObject : public TComponent {
    Q_OBJECT
public:
    explicit TFmxObject(TComponent* AOwner);
    ~TFmxObject() override;

    TFmxObject* Parent() const { return FParent.data(); }
    void SetParent(TFmxObject* AParent);
    int ChildrenCount() const { return FChildren.size(); }
    TFmxObject* Children(int AIndex) const { return FChildren.at(AIndex); }
    const QList<TFmxObject*>& ChildList() const { return FChildren; }
    // Controls among the children, in the order they were added.
    QList<TControl*> Controls() const;
    // Frees every child.
    void DeleteChildren();

    bool HasParent() const override { return !FParent.isNull(); }
    TComponent* GetParentComponent() const override { return FParent.data(); }

    // The widget that holds the children's widgets, if any.
    virtual QWidget* ContentWidget() const { return nullptr; }
    // Padding of the container, if it has one.
    virtual TBounds* PaddingBounds() const { return nullptr; }
    // Places the children again (by Align). Safe to call at any time.
    void Realign();
    // The form, frame-independent: the top container of the parent chain.
    TFmxObject* Root() const;

    void BeforeDestruction() override;

protected:
    // A child joined or left: place its widget.
    virtual void DoAddObject(TFmxObject* AChild);
    virtual void DoRemoveObject(TFmxObject* AChild);
    virtual void DoRealign();
    // Area of the content widget inside the padding, in content-widget coordinates.
    QRectF ClientArea() const;
    bool Realigning() const { return FRealigning; }

private:
    QPointer<TFmxObject> FParent;
    QList<TFmxObject*> FChildren;
    bool FRealigning = false;
    bool FRealignAgain = false;
};

// Places controls inside an area by their Align: top and bottom strips, then left and right,
// then client and centred controls; margins respected. Order of the list is the order added.
void AlignControls(const QList<TControl*>& AControls, const QRectF& AArea);

// A visual control over one QWidget (held behind a QPointer: nothing breaks when the widget
// is destroyed behind the control's back).
class TControl : public TFmxObject {
    Q_OBJECT
    Q_PROPERTY(Fmx::TAlignLayout Align READ Align WRITE SetAlign)
    Q_PROPERTY(TPosition* Position READ Position)
    Q_PROPERTY(float Width READ Width WRITE SetWidth)
    Q_PROPERTY(float Height READ Height WRITE SetHeight)
    Q_PROPERTY(TControlSize* Size READ Size)
    Q_PROPERTY(TBounds* Margins READ Margins)
    Q_PROPERTY(TBounds* Padding READ Padding)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool HitTest READ HitTest WRITE SetHitTest)
    Q_PROPERTY(bool CanFocus READ CanFocus WRITE SetCanFocus)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(QString TagString READ TagString WRITE SetTagString)
    Q_PROPERTY(float TagFloat READ TagFloat WRITE SetTagFloat)
    Q_PROPERTY(TObject* TagObject READ TagObject WRITE SetTagObject)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)
    Q_PROPERTY(TNotifyEvent OnDblClick READ OnDblClick WRITE SetOnDblClick)
    Q_PROPERTY(TNotifyEvent OnResize READ OnResize WRITE SetOnResize)
    Q_PROPERTY(TNotifyEvent OnEnter READ OnEnter WRITE SetOnEnter)
    Q_PROPERTY(TNotifyEvent OnExit READ OnExit WRITE SetOnExit)
public:
    // Takes the widget (a plain QWidget when none is given).
    explicit TControl(TComponent* AOwner, QWidget* AWidget = nullptr);
    ~TControl() override;

    QWidget* Widget() const { return FWidget.data(); }
    QWidget* ContentWidget() const override { return FWidget.data(); }
    TBounds* PaddingBounds() const override { return FPadding; }

    TAlignLayout Align() const { return FAlign; }
    void SetAlign(TAlignLayout A);
    TPosition* Position() const { return FPosition; }
    float Width() const { return FWidth; }
    void SetWidth(float A) { SetBounds(FPosition->X(), FPosition->Y(), A, FHeight); }
    float Height() const { return FHeight; }
    void SetHeight(float A) { SetBounds(FPosition->X(), FPosition->Y(), FWidth, A); }
    TControlSize* Size() const { return FSize; }
    void SetSize(float AWidth, float AHeight) { SetBounds(FPosition->X(), FPosition->Y(), AWidth, AHeight); }
    void SetPosition(float AX, float AY) { SetBounds(AX, AY, FWidth, FHeight); }
    // Sets position and size together; the parent realigns when this control is aligned.
    void SetBounds(float AX, float AY, float AWidth, float AHeight);
    QRectF BoundsRect() const { return QRectF(FPosition->X(), FPosition->Y(), FWidth, FHeight); }
    // Used by the alignment layout: moves and sizes without asking the parent to realign.
    void PlaceBounds(const QRectF& ARect);
    TBounds* Margins() const { return FMargins; }
    TBounds* Padding() const { return FPadding; }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool A);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool A);
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool A) { FHitTest = A; }
    bool CanFocus() const { return FCanFocus; }
    void SetCanFocus(bool A);
    QString Hint() const { return FHint; }
    void SetHint(const QString& A);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool A);
    bool IsFocused() const;
    void SetFocus();

    QString TagString() const { return FTagString; }
    void SetTagString(const QString& A) { FTagString = A; }
    float TagFloat() const { return FTagFloat; }
    void SetTagFloat(float A) { FTagFloat = A; }
    // A reference the control does not own; reads nil once the object is gone.
    TObject* TagObject() const { return FTagObject.data(); }
    void SetTagObject(TObject* A) { FTagObject = A; }

    TNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& A) { FOnClick = A; }
    TNotifyEvent OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(const TNotifyEvent& A) { FOnDblClick = A; }
    TNotifyEvent OnResize() const { return FOnResize; }
    void SetOnResize(const TNotifyEvent& A) { FOnResize = A; }
    TNotifyEvent OnEnter() const { return FOnEnter; }
    void SetOnEnter(const TNotifyEvent& A) { FOnEnter = A; }
    TNotifyEvent OnExit() const { return FOnExit; }
    void SetOnExit(const TNotifyEvent& A) { FOnExit = A; }

    // Runs the click event (as a user's click does), then OnClickProc. Handler errors reach the
    // caller.
    virtual void Click();
    // A click handler of the program's own (views bind lambdas); runs after OnClick.
    std::function<void()> OnClickProc;
    // The widget was resized by Qt (a page of a tab widget, a window): take its size.
    virtual void WidgetResized();

    // The control whose widget is AWidget or holds it, if it is a live control.
    static TControl* ControlOfWidget(QWidget* AWidget);

    void BeforeDestruction() override;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // True when the widget reports clicks itself (buttons, check boxes).
    virtual bool ClicksFromWidget() const { return false; }
    // Applies the component name to the widget's accessible name and description.
    virtual void UpdateAccessibleName();
    // Controls that show a text of their own are named by it, not by the component name.
    virtual bool NamedByText() const { return false; }
    // Watches a widget for resizes (and for clicks on the control's own widget).
    void Watch(QWidget* AWidget);
    // The QWidget itself, typed.
    template <class W> W* W_() const { return qobject_cast<W*>(FWidget.data()); }
    void ApplyGeometry();

private:
    void Notify(const TNotifyEvent& AEvent);

    QPointer<QWidget> FWidget;
    TAlignLayout FAlign = TAlignLayout::None;
    TPosition* FPosition;
    TControlSize* FSize;
    TBounds* FMargins;
    TBounds* FPadding;
    float FWidth = 100;
    float FHeight = 100;
    bool FVisible = true;
    bool FEnabled = true;
    bool FHitTest = true;
    bool FCanFocus = false;
    bool FShowHint = false;
    bool FPlacing = false;
    QString FHint;
    QString FTagString;
    float FTagFloat = 0;
    QPointer<TObject> FTagObject;
    TNotifyEvent FOnClick, FOnDblClick, FOnResize, FOnEnter, FOnExit;
};
