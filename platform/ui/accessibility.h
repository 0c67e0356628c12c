#pragma once
// What screen readers are told about widgets whose class Qt does not describe well enough: a
// role for plain widgets (a form's window is a frame, a picture a graphic), tabs that say when
// they are hidden, and item-view cells that can be edited through the accessibility interface.

#include <QAccessible>
#include <QRect>

class QWidget;

namespace Accessibility {

// A tab row (QTabBar) that places its tabs itself, for example on several lines, tells screen
// readers where each tab is instead of Qt's one-line places.
class ITabPlacement {
public:
    virtual ~ITabPlacement() = default;
    // The tab's rectangle in the row's coordinates; empty for a hidden tab.
    virtual QRect PlacedTabRect(int AIndex) const = 0;
};

// Installs the interface factory once (after the application object exists, so that it is
// asked before Qt's own widget factory). Controls call it when they are made.
void Install();

// These take effect when Qt first describes the widget: call them before anything else is set on
// it (with accessibility on, even a name change makes Qt describe it).

// The widget's accessible role instead of the one Qt derives from its class.
void SetRole(QWidget* AWidget, QAccessible::Role ARole);

// Tabs of a QTabBar that are hidden report "invisible" (Qt reports them as showing).
void TrackHiddenTabs(QWidget* ATabBar);

// Cells of a QTreeView whose model flags them editable offer editable text: replacing the text
// writes it with the model's setData (Qt::EditRole), as the in-place editor does.
void EditableCells(QWidget* AItemView);

}  // namespace Accessibility
