/*
 * Lets the user point at a widget of the host application and resolve it to a component and its
 * tree node, while a frameless overlay window draws a frame and label over that widget. Start
 * installs an application-wide event filter; eventFilter sends input to MouseEvent or KeyEvent,
 * and mouse moves go through HostWidgetAt and Hover, which turns the widget into a TZKPickTarget
 * with ZKPickTargetOfWidget and asks the overlay to FrameWidget it. A left release resolves the
 * target again, calls Stop and then OnPicked. Stop leaves the filter in a draining state until a
 * zero-delay timer removes it. Highlight uses the same overlay outside picking, and a single-shot
 * timer clears it.
 */
#include "inspector/views/screenpicker.h"

#include "inspector/repository/qtobjects.h"
#include "inspector/repository/repository.h"
#include "inspector/views/navtree.h"
#include "platform/ui/forms.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace {

// The form whose window (or content widget) AWidget is.
TCustomForm* FormOfWidget(const QWidget* AWidget)
{
    // The first form in the screen's list whose window widget or content widget is AWidget wins;
    // null entries are skipped.
    for (TCustomForm* form : Screen()->FormList())
        if (form && (form->Widget() == AWidget || form->ContentWidget() == AWidget))
            return form;
    return nullptr;
}

// The part of AWidget its parents (up to its window) leave visible, in global coordinates.
QRect VisibleRect(const QWidget* AWidget)
{
    // Starts from the widget's whole rectangle and intersects it with each ancestor up to and
    // including the window. Example: a widget at (100,100) sized 200x50 inside a parent at
    // (150,80) sized 100x100 gives (150,100) sized 100x50. A window itself is not clipped.
    QRect area(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size());
    for (const QWidget* p = AWidget->parentWidget(); p && !AWidget->isWindow(); p = p->parentWidget()) {
        area &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
        if (p->isWindow())
            break;
    }
    return area;
}

// Six significant digits in 'g' form, so 12.5 gives "12.5" and 1234567 gives "1.23457e+06".
QString Number(double A)
{
    return QString::number(A, 'g', 6);
}

// "-" when there is no bounds object, otherwise "Left,Top,Right,Bottom".
QString BoundsText(const TBounds* ABounds)
{
    if (!ABounds)
        return QStringLiteral("-");
    return Number(ABounds->Left()) + u',' + Number(ABounds->Top()) + u',' + Number(ABounds->Right()) + u','
           + Number(ABounds->Bottom());
}

// ASign 1 pushes every side outward by the bounds (margins) and -1 pulls it inward (padding), with
// each side rounded. Example: a rect with left edge 10 and a left value of 5 gets left edge 5 with
// sign 1 and 15 with sign -1.
QRect Grown(const QRect& ARect, const TBounds* ABounds, int ASign)
{
    if (!ABounds)
        return ARect;
    return ARect.adjusted(-ASign * qRound(ABounds->Left()), -ASign * qRound(ABounds->Top()),
                          ASign * qRound(ABounds->Right()), ASign * qRound(ABounds->Bottom()));
}

// Colours of the drawn parts: the frame, the label's background, the margin band, the padding band
// and the parent's client area.
const QColor kFrame(0x1e, 0x88, 0xe5);
const QColor kLabel(0x0d, 0x2b, 0x4a);
const QColor kMargins(0xf5, 0x7c, 0x00);
const QColor kPadding(0x2e, 0x9d, 0x4f);
const QColor kParentArea(0x8e, 0x24, 0xaa);

}  // namespace

// ---------------------------------------------------------------- widget to repository

TZKPickTarget ZKPickTargetOfWidget(QWidget* AWidget, const TZKCVNavTree* ATree)
{
    TZKPickTarget target;
    // Walks from AWidget up through its parents; the step yields null once w is a window, so the
    // walk ends there.
    for (QWidget* w = AWidget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // The platform's controls mark their own widget; a form is found by its window; a
        // plain Qt widget by its mirror.
        TControl* control = TControl::ControlOfWidget(w);
        // When w belongs to a control but is not that control's own widget, no component is taken,
        // no mirror is looked up, and the walk moves on to the parent.
        TComponent* component = nullptr;
        if (!control)
            component = FormOfWidget(w);
        else if (control->Widget() == w)
            component = control;
        if (!component && !control)
            component = TZKSQtMirrors::MirrorOf(w);
        if (!component)
            continue;
        const QString key = QString::number(component->HashCode());
        // The first component found becomes the target even when it has no tree node; the walk
        // goes on upward to find one.
        if (!target.Object) {
            target.Object = component;
            target.Widget = w;
            target.Key = key;
        }
        TTMSFNCTreeViewNode* node = nullptr;
        // The nearest widget whose component's hash-code key has a node fills NodeKey and
        // NodeWidget and ends the walk. Without a tree, NodeKey stays empty.
        if (ATree && ATree->NodeByDBKey(key, node)) {
            target.NodeKey = key;
            target.NodeWidget = w;
            break;
        }
    }
    return target;
}

// Null for any object that is not a mirror, control or form.
QWidget* ZKWidgetOfObject(QObject* AObject)
{
    if (auto* mirror = qobject_cast<TZKSQtMirror*>(AObject))
        return mirror->TargetWidget();
    if (auto* control = qobject_cast<TControl*>(AObject))
        return control->Widget();
    if (auto* form = qobject_cast<TCustomForm*>(AObject))
        return form->Widget();
    return nullptr;
}

// ---------------------------------------------------------------- overlay

TZKCVPickOverlay::TZKCVPickOverlay(QWidget* AParent)
    : QWidget(AParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    // A tooltip-style window that is transparent for input and never activates or takes focus, so
    // the host under it keeps receiving the pointer and the keys.
    setObjectName(QStringLiteral("KestrinPickOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Pick frame"));
}

void TZKCVPickOverlay::FrameWidget(QWidget* AWidget, QObject* AObject, bool ALayout)
{
    // The destroyed connections change only when the widget or object changes; destroying either
    // one calls Clear, which hides the frame.
    if (FWidget != AWidget) {
        if (FWidget)
            disconnect(FWidget, nullptr, this, nullptr);
        if (AWidget)
            connect(AWidget, &QObject::destroyed, this, &TZKCVPickOverlay::Clear);
    }
    if (FObject != AObject) {
        if (FObject)
            disconnect(FObject, nullptr, this, nullptr);
        if (AObject)
            connect(AObject, &QObject::destroyed, this, &TZKCVPickOverlay::Clear);
    }
    // The pointer moving inside the same control changes nothing.
    if (FWidget == AWidget && FObject == AObject && FLayout == ALayout && AWidget && isVisible()
        && VisibleRect(AWidget) == FFrame)
        return;
    // Everything else stores the new target; a missing widget or object hides the overlay instead
    // of drawing.
    FWidget = AWidget;
    FObject = AObject;
    FLayout = ALayout;
    if (!FWidget || !FObject) {
        Clear();
        return;
    }
    Rebuild();
}

// Also the slot for destroyed: it drops every connection to the watched pair, so a destroyed pair
// is never used again.
void TZKCVPickOverlay::Clear()
{
    if (FWidget)
        disconnect(FWidget, nullptr, this, nullptr);
    if (FObject)
        disconnect(FObject, nullptr, this, nullptr);
    FWidget = nullptr;
    FObject = nullptr;
    FLines.clear();
    FFrame = QRect();
    hide();
}

// Builds "Name: Class W x H". The name falls back to the object name and then "(unnamed)". The
// size comes from a control's Width and Height, then a form's client size, then the widget's size.
// Example: a control named OK that is 80 wide and 22 high gives "OK: <class> 80 x 22".
QString TZKCVPickOverlay::LabelText(QObject* AObject, QWidget* AWidget)
{
    if (!AObject)
        return {};
    auto* component = qobject_cast<TComponent*>(AObject);
    QString name = component ? component->Name() : AObject->objectName();
    if (name.isEmpty())
        name = QStringLiteral("(unnamed)");
    // A plain Qt widget's mirror shows the widget's own class.
    if (auto* mirror = qobject_cast<TZKSQtMirror*>(AObject); mirror && mirror->Target())
        AObject = mirror->Target();
    QString size;
    if (auto* control = qobject_cast<TControl*>(AObject))
        size = Number(control->Width()) + QStringLiteral(" x ") + Number(control->Height());
    else if (auto* form = qobject_cast<TCustomForm*>(AObject))
        size = QString::number(form->ClientWidth()) + QStringLiteral(" x ") + QString::number(form->ClientHeight());
    else if (AWidget)
        size = QString::number(AWidget->width()) + QStringLiteral(" x ") + QString::number(AWidget->height());
    return name + QStringLiteral(": ") + QString::fromLatin1(AObject->metaObject()->className()) + u' ' + size;
}

// A control gives "Align ...  Margins ...  Padding ..."; a form gives only its padding; anything
// else gives an empty string. Align is read through the meta property as its enum key and stays
// empty when there is no such property.
QString TZKCVPickOverlay::LayoutText(QObject* AObject)
{
    auto* control = qobject_cast<TControl*>(AObject);
    if (!control) {
        auto* form = qobject_cast<TCustomForm*>(AObject);
        return form ? QStringLiteral("Padding ") + BoundsText(form->Padding()) : QString();
    }
    QString align;
    const QMetaObject* meta = control->metaObject();
    if (const int i = meta->indexOfProperty("Align"); i >= 0) {
        const QMetaProperty p = meta->property(i);
        align = QString::fromLatin1(p.enumerator().valueToKey(p.read(control).toInt()));
    }
    return QStringLiteral("Align ") + align + QStringLiteral("  Margins ") + BoundsText(control->Margins())
           + QStringLiteral("  Padding ") + BoundsText(control->Padding());
}

void TZKCVPickOverlay::Rebuild()
{
    QWidget* w = FWidget.data();
    // A widget that its parents hide completely leaves nothing to frame, so the overlay is hidden.
    FFrame = VisibleRect(w);
    if (FFrame.isEmpty()) {
        Clear();
        return;
    }
    FLines = {LabelText(FObject, w)};
    auto* control = qobject_cast<TControl*>(FObject.data());
    // The widget's whole rectangle; it can reach past FFrame where parents clip it.
    const QRect bounds(w->mapToGlobal(QPoint(0, 0)), w->size());
    QRect margins, padding, parentArea;
    // Layout mode adds a margin band outside the bounds, a padding band inside them and the
    // parent's content area shrunk by the parent's padding.
    if (FLayout) {
        FLines << LayoutText(FObject);
        auto* form = qobject_cast<TCustomForm*>(FObject.data());
        if (control) {
            margins = Grown(bounds, control->Margins(), 1);
            padding = Grown(bounds, control->Padding(), -1);
        } else if (form) {
            padding = Grown(bounds, form->Padding(), -1);
        }
        // Only a control's parent is used; a form gets no parent area.
        TFmxObject* parent = control ? control->Parent() : nullptr;
        if (QWidget* content = parent ? parent->ContentWidget() : nullptr) {
            parentArea = Grown(QRect(content->mapToGlobal(QPoint(0, 0)), content->size()), parent->PaddingBounds(), -1);
            FLines << QStringLiteral("Parent client area ") + QString::number(parentArea.width()) + QStringLiteral(" x ")
                          + QString::number(parentArea.height());
        }
    }
    // The label goes above the frame, or below it, or inside it when the screen has no room.
    QFont f = font();
    // The label's font is never smaller than 8 points.
    f.setPointSizeF(qMax(8.0, f.pointSizeF()));
    const QFontMetrics fm(f);
    int labelW = 0;
    for (const QString& line : std::as_const(FLines))
        labelW = qMax(labelW, fm.horizontalAdvance(line));
    // Widest line plus 5 px on each side; line heights plus 3 px above and below, which matches
    // the baseline chosen when drawing.
    const QSize labelSize(labelW + 10, fm.height() * int(FLines.size()) + 6);
    // Without a screen, a rectangle 4000 px beyond the frame on every side stands in for the
    // screen bounds.
    const QRect screenArea = w->screen() ? w->screen()->geometry() : FFrame.adjusted(-4000, -4000, 4000, 4000);
    // Clear of the margins, so that the label does not hide them.
    const QRect anchor = margins.isNull() ? FFrame : (FFrame | margins);
    // Tried first 2 px above the anchor, then 3 px below it, then 2 px inside the frame's top;
    // after that it is shifted sideways onto the screen.
    QRect label(QPoint(anchor.left(), anchor.top() - labelSize.height() - 2), labelSize);
    if (label.top() < screenArea.top())
        label.moveTop(anchor.bottom() + 3);
    if (label.bottom() > screenArea.bottom())
        label.moveTop(FFrame.top() + 2);
    if (label.right() > screenArea.right())
        label.moveRight(screenArea.right());
    if (label.left() < screenArea.left())
        label.moveLeft(screenArea.left());

    // The overlay covers everything it draws, grown by 2 px for the pen width and clipped to the
    // screen.
    QRect all = FFrame.adjusted(-2, -2, 2, 2) | label;
    if (FLayout)
        all |= bounds.adjusted(-2, -2, 2, 2);
    if (!margins.isNull())
        all |= margins.adjusted(-2, -2, 2, 2);
    if (!parentArea.isNull())
        all |= parentArea.adjusted(-2, -2, 2, 2);
    all &= screenArea;

    FPicture = QImage(all.size(), QImage::Format_ARGB32_Premultiplied);
    FPicture.fill(Qt::transparent);
    {
        QPainter p(&FPicture);
        // Translating by the overlay's top-left lets every rectangle be drawn in its global
        // coordinates.
        p.translate(-all.topLeft());
        if (!parentArea.isNull()) {
            p.setPen(QPen(kParentArea, 2, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            // Shrinking by one pixel keeps the outline inside the rectangle.
            p.drawRect(parentArea.adjusted(0, 0, -1, -1));
        }
        // The band between two rectangles, hatched, with the line of ALine dashed.
        auto band = [&p](const QRect& AOuter, const QRect& AInner, const QRect& ALine, const QColor& AColor,
                         Qt::BrushStyle AHatch) {
            // Skipped when a rectangle is missing, the inner one is invalid (padding larger than
            // the widget) or both are equal (all zero). With the path's default odd-even fill,
            // only the area between the two rectangles is hatched.
            if (AOuter.isNull() || AInner.isNull() || !AInner.isValid() || AOuter == AInner)
                return;
            QPainterPath path;
            path.addRect(AOuter);
            path.addRect(AInner);
            p.fillPath(path, QBrush(AColor, AHatch));
            p.setPen(QPen(AColor, 1, Qt::DashLine));
            p.drawRect(ALine.adjusted(0, 0, -1, -1));
        };
        // The margins band lies between the margins and the bounds; the padding band lies between
        // the bounds and the padding.
        band(margins, bounds, margins, kMargins, Qt::BDiagPattern);
        band(bounds, padding, padding, kPadding, Qt::FDiagPattern);
        p.setBrush(Qt::NoBrush);
        // Dashes out the widget's full extent where its parents clip it.
        if (FLayout && bounds != FFrame) {
            // Its whole bounds, where its parents cut it off.
            p.setPen(QPen(kFrame, 1, Qt::DashLine));
            p.drawRect(bounds.adjusted(0, 0, -1, -1));
        }
        p.setPen(QPen(kFrame, 2));
        p.drawRect(FFrame.adjusted(0, 0, -1, -1));
        p.fillRect(label, kLabel);
        p.setPen(Qt::white);
        p.setFont(f);
        // The first baseline sits 3 px below the label's top, matching the padding in its size.
        int y = label.top() + 3 + fm.ascent();
        for (const QString& line : std::as_const(FLines)) {
            p.drawText(label.left() + 5, y, line);
            y += fm.height();
        }
    }
    setAccessibleDescription(FLines.join(u'\n'));
    // A top-level window's geometry is in global coordinates, the same system as all.
    setGeometry(all);
    // Shaped to what it draws: without a compositor the rest would hide the host. (The offscreen
    // platform has neither shapes nor a stacking order.)
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!offscreen)
        setMask(QBitmap::fromImage(FPicture.createAlphaMask()));
    show();
    if (!offscreen)
        raise();
    update();
}

void TZKCVPickOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode copies the image's pixels, transparency included, instead of blending them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FPicture);
}

// ---------------------------------------------------------------- picker

TZKCVScreenPicker::TZKCVScreenPicker(TZKCVNavTree* ATree, QWidget* AInspectorWindow)
    : FTree(ATree), FInspectorWindow(AInspectorWindow)
{
    // Parented to the inspector window and deleted by the destructor.
    FOverlay = new TZKCVPickOverlay(AInspectorWindow);
    FHighlightTimer.setSingleShot(true);
    // A pick that has started in the meantime keeps its frame.
    connect(&FHighlightTimer, &QTimer::timeout, this, [this] {
        if (!FPicking && FOverlay)
            FOverlay->Clear();
    });
}

TZKCVScreenPicker::~TZKCVScreenPicker()
{
    if (FFilterInstalled)
        qApp->removeEventFilter(this);
    delete FOverlay.data();
}

// Does nothing while already picking. While draining, the filter is still installed and is reused,
// and clearing FDraining leaves the pending removal with nothing to do.
void TZKCVScreenPicker::Start()
{
    if (FPicking)
        return;
    FHighlightTimer.stop();
    if (FOverlay)
        FOverlay->Clear();
    FPicking = true;
    FDraining = false;
    FLayout = false;
    FHovered = {};
    if (!FFilterInstalled) {
        qApp->installEventFilter(this);
        FFilterInstalled = true;
    }
    if (OnPickingChanged)
        OnPickingChanged(true);
}

void TZKCVScreenPicker::Cancel()
{
    // Cancelling is the same as stopping, with no pick reported.
    Stop();
}

void TZKCVScreenPicker::Stop()
{
    if (!FPicking)
        return;
    FPicking = false;
    FHovered = {};
    if (FOverlay)
        FOverlay->Clear();
    // The events of the same click (the release, the context menu) are still on their way; the
    // filter goes once they have passed.
    FDraining = true;
    // Runs after the events already queued; a new Start before then keeps the filter in place.
    QTimer::singleShot(0, this, [this] {
        if (FPicking)
            return;
        FDraining = false;
        if (FFilterInstalled) {
            qApp->removeEventFilter(this);
            FFilterInstalled = false;
        }
    });
    if (OnPickingChanged)
        OnPickingChanged(false);
}

// Refuses while picking, for hidden windows or widgets, for the inspector's own windows and for
// components that are not shown on a form. Returns whether a frame was drawn, which the timer then
// clears after AMs milliseconds.
bool TZKCVScreenPicker::Highlight(QObject* AComponent, int AMs)
{
    if (FPicking || !FOverlay)
        return false;
    QWidget* w = ZKWidgetOfObject(AComponent);
    auto* component = qobject_cast<TComponent*>(AComponent);
    if (!w || !w->window()->isVisible() || !w->isVisible() || InspectorWindow(w->window()))
        return false;
    if (component && !TZKSRepository::ShownOnForm(component))
        return false;
    FOverlay->FrameWidget(w, AComponent, false);
    if (!FOverlay->Framing())
        return false;
    FHighlightTimer.start(AMs);
    return true;
}

// Follows a window to its parent's window and so on; true when any step is the inspector window or
// the overlay.
bool TZKCVScreenPicker::InspectorWindow(const QWidget* AWindow) const
{
    for (const QWidget* w = AWindow; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == FInspectorWindow.data() || w == FOverlay.data())
            return true;
    return false;
}

// The hint is used when it is visible and contains the point. Otherwise, among visible host
// windows containing the point, the first listed is taken and then replaced by the active window
// if the active one is among them.
QWidget* TZKCVScreenPicker::HostWidgetAt(const QPoint& AGlobal, QWidget* AWindowHint) const
{
    QWidget* window = AWindowHint;
    if (!window || !window->isVisible() || !window->geometry().contains(AGlobal)) {
        window = nullptr;
        // The front-most of the host's windows there: the active one, else the first listed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !InspectorWindow(w) && w->geometry().contains(AGlobal)
                && (!window || w == QApplication::activeWindow()))
                window = w;
    }
    if (!window || InspectorWindow(window))
        return nullptr;
    QWidget* hit = window->childAt(window->mapFromGlobal(AGlobal));
    // The deepest child at the point, or the window itself over its bare area.
    return hit ? hit : window;
}

void TZKCVScreenPicker::Hover(QWidget* AHit, bool ALayout)
{
    // The target is resolved again only when the widget under the pointer changes or the last one
    // had no component, so moving inside one widget does not walk the parents again.
    if (!AHit || AHit != FHoveredHit.data() || !FHovered.Object)
        FHovered = AHit ? ZKPickTargetOfWidget(AHit, FTree) : TZKPickTarget();
    FHoveredHit = AHit;
    if (!FOverlay)
        return;
    if (FHovered.Object && FHovered.Widget)
        FOverlay->FrameWidget(FHovered.Widget, FHovered.Object, ALayout);
    else
        FOverlay->Clear();
}

namespace {

// The top-level widget an event goes to: a widget's window, or the widget of a window.
QWidget* EventWindow(QObject* AWatched)
{
    if (auto* w = qobject_cast<QWidget*>(AWatched))
        return w->window();
    if (auto* window = qobject_cast<QWindow*>(AWatched))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                return w;
    return nullptr;
}

}  // namespace

bool TZKCVScreenPicker::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The filter acts only while picking or draining.
    if (!FPicking && !FDraining)
        return false;
    // The inspector's window closed: nothing would show that picking goes on.
    if (AEvent->type() == QEvent::Hide && AWatched == FInspectorWindow.data()) {
        Stop();
        return false;
    }
    // Only pointer, context-menu and key events are handled; everything else passes untouched.
    switch (AEvent->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    QWidget* window = EventWindow(AWatched);
    if (!window)
        return false;
    bool eaten = false;
    // Key events are eaten only while picking, not while draining; all pointer events go to
    // MouseEvent.
    RunHandler([&] {
        switch (AEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            eaten = FPicking && KeyEvent(window, AEvent);
            break;
        default:
            eaten = MouseEvent(window, AEvent);
            break;
        }
    });
    return eaten;
}

bool TZKCVScreenPicker::MouseEvent(QWidget* AWindow, QEvent* AEvent)
{
    const bool inspector = InspectorWindow(AWindow);
    // A context menu over the host is always swallowed, during picking and draining alike.
    if (AEvent->type() == QEvent::ContextMenu)
        return !inspector;
    auto* me = static_cast<QMouseEvent*>(AEvent);
    // While draining, the host does not get the rest of the click, but pointer moves pass.
    if (FDraining)
        // What is left of the click that ended picking.
        return !inspector && AEvent->type() != QEvent::MouseMove;
    if (inspector) {
        // The inspector's own windows are used as usual; nothing there is framed.
        if (AEvent->type() == QEvent::MouseMove && FOverlay && FOverlay->Framing()) {
            FHovered = {};
            FOverlay->Clear();
        }
        return false;
    }
    const QPoint global = me->globalPosition().toPoint();
    // Layout mode comes from a held Shift key, tracked in KeyEvent, or from the Shift flag on the
    // event.
    const bool layout = FLayout || me->modifiers().testFlag(Qt::ShiftModifier);
    switch (AEvent->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Presses are swallowed too, so the host never sees the click.
        Hover(HostWidgetAt(global, AWindow), layout);
        return true;
    case QEvent::MouseButtonRelease:
        // A right release ends picking without a pick; a left release picks; other buttons are
        // only swallowed.
        if (me->button() == Qt::RightButton) {
            Stop();
        } else if (me->button() == Qt::LeftButton) {
            // Found again where the click is: what was framed may be gone by now.
            const TZKPickTarget target = ZKPickTargetOfWidget(HostWidgetAt(global, AWindow), FTree);
            // Stop runs before OnPicked, so the handler runs with picking over and the filter
            // draining.
            Stop();
            if (target.Object && OnPicked)
                OnPicked(target);
        }
        return true;
    default:
        return true;
    }
}

// Escape is accepted at ShortcutOverride, so no shortcut takes it, and stops picking on press.
// Shift switches layout mode and redraws the frame. Other keys on host windows are swallowed; the
// inspector's windows still get them.
bool TZKCVScreenPicker::KeyEvent(QWidget* AWindow, QEvent* AEvent)
{
    auto* ke = static_cast<QKeyEvent*>(AEvent);
    const bool inspector = InspectorWindow(AWindow);
    if (ke->key() == Qt::Key_Escape) {
        if (AEvent->type() == QEvent::ShortcutOverride)
            AEvent->accept();
        else if (AEvent->type() == QEvent::KeyPress)
            Stop();
        return true;
    }
    if (ke->key() == Qt::Key_Shift && AEvent->type() != QEvent::ShortcutOverride) {
        FLayout = AEvent->type() == QEvent::KeyPress;
        if (FOverlay && FHovered.Widget && FHovered.Object)
            FOverlay->FrameWidget(FHovered.Widget, FHovered.Object, FLayout);
        return !inspector;
    }
    if (inspector)
        return false;
    if (AEvent->type() == QEvent::ShortcutOverride)
        AEvent->accept();
    return true;
}
