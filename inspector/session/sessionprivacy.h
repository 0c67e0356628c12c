#pragma once
// What the session keeps private: the one place that decides which components' text never
// reaches a step, an export, a log line or a picture in the clear. Password edits (a TEdit with
// Password, a QLineEdit that hides its input) are private always; the host and the user mark
// components or whole classes private for the run; with MaskAllText every edit, memo and grid is.
// Values and pictures are masked where they enter the session (TZKSSession::StepAdd, the
// repository's screenshots), not by each tool. Used on the interface thread only.

#include "platform/rtl/typinfo.h"

#include <QObject>
#include <QString>

#include <functional>

class QImage;
class QObject;
class QWidget;
class TComponent;
class TZKSSessionStepBase;

// Says when marks change, so that views showing them can follow.
class TZKPrivacyNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // AObject's mark changed; nullptr when a class mark or the strict setting did (any object).
    void MarksChanged(const QObject* AObject);
};

namespace ZKPrivacy {

TZKPrivacyNotifier& Notifier();

// What a masked value reads: fixed, whatever the value and its length.
QString MaskText();
// What a masked area of a picture is filled with.
constexpr unsigned MaskFill = 0xFF404040;  // QRgb

// Marks (or unmarks) a component, or every object of a class and its descendants (by class
// name), private for the rest of the run. A marked object that is destroyed is forgotten.
void MarkPrivate(const QObject* AObject, bool APrivate = true);
void MarkClassPrivate(const QString& AClassName, bool APrivate = true);
// Grows with every change of the marks or of the strict setting: a picture painted under older
// marks is not the one to store again.
quint64 MarksGeneration();
// Marked by MarkPrivate itself (not a password edit, a marked class or MaskAllText).
bool IsMarked(const QObject* AObject);

// Every edit, memo and grid private: set from the environment (KESTRIN_MASK_ALL_TEXT=1) at the
// first question, or by the setting.
bool MaskAllText();
void SetMaskAllText(bool AValue);

// True when the object's text is kept out of the session. An object that stands for another
// (as the resolver set below answers) is private when that one is.
bool IsPrivate(const QObject* AObject);
// The object another stands for, or nullptr; set once by whoever makes such stand-ins.
using TStandInResolver = const QObject* (*)(const QObject* AObject);
void SetStandInResolver(TStandInResolver AResolver);
// True when a value of this kind, of a property of a private component (or of one of its
// sub-objects), is masked: text of every kind and unknown kinds, never the component's Name,
// numbers, Booleans, enumerations and sets.
bool MasksValue(const QObject* AComponent, const QString& APropertyName, TTypeKind AKind);

// Masks a step's values that belong to a private component (a property change's before and
// after text). Called by the session for every step it takes.
void MaskStep(TZKSSessionStepBase* AStep);

// Fills, in a picture of ABase (painted at any scale, ABase's top left at the picture's), the
// area of every visible private widget inside ABase, or the whole picture when ABase itself is
// private. False when nothing was filled.
bool MaskPicture(QImage& APicture, QWidget* ABase);

// The component and everything it owns as streamed text, private values masked.
QString ComponentText(TComponent* AComponent);

}  // namespace ZKPrivacy
