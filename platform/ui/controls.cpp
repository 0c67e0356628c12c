/*
 * Keeps a tree of TFmxObject parents and children and mirrors it onto Qt widget parenting. Each
 * TControl wraps one QWidget and keeps its float position and size in step with the widget's
 * geometry in both directions. Changes that move, size, show or align a control ask the parent to
 * Realign, which lays out the parent's visible child controls with AlignControls inside its
 * ClientArea. The event filter turns the widget's resize, mouse and focus events into layout
 * passes and notify events.
 */
#include "platform/ui/controls.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVariant>

REGISTER_CLASS(TFmxObject, "platform.ui.types");
REGISTER_CLASS(TControl, "platform.ui.controls");

namespace {
// Dynamic property on each control's widget that holds the control's HashCode, so ControlOfWidget
// can find the control from any widget inside it.
const char* const kControlHashProperty = "_kestrinControlHash";
}

// ---------------------------------------------------------------- TFmxObject

TFmxObject::TFmxObject(TComponent* AOwner) : TComponent(AOwner) {}

// Children go first while this object is still whole, then it leaves its parent.
TFmxObject::~TFmxObject()
{
    DeleteChildren();
    SetParent(nullptr);
}

void TFmxObject::BeforeDestruction()
{
    TComponent::BeforeDestruction();
}

// Walking up from the new parent catches cycles: making an object the child of its own grandchild
// reaches this object and throws. FParent is cleared before DoRemoveObject runs, and an old parent
// that is being destroyed is not realigned.
void TFmxObject::SetParent(TFmxObject* AParent)
{
    if (FParent.data() == AParent)
        return;
    for (TFmxObject* p = AParent; p; p = p->Parent())
        if (p == this)
            throw EInvalidOperation(QStringLiteral("A control cannot be its own parent"));
    if (TFmxObject* old = FParent.data()) {
        old->FChildren.removeOne(this);
        FParent = nullptr;
        old->DoRemoveObject(this);
        if (!old->IsDestroying())
            old->Realign();
    }
    if (AParent) {
        FParent = AParent;
        AParent->FChildren.append(this);
        AParent->DoAddObject(this);
        AParent->Realign();
    }
}

// Keeps child order, which is the order AlignControls places strips of the same kind in.
QList<TControl*> TFmxObject::Controls() const
{
    QList<TControl*> list;
    for (TFmxObject* c : FChildren)
        if (auto* control = qobject_cast<TControl*>(c))
            list.append(control);
    return list;
}

// Frees from the last child back. The removeOne after Free ends the loop even if a child stays in
// the list.
void TFmxObject::DeleteChildren()
{
    while (!FChildren.isEmpty()) {
        TFmxObject* c = FChildren.last();
        c->Free();  // its destructor removes it from FChildren
        FChildren.removeOne(c);
    }
}

TFmxObject* TFmxObject::Root() const
{
    const TFmxObject* o = this;
    while (o->Parent())
        o = o->Parent();
    return const_cast<TFmxObject*>(o);
}

// Moves the child's widget into this object's content widget. Qt hides a widget when it is
// reparented, so visibility is restored from the control's Visible flag, but only when there is a
// content widget; a parentless widget would otherwise show as a window.
void TFmxObject::DoAddObject(TFmxObject* AChild)
{
    auto* control = qobject_cast<TControl*>(AChild);
    QWidget* content = ContentWidget();
    if (!control || !control->Widget())
        return;
    control->Widget()->setParent(content);
    if (content)
        control->Widget()->setVisible(control->Visible());
}

// A child that is being destroyed keeps its widget as it is, because its own destructor deletes
// it.
void TFmxObject::DoRemoveObject(TFmxObject* AChild)
{
    auto* control = qobject_cast<TControl*>(AChild);
    if (control && control->Widget() && !control->IsDestroying()) {
        control->Widget()->hide();
        control->Widget()->setParent(nullptr);
    }
}

// A call made during a pass only sets FRealignAgain, so the running loop does another pass. There
// are at most four passes in all: rounds reaches 4 after the fourth.
void TFmxObject::Realign()
{
    if (IsDestroying())
        return;
    if (FRealigning) {
        FRealignAgain = true;
        return;
    }
    FRealigning = true;
    int rounds = 0;
    do {
        FRealignAgain = false;
        DoRealign();
    } while (FRealignAgain && ++rounds < 4);
    FRealigning = false;
}

void TFmxObject::DoRealign()
{
    if (!ContentWidget())
        return;
    AlignControls(Controls(), ClientArea());
}

// The content widget's size less padding, with negative sizes clamped to zero. For example, 100x50
// with padding 10 on every side gives (10, 10, 80x30).
QRectF TFmxObject::ClientArea() const
{
    QWidget* content = ContentWidget();
    if (!content)
        return {};
    QRectF r(QPointF(0, 0), QSizeF(content->size()));
    if (TBounds* p = PaddingBounds())
        r.adjust(p->Left(), p->Top(), -p->Right(), -p->Bottom());
    if (r.width() < 0)
        r.setWidth(0);
    if (r.height() < 0)
        r.setHeight(0);
    return r;
}

// ---------------------------------------------------------------- alignment layout

namespace {

// Moves each edge inward by its margin, clamped so a large margin yields an empty rectangle rather
// than a negative one.
QRectF Shrunk(const QRectF& ARect, const TBounds* AMargins)
{
    QRectF r = ARect.adjusted(AMargins->Left(), AMargins->Top(), -AMargins->Right(), -AMargins->Bottom());
    if (r.width() < 0)
        r.setWidth(0);
    if (r.height() < 0)
        r.setHeight(0);
    return r;
}

bool IsIn(TAlignLayout A, std::initializer_list<TAlignLayout> AList)
{
    for (TAlignLayout x : AList)
        if (x == A)
            return true;
    return false;
}

}  // namespace

// Strips are cut from the room r in four passes: MostTop and MostBottom, then MostLeft and
// MostRight, then Top and Bottom, then Left and Right. So a MostLeft control spans the height left
// after the MostTop strips. For example, with an area of 0,0,200x100, a Top control 20 high with
// no margins gets 0,0,200x20, and r then starts at y 20.
void AlignControls(const QList<TControl*>& AControls, const QRectF& AArea)
{
    using A = TAlignLayout;
    QRectF r = AArea;
    auto placeStrips = [&](std::initializer_list<A> AAligns) {
        for (TControl* c : AControls) {
            if (!c->Visible() || !IsIn(c->Align(), AAligns))
                continue;
            const TBounds* m = c->Margins();
            const float w = c->Width(), h = c->Height();
            // A strip keeps its own size even when the room is smaller (it then overflows), so
            // that a container that is small for a moment does not shrink its children for good.
            const qreal outerW = w + m->Left() + m->Right();
            const qreal outerH = h + m->Top() + m->Bottom();
            switch (c->Align()) {
            case A::Top:
            case A::MostTop:
                c->PlaceBounds(Shrunk(QRectF(r.left(), r.top(), r.width(), outerH), m));
                // The room shrinks by the outer size, margins included, so the next strip starts
                // past this one's bottom margin.
                r.setTop(r.top() + outerH);
                break;
            case A::Bottom:
            case A::MostBottom:
                c->PlaceBounds(Shrunk(QRectF(r.left(), r.bottom() - outerH, r.width(), outerH), m));
                r.setBottom(r.bottom() - outerH);
                break;
            case A::Left:
            case A::MostLeft:
                c->PlaceBounds(Shrunk(QRectF(r.left(), r.top(), outerW, r.height()), m));
                r.setLeft(r.left() + outerW);
                break;
            case A::Right:
            case A::MostRight:
                c->PlaceBounds(Shrunk(QRectF(r.right() - outerW, r.top(), outerW, r.height()), m));
                r.setRight(r.right() - outerW);
                break;
            default:
                break;
            }
        }
    };
    placeStrips({A::MostTop, A::MostBottom});
    placeStrips({A::MostLeft, A::MostRight});
    placeStrips({A::Top, A::Bottom});
    placeStrips({A::Left, A::Right});

    // The remaining aligns use what is left of r after all strips. Contents alone takes the whole
    // AArea and ignores the strips.
    for (TControl* c : AControls) {
        if (!c->Visible())
            continue;
        const QRectF inner = Shrunk(c->Align() == A::Contents ? AArea : r, c->Margins());
        const qreal w = c->Width(), h = c->Height();
        switch (c->Align()) {
        case A::Client:
        case A::Contents:
            c->PlaceBounds(inner);
            break;
        case A::Center:
            // Keeps the control's own size. A control larger than the room gets a negative offset
            // and overflows equally on both sides.
            c->PlaceBounds(QRectF(inner.left() + (inner.width() - w) / 2, inner.top() + (inner.height() - h) / 2, w, h));
            break;
        case A::VertCenter:
            c->PlaceBounds(QRectF(inner.left(), inner.top() + (inner.height() - h) / 2, inner.width(), h));
            break;
        case A::HorzCenter:
            c->PlaceBounds(QRectF(inner.left() + (inner.width() - w) / 2, inner.top(), w, inner.height()));
            break;
        case A::Horizontal:
            // Horizontal keeps the control's own Y and height and only stretches across; Vertical
            // does the reverse.
            c->PlaceBounds(QRectF(inner.left(), c->Position()->Y(), inner.width(), h));
            break;
        case A::Vertical:
            c->PlaceBounds(QRectF(c->Position()->X(), inner.top(), w, inner.height()));
            break;
        case A::Fit:
        case A::FitLeft:
        case A::FitRight: {
            // A control with no width or height keeps its place, since scaling would divide by
            // zero.
            if (w <= 0 || h <= 0)
                break;
            // The smaller ratio keeps the aspect. For example, 100x50 in a 200x200 room scales by
            // 2 to 200x100, placed at y + 50.
            const qreal scale = qMin(inner.width() / w, inner.height() / h);
            const qreal fw = w * scale, fh = h * scale;
            qreal x = inner.left() + (inner.width() - fw) / 2;
            if (c->Align() == A::FitLeft)
                x = inner.left();
            else if (c->Align() == A::FitRight)
                x = inner.right() - fw;
            c->PlaceBounds(QRectF(x, inner.top() + (inner.height() - fh) / 2, fw, fh));
            break;
        }
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner, QWidget* AWidget)
    : TFmxObject(AOwner),
      FWidget(AWidget ? AWidget : new QWidget),
      FPosition(new TPosition(this)),
      FSize(new TControlSize(this)),
      FMargins(new TBounds(this)),
      FPadding(new TBounds(this))
{
    // ControlOfWidget looks this up later to map the widget back to the control.
    FWidget->setProperty(kControlHashProperty, HashCode());
    // Closing the widget must not delete it, because the control owns it and deletes it in its
    // destructor.
    FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    FWidget->resize(qRound(FWidth), qRound(FHeight));
    FSize->SetQuiet(FWidth, FHeight);
    FWidget->installEventFilter(this);
    // Position edits made from outside reach the widget here. A non-aligned control moving does
    // not disturb its parent's layout.
    FPosition->OnChange = [this] {
        // The position holds the new value already.
        ApplyGeometry();
        if (FAlign != TAlignLayout::None)
            if (TFmxObject* p = Parent())
                p->Realign();
    };
    // Size edits go through SetBounds, which sets the size quietly, so this handler is not entered
    // again.
    FSize->OnChange = [this] { SetBounds(FPosition->X(), FPosition->Y(), FSize->Width(), FSize->Height()); };
    FMargins->OnChange = [this] {
        if (TFmxObject* p = Parent())
            p->Realign();
    };
    FPadding->OnChange = [this] { Realign(); };
    connect(this, &QObject::objectNameChanged, this, [this] { UpdateAccessibleName(); });
}

// Order matters: the filter goes first so widget events stop arriving, then the children, then the
// parent is left before the widget is deleted.
TControl::~TControl()
{
    BeforeDestruction();
    DeleteChildren();
    if (TFmxObject* p = Parent()) {
        // Leave the parent before the widget goes, so the parent does not touch it.
        SetParent(nullptr);
        Q_UNUSED(p);
    }
    delete FWidget.data();
    FPosition->Free();
    FSize->Free();
    FMargins->Free();
    FPadding->Free();
}

// Detaches from the widget early so events and signals sent while destruction runs do not reach a
// half-destroyed control.
void TControl::BeforeDestruction()
{
    TFmxObject::BeforeDestruction();
    if (FWidget) {
        FWidget->removeEventFilter(this);
        QObject::disconnect(FWidget.data(), nullptr, this, nullptr);
    }
}

// The nearest widget up the chain that carries the hash property decides; widgets inside a
// control's widget map to that control.
TControl* TControl::ControlOfWidget(QWidget* AWidget)
{
    for (QWidget* w = AWidget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kControlHashProperty);
        if (v.isValid())
            return qobject_cast<TControl*>(ObjectByHash(v.toInt()));
    }
    return nullptr;
}

// A watched widget's resizes make this control realign (see eventFilter); watching its own widget
// is skipped.
void TControl::Watch(QWidget* AWidget)
{
    if (AWidget && AWidget != FWidget.data())
        AWidget->installEventFilter(this);
}

void TControl::SetAlign(TAlignLayout A)
{
    if (FAlign == A)
        return;
    FAlign = A;
    if (TFmxObject* p = Parent())
        p->Realign();
}

// Negative sizes become 0. Values are set quietly so the OnChange handlers do not call back here.
// The control realigns its own children and fires OnResize only when the size changed, not on a
// pure move.
void TControl::SetBounds(float AX, float AY, float AWidth, float AHeight)
{
    AWidth = qMax(0.f, AWidth);
    AHeight = qMax(0.f, AHeight);
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    const bool moved = AX != FPosition->X() || AY != FPosition->Y();
    if (!sized && !moved)
        return;
    FPosition->SetQuiet(AX, AY);
    FWidth = AWidth;
    FHeight = AHeight;
    FSize->SetQuiet(AWidth, AHeight);
    ApplyGeometry();
    if (FAlign != TAlignLayout::None) {
        if (TFmxObject* p = Parent())
            p->Realign();
    }
    if (sized) {
        Realign();
        Notify(FOnResize);
    }
}

// Used by layout: the parent is not realigned again from here, which would start another pass. The
// geometry is always applied even when unchanged.
void TControl::PlaceBounds(const QRectF& ARect)
{
    const bool sized = float(ARect.width()) != FWidth || float(ARect.height()) != FHeight;
    FPosition->SetQuiet(float(ARect.x()), float(ARect.y()));
    FWidth = float(ARect.width());
    FHeight = float(ARect.height());
    FSize->SetQuiet(FWidth, FHeight);
    ApplyGeometry();
    if (sized) {
        Realign();
        Notify(FOnResize);
    }
}

// FPlacing marks the Resize event that setGeometry sends as our own, so eventFilter does not read
// it back. A top-level window is never placed.
void TControl::ApplyGeometry()
{
    if (!FWidget)
        return;
    FPlacing = true;
    if (!FWidget->isWindow())
        FWidget->setGeometry(qRound(FPosition->X()), qRound(FPosition->Y()), qRound(FWidth), qRound(FHeight));
    FPlacing = false;
}

// Takes geometry that changed outside this control, such as a user resizing a window, as the
// control's new bounds.
void TControl::WidgetResized()
{
    if (!FWidget)
        return;
    const QRect g = FWidget->geometry();
    if (g == QRect(qRound(FPosition->X()), qRound(FPosition->Y()), qRound(FWidth), qRound(FHeight)))
        return;  // a late event of our own placing
    FPosition->SetQuiet(g.x(), g.y());
    FWidth = g.width();
    FHeight = g.height();
    FSize->SetQuiet(FWidth, FHeight);
    Realign();
}

void TControl::SetVisible(bool A)
{
    if (FVisible == A)
        return;
    FVisible = A;
    // A widget with no parent widget stays hidden, since showing it would open a window;
    // DoAddObject applies the flag once it is parented.
    if (FWidget && FWidget->parentWidget())
        FWidget->setVisible(A);
    if (TFmxObject* p = Parent())
        p->Realign();
}

void TControl::SetEnabled(bool A)
{
    FEnabled = A;
    if (FWidget)
        FWidget->setEnabled(A);
}

void TControl::SetCanFocus(bool A)
{
    FCanFocus = A;
    if (FWidget)
        FWidget->setFocusPolicy(A ? Qt::StrongFocus : Qt::NoFocus);
}

// The tooltip carries the hint only while ShowHint is on; SetShowHint re-applies it through here.
void TControl::SetHint(const QString& A)
{
    FHint = A;
    if (FWidget)
        FWidget->setToolTip(FShowHint ? A : QString());
}

void TControl::SetShowHint(bool A)
{
    FShowHint = A;
    SetHint(FHint);
}

bool TControl::IsFocused() const
{
    return FWidget && FWidget->hasFocus();
}

void TControl::SetFocus()
{
    if (FWidget)
        FWidget->setFocus(Qt::OtherFocusReason);
}

// OnClick runs first; OnClickProc is skipped if that handler started destroying the control.
void TControl::Click()
{
    CallNotify(FOnClick, this);
    if (OnClickProc && !IsDestroying()) {
        const std::function<void()> proc = OnClickProc;  // the handler may replace itself
        proc();
    }
}

void TControl::Notify(const TNotifyEvent& AEvent)
{
    if (AEvent.Assigned() && !IsDestroying())
        RunHandler([&] { CallNotify(AEvent, this); });
}

// The accessible name follows Name only when NamedByText is false.
void TControl::UpdateAccessibleName()
{
    if (!FWidget)
        return;
    FWidget->setObjectName(Name());
    FWidget->setAccessibleDescription(Name());
    if (!NamedByText())
        FWidget->setAccessibleName(Name());
}

// Always returns false, so the widget still handles every event itself. A click counts only for a
// left-button release inside the widget's own rectangle, with hit testing on, the widget enabled
// and ClicksFromWidget false.
bool TControl::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (IsDestroying())
        return false;
    const bool own = AWatched == FWidget.data();
    switch (AEvent->type()) {
    case QEvent::Resize:
        if (own && !FPlacing)
            WidgetResized();
        else if (!own)
            Realign();
        break;
    case QEvent::MouseButtonRelease:
        if (own && FHitTest && !ClicksFromWidget() && FWidget->isEnabled()) {
            auto* me = static_cast<QMouseEvent*>(AEvent);
            if (me->button() == Qt::LeftButton && FWidget->rect().contains(me->position().toPoint()))
                RunHandler([this] { Click(); });
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (own && FHitTest)
            Notify(FOnDblClick);
        break;
    case QEvent::FocusIn:
        if (own)
            Notify(FOnEnter);
        break;
    case QEvent::FocusOut:
        if (own)
            Notify(FOnExit);
        break;
    default:
        break;
    }
    return false;
}
