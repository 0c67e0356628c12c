/*
 * Keeps the privacy marks in one process-wide state and decides from it which objects' text must
 * be masked. Marks on single objects, marks on class names and the mask-all-text switch each raise
 * a generation counter and emit MarksChanged, so holders of earlier pictures or views can tell
 * they are out of date. IsPrivate combines these marks with the echo mode of password edits.
 * MasksValue, MaskStep, MaskPicture and ComponentText apply that answer to property values,
 * session steps, screenshots and streamed component text.
 */
#include "inspector/session/sessionprivacy.h"

#include "inspector/session/sessionsteps.h"
#include "platform/rtl/streaming.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QWidget>

#include <atomic>

namespace {

// Objects maps each marked object to its destroyed connection, so unmarking can disconnect it.
// Classes holds class names, which are matched against the whole metaobject chain.
struct TPrivacyState {
    QHash<const QObject*, QMetaObject::Connection> Objects;
    QSet<QString> Classes;
    int MaskAllText = -1;  // -1: not yet read from the environment
    quint64 Generation = 0;  // grows with every change of the marks
};

TPrivacyState& State()
{
    // Never destroyed: a marked object may outlive the statics and forget its mark as it goes.
    static TPrivacyState* state = new TPrivacyState;
    return *state;
}

// The classes whose text MaskAllText masks: edits, memos and grids, of the platform and plain Qt.
const char* const kTextClasses[] = {"TEdit",     "TMemo",      "TStringGrid",    "TTMSFNCEdit", "TTMSFNCMemo",
                                    "TTMSFNCGrid", "QLineEdit", "QPlainTextEdit", "QTextEdit",   "QTableView"};

// Matching goes through inherits, so subclasses of the listed classes count as well, for example
// any class derived from QLineEdit.
bool IsTextClass(const QObject* AObject)
{
    for (const char* c : kTextClasses)
        if (AObject->inherits(c))
            return true;
    return false;
}

// Text kinds are strings and chars, plus unknown, variant, record and dynamic array kinds, whose
// content may hold text. Numbers, Booleans, enumerations, sets and classes fall to the default
// case.
bool IsTextKind(TTypeKind AKind)
{
    switch (AKind) {
    case TTypeKind::tkUnknown:
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
    case TTypeKind::tkWChar:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkVariant:
    case TTypeKind::tkRecord:
    case TTypeKind::tkDynArray:
    case TTypeKind::tkUString:
        return true;
    default:
        return false;
    }
}

// A TEdit is judged by its Password property before the QLineEdit test. For a line edit, every
// echo mode other than Normal counts as hiding input.
bool HidesInput(const QObject* AObject)
{
    if (auto* edit = qobject_cast<const TEdit*>(AObject))
        return edit->Password();
    if (auto* line = qobject_cast<const QLineEdit*>(AObject))
        return line->echoMode() != QLineEdit::Normal;
    return false;
}

}  // namespace

TZKPrivacyNotifier& ZKPrivacy::Notifier()
{
    static TZKPrivacyNotifier* notifier = new TZKPrivacyNotifier;  // lives as long as the process
    return *notifier;
}

QString ZKPrivacy::MaskText()
{
    // Six bullets, whatever the value, so the mask does not show how long the hidden text was.
    return QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");
}

void ZKPrivacy::MarkPrivate(const QObject* AObject, bool APrivate)
{
    if (!AObject)
        return;
    TPrivacyState& s = State();
    // Only a real change goes on: marking an object already marked, or unmarking one that is not,
    // returns before the generation grows or a signal is sent.
    auto it = s.Objects.find(AObject);
    // The destroyed connection drops the entry, so a later object created at the same address is
    // not taken as private.
    if (APrivate && it == s.Objects.end())
        s.Objects.insert(AObject, QObject::connect(AObject, &QObject::destroyed, [AObject] {
                             State().Objects.remove(AObject);
                         }));
    else if (!APrivate && it != s.Objects.end()) {
        // Disconnected before the erase, so the lambda no longer fires for an object that is
        // unmarked.
        QObject::disconnect(it.value());
        s.Objects.erase(it);
    } else
        return;
    ++State().Generation;
    Q_EMIT Notifier().MarksChanged(AObject);
}

void ZKPrivacy::MarkClassPrivate(const QString& AClassName, bool APrivate)
{
    // The change is true only when the set would really change, which keeps the generation and the
    // signal still for repeated calls.
    const bool changed = APrivate ? !State().Classes.contains(AClassName) : State().Classes.contains(AClassName);
    if (!changed)
        return;
    if (APrivate)
        State().Classes.insert(AClassName);
    else
        State().Classes.remove(AClassName);
    ++State().Generation;
    Q_EMIT Notifier().MarksChanged(nullptr);
}

quint64 ZKPrivacy::MarksGeneration()
{
    return State().Generation;
}

bool ZKPrivacy::IsMarked(const QObject* AObject)
{
    return AObject && State().Objects.contains(AObject);
}

bool ZKPrivacy::MaskAllText()
{
    TPrivacyState& s = State();
    // Read once: only a trimmed value of exactly "1" turns masking on. Any other value, or none,
    // leaves it off until SetMaskAllText is called.
    if (s.MaskAllText < 0)
        s.MaskAllText = qEnvironmentVariable("KESTRIN_MASK_ALL_TEXT").trimmed() == QLatin1String("1") ? 1 : 0;
    return s.MaskAllText == 1;
}

void ZKPrivacy::SetMaskAllText(bool AValue)
{
    // Compared through MaskAllText() before the write, so a value not yet read from the
    // environment is read first. Setting the value it already has sends no signal.
    const bool changed = MaskAllText() != AValue;
    State().MaskAllText = AValue ? 1 : 0;
    if (changed) {
        ++State().Generation;
        Q_EMIT Notifier().MarksChanged(nullptr);
    }
}

namespace {

// Atomic, so a store from one thread and a load from another do not race on the function pointer.
std::atomic<ZKPrivacy::TStandInResolver> StandInResolver{nullptr};

}  // namespace

void ZKPrivacy::SetStandInResolver(TStandInResolver AResolver)
{
    StandInResolver.store(AResolver);
}

bool ZKPrivacy::IsPrivate(const QObject* AObject)
{
    if (!AObject)
        return false;
    // The object the resolver returns is asked first. The original != AObject test stops a
    // resolver that returns its own argument from recursing forever.
    if (TStandInResolver resolve = StandInResolver.load())
        if (const QObject* original = resolve(AObject); original && original != AObject && IsPrivate(original))
            return true;
    if (HidesInput(AObject))
        return true;
    const TPrivacyState& s = State();
    if (!s.Objects.isEmpty() && s.Objects.contains(AObject))
        return true;
    // Walks from the object's own class up to QObject, so marking a base class name makes every
    // descendant private.
    if (!s.Classes.isEmpty())
        for (const QMetaObject* m = AObject->metaObject(); m; m = m->superClass())
            if (s.Classes.contains(QLatin1String(m->className())))
                return true;
    return MaskAllText() && IsTextClass(AObject);
}

bool ZKPrivacy::MasksValue(const QObject* AComponent, const QString& APropertyName, TTypeKind AKind)
{
    // All three conditions must hold: a private component's Name, and its values of non-text
    // kinds, still show.
    return IsTextKind(AKind) && APropertyName != QLatin1String("Name") && IsPrivate(AComponent);
}

void ZKPrivacy::MaskStep(TZKSSessionStepBase* AStep)
{
    // For an action step only its details can hold values, and only a step with a subject and
    // non-empty value details is considered.
    if (auto* action = qobject_cast<TZKSSessionStepAction*>(AStep)) {
        // A record's values are a grid's cells: private with the data set, or with every grid.
        if (!action->HasSubject() || !action->DetailsHoldValues() || action->Details().isEmpty())
            return;
        const QObject* subject = action->Subject();
        // A subject that is null is masked. Otherwise the details stay unless the subject is
        // private, or MaskAllText is on and the subject inherits TDataSet.
        if (subject && !IsPrivate(subject) && !(MaskAllText() && subject->inherits("TDataSet")))
            return;
        action->SetDetails(MaskText());
        return;
    }
    auto* step = qobject_cast<TZKSSessionStepInspector*>(AStep);
    if (!step || !step->HasSubject())
        return;
    // A subject gone before the step was taken cannot be asked: its values are masked.
    const QObject* subject = step->Subject();
    const QString name = step->PropertyName().section(QStringLiteral(" \\ "), -1);
    // A null subject skips the question and both values are masked.
    if (subject && !MasksValue(subject, name, step->SubjectKind()))
        return;
    step->SetPreviousValue(MaskText());
    step->SetPropertyValue(MaskText());
}

bool ZKPrivacy::MaskPicture(QImage& APicture, QWidget* ABase)
{
    if (!ABase || APicture.isNull() || ABase->width() <= 0 || ABase->height() <= 0)
        return false;
    // A private base (a control pictured alone, a form) is its whole picture.
    const TControl* baseControl = TControl::ControlOfWidget(ABase);
    // The base's control counts only when the base is that control's own widget. A private base
    // fills the whole picture, and no widget search is done.
    if (IsPrivate(ABase) || (baseControl && baseControl->Widget() == ABase && IsPrivate(baseControl))) {
        APicture.fill(QColor::fromRgb(MaskFill));
        return true;
    }
    const TPrivacyState& s = State();
    // Only what can show is in the picture (a hidden page's widgets are not).
    QList<QWidget*> found;
    // With no object marks, no class marks and no strict setting, only line edits that hide their
    // input can be private, so the IsPrivate call for each widget is skipped.
    if (s.Objects.isEmpty() && s.Classes.isEmpty() && !MaskAllText()) {
        // Only password edits can be private: their line edits hide their input.
        ForEachShownWidget(ABase, [&found](QWidget* w) {
            if (auto* line = qobject_cast<QLineEdit*>(w); line && line->echoMode() != QLineEdit::Normal)
                found.append(line);
            return true;
        });
    } else {
        // A widget counts when it is private itself, or when it is the own widget of a private
        // control.
        ForEachShownWidget(ABase, [&found](QWidget* w) {
            if (IsPrivate(w)) {
                found.append(w);
                return true;
            }
            TControl* control = TControl::ControlOfWidget(w);
            if (control && control->Widget() == w && IsPrivate(control))
                found.append(w);
            return true;
        });
    }
    // Scale from widget to picture coordinates. For a 200x100 picture of a 100x50 base, sx and sy
    // are 2, so a 20x10 widget at (10,5) fills the rectangle (20,10,40,20), clipped to the
    // picture.
    const double sx = double(APicture.width()) / ABase->width();
    const double sy = double(APicture.height()) / ABase->height();
    bool filled = false;
    // The painter begins only at the first area it fills, so a picture that needs no mask is never
    // opened for painting. It ends when it is destroyed on return.
    QPainter painter;
    for (QWidget* w : std::as_const(found)) {
        // A widget hidden relative to the base, for example on an inactive page, takes up no area
        // in the picture.
        if (!w->isVisibleTo(ABase))
            continue;
        const QPoint at = w->mapTo(ABase, QPoint(0, 0));
        const QRect area = QRectF(at.x() * sx, at.y() * sy, w->width() * sx, w->height() * sy).toAlignedRect()
                           & APicture.rect();
        if (area.isEmpty())
            continue;
        if (!filled) {
            painter.begin(&APicture);
            filled = true;
        }
        painter.fillRect(area, QColor::fromRgb(MaskFill));
    }
    return filled;
}

QString ZKPrivacy::ComponentText(TComponent* AComponent)
{
    return ComponentStreaming::ComponentToText(
        AComponent,
        [](const TComponent* AComp, const TObject* AObject, const TPropInfo& AProp) {
            // Properties of class type are masked as a whole only when they hold a TStrings and
            // their component is private, such as the lines of a private memo.
            if (AProp.Kind() == TTypeKind::tkClass)
                return IsPrivate(AComp) && qobject_cast<TStrings*>(GetObjectProp(AObject, AProp)) != nullptr;
            return MasksValue(AComp, AProp.Name(), AProp.Kind());
        },
        MaskText());
}
