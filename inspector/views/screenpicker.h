#pragma once
// Pick on screen: a frame drawn over the host's control under the pointer (with its name, class
// and size, and on Shift its layout), and the picker that, while on, takes the mouse clicks and
// keys meant for the host's windows. The host's own widgets and layout are never changed: the
// frame is a window of its own, shaped to what it draws and transparent for input.

#include "platform/rtl/classes.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class TZKCVNavTree;

// What the pointer is on. Object is the nearest object up the widget chain that stands for a
// component (a control made at run time included, which the tree may not list yet); Key and
// NodeKey are tree keys: Key the Object's, NodeKey the nearest object's that the tree holds (the
// same one, or an ancestor of it; empty when none is held).
struct TZKPickTarget {
    QPointer<QObject> Object;
    QPointer<QWidget> Widget;
    QString Key;
    QString NodeKey;
    QPointer<QWidget> NodeWidget;
    bool InTree() const { return !NodeKey.isEmpty() && NodeKey == Key; }
};

// The widget under the pointer to what the repository holds: up AWidget's parent chain, the
// widgets that are a platform control's widget or a form's window, and the first of them whose
// component has a node in ATree. This is the one place that knows which widgets stand for
// objects of the repository.
TZKPickTarget ZKPickTargetOfWidget(QWidget* AWidget, const TZKCVNavTree* ATree);
// The other way: the widget that shows a component (a control's widget, a form's window), if any.
QWidget* ZKWidgetOfObject(QObject* AObject);

// The frame over the host. A top-level window (a child of the inspector's window, so that it
// belongs to the inspector) that draws the frame and its label; its shape is what it draws, so
// the host stays visible and clickable everywhere else.
class TZKCVPickOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TZKCVPickOverlay(QWidget* AParent);

    // Frames AWidget (shown for AObject); ALayout adds the bounds, margins, padding and the
    // parent's client area. Nothing is kept but guarded pointers: the frame goes away when
    // either is destroyed.
    void FrameWidget(QWidget* AWidget, QObject* AObject, bool ALayout);
    void Clear();
    bool Framing() const { return isVisible() && FWidget && FObject; }
    QWidget* FramedWidget() const { return FWidget.data(); }
    QObject* FramedObject() const { return FObject.data(); }
    bool LayoutShown() const { return FLayout; }
    // The label's lines as drawn.
    QStringList LabelLines() const { return FLines; }
    // The framed control's rectangle on the screen (global coordinates).
    QRect FrameRect() const { return FFrame; }

    static QString LabelText(QObject* AObject, QWidget* AWidget);
    static QString LayoutText(QObject* AObject);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void Rebuild();

    QPointer<QWidget> FWidget;
    QPointer<QObject> FObject;
    bool FLayout = false;
    QStringList FLines;
    QRect FFrame;
    QImage FPicture;
};

// The picker. Start installs an application event filter: over the host's windows the pointer
// is framed, a left click picks (OnPicked with the target under the pointer), a right click or
// Escape cancels, Shift shows the layout; mouse buttons and keys never reach the host. The
// inspector's own windows are left alone (Escape there cancels too); hiding the inspector's window
// ends picking.
class TZKCVScreenPicker : public QObject {
    Q_OBJECT
public:
    TZKCVScreenPicker(TZKCVNavTree* ATree, QWidget* AInspectorWindow);
    ~TZKCVScreenPicker() override;

    void Start();
    // Ends picking; the clicks and the context menu event still on their way are swallowed.
    void Cancel();
    bool Picking() const { return FPicking; }
    // Frames a component on its form for a moment (not while picking); false when it is not
    // shown.
    bool Highlight(QObject* AComponent, int AMs = 1500);
    TZKCVPickOverlay* Overlay() const { return FOverlay.data(); }
    // The last target framed while picking.
    const TZKPickTarget& Hovered() const { return FHovered; }
    // True for the inspector's own windows (and what they own: dialogs, menus, the frame).
    bool InspectorWindow(const QWidget* AWindow) const;
    // The host widget under a point on the screen, if a host window is there.
    QWidget* HostWidgetAt(const QPoint& AGlobal, QWidget* AWindowHint) const;

    std::function<void(const TZKPickTarget&)> OnPicked;
    std::function<void(bool)> OnPickingChanged;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Stop();
    void Hover(QWidget* AHit, bool ALayout);
    bool MouseEvent(QWidget* AWindow, QEvent* AEvent);
    bool KeyEvent(QWidget* AWindow, QEvent* AEvent);

    QPointer<TZKCVNavTree> FTree;
    QPointer<QWidget> FInspectorWindow;
    QPointer<TZKCVPickOverlay> FOverlay;
    QTimer FHighlightTimer;
    TZKPickTarget FHovered;
    QPointer<QWidget> FHoveredHit;
    bool FPicking = false;
    bool FDraining = false;
    bool FFilterInstalled = false;
    bool FLayout = false;
};
