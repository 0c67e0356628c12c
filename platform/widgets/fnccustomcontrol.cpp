/*
 * Implements the kit's drawable bitmap, an undo manager, JSON settings persistence and the base
 * control that ties them together. The undo manager stores whole settings texts taken through the
 * control's SaveSettingsToText and restores them through LoadSettingsFromText, so undo and redo
 * use the same path as files and streams. Persistence leaves out identity and placement on both
 * save and load, can narrow a control to its appearance properties, and puts the earlier settings
 * back when a load fails midway. The control's event filter turns mouse and keyboard context-menu
 * requests on its widgets into one pop-up menu call.
 */
#include "platform/widgets/fnccustomcontrol.h"

#include "platform/rtl/persistence.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QFile>
#include <QIODevice>
#include <QPainter>

REGISTER_CLASS(TTMSFNCBitmap, "platform.widgets.types");
REGISTER_CLASS(TTMSFNCCustomControl, "platform.widgets.customcontrol");
REGISTER_EVENT_TYPE(TTMSFNCBeforePopupEvent);

namespace {

// Used twice: as the exclusion list when saving, and to drop matching top-level members
// case-insensitively when loading, so a file cannot set these either.
const QStringList& NeverPersisted()
{
    static const QStringList names{QStringLiteral("Name"), QStringLiteral("Position"), QStringLiteral("Size"),
                                   QStringLiteral("TagObject")};
    return names;
}

// Appearance only narrows the output only for a TTMSFNCCustomControl; any other object is written
// with every published property except the excluded names.
TJSONWriteOptions OptionsFor(const TObject* AObject, bool AAppearanceOnly)
{
    TJSONWriteOptions options;
    options.Exclude = NeverPersisted();
    if (AAppearanceOnly) {
        if (auto* control = qobject_cast<const TTMSFNCCustomControl*>(AObject)) {
            const QStringList appearance = control->AppearanceProperties();
            // A property is kept when it belongs to a sub-object or its name is in the appearance
            // list, compared case-insensitively; the object is matched by address.
            options.Filter = [AObject, appearance](const TObject* AOwnerOfProp, const TPropInfo& AProp) {
                // Only the top level is filtered: sub-objects of an appearance property are whole.
                return AOwnerOfProp != AObject || appearance.contains(AProp.Name(), Qt::CaseInsensitive);
            };
        }
    }
    return options;
}

// A function-local static shared by every control, so SetDocumentationSite changes the base of all
// documentation and tips URLs at once.
QString& DocSite()
{
    static QString site = QStringLiteral("https://kestrin.invalid/kit/");
    return site;
}

}  // namespace

// ---------------------------------------------------------------- bitmap

TTMSFNCBitmap::TTMSFNCBitmap() = default;
TTMSFNCBitmap::TTMSFNCBitmap(int AWidth, int AHeight) : TBitmap(AWidth, AHeight) {}
TTMSFNCBitmap::TTMSFNCBitmap(const QImage& AImage) : TBitmap(AImage) {}

TTMSFNCBitmap::~TTMSFNCBitmap()
{
    delete FPainter;
}

// Refuses a second scene while one is open, and an empty bitmap. Images in other formats are
// converted to premultiplied ARGB32 first, so the painter always works on one of the three 32-bit
// formats.
bool TTMSFNCBitmap::BeginScene()
{
    if (FPainter || IsEmpty())
        return false;
    if (Image().format() != QImage::Format_ARGB32_Premultiplied && Image().format() != QImage::Format_ARGB32 &&
        Image().format() != QImage::Format_RGB32)
        Image() = Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    FPainter = new QPainter(&Image());
    return FPainter->isActive();
}

void TTMSFNCBitmap::EndScene()
{
    if (!FPainter)
        return;
    FPainter->end();
    delete FPainter;
    FPainter = nullptr;
    if (OnChange)
        OnChange();
}

// Opens and closes its own scene only when the caller has none, so a single call reports one
// change, while calls inside a caller's scene are reported once at the caller's EndScene. An empty
// bitmap draws nothing.
void TTMSFNCBitmap::DrawRect(const QRectF& ARect)
{
    const bool own = !FPainter;
    if (own && !BeginScene())
        return;
    QPen pen{QColor::fromRgba(FStrokeColor)};
    pen.setWidthF(FStrokeThickness);
    pen.setJoinStyle(Qt::MiterJoin);
    FPainter->setPen(pen);
    FPainter->setBrush(Qt::NoBrush);
    FPainter->drawRect(ARect);
    if (own)
        EndScene();
}

// Assigning while a painter is open would replace the image under it, so it is refused; OnChange
// fires after each successful assign.
void TTMSFNCBitmap::Assign(TPersistent* ASource)
{
    if (FPainter)
        throw ETMSFNCException(QStringLiteral("Cannot assign a bitmap while drawing on it"));
    TBitmap::Assign(ASource);
    if (OnChange)
        OnChange();
}

// ---------------------------------------------------------------- undo manager

void TTMSFNCUndoManager::SetCapacity(int A)
{
    // Negative capacities count as zero. The oldest states go first and the cursor moves back with
    // them: five states with the cursor at 5 and a new capacity of 3 drop two and leave the cursor
    // at 3.
    FCapacity = qMax(0, A);
    while (FStates.size() > FCapacity) {
        FStates.removeFirst();
        FIndex = qMax(0, FIndex - 1);
    }
}

TPersistent* TTMSFNCUndoManager::GetOwner() const
{
    return FControl;
}

void TTMSFNCUndoManager::PushState(const QString& AActionName)
{
    if (FCapacity <= 0)
        return;
    // Cutting the list at the cursor drops every redo state: with four states and the cursor at 2,
    // states 2 and 3 go, the new one becomes state 2 and the cursor 3.
    FStates.resize(FIndex);
    // Read before the action runs, so the state holds what undo returns to.
    FStates.append({AActionName, FControl->SaveSettingsToText()});
    FIndex = FStates.size();
    while (FStates.size() > FCapacity) {
        FStates.removeFirst();
        --FIndex;
    }
}

// Exchanges the stored settings with the control's current ones, so the slot then holds what the
// opposite step needs: after an undo it keeps the settings from before the undo, for redo. If
// loading throws, the slot stays as it was, and Undo and Redo leave the cursor alone because they
// move it only after Swap returns.
void TTMSFNCUndoManager::Swap(int AIndex)
{
    const QString current = FControl->SaveSettingsToText();
    FControl->LoadSettingsFromText(FStates.at(AIndex).Settings);
    FStates[AIndex].Settings = current;
}

void TTMSFNCUndoManager::Undo()
{
    if (!CanUndo())
        return;
    Swap(FIndex - 1);
    --FIndex;
}

void TTMSFNCUndoManager::Redo()
{
    if (!CanRedo())
        return;
    Swap(FIndex);
    ++FIndex;
}

void TTMSFNCUndoManager::ClearUndoStack()
{
    FStates.clear();
    FIndex = 0;
}

// ---------------------------------------------------------------- persistence

QString TTMSFNCPersistence::SaveSettingsToText(const TObject* AObject, bool AAppearanceOnly)
{
    return SettingsPersistence::SaveSettingsToText(AObject, OptionsFor(AObject, AAppearanceOnly));
}

// Checks in order that an object is given, that the text parses as JSON, that its first member is
// "$type" and that the type equals the class name exactly. Parse failures are rethrown as
// EJSONException with the parser's message. For controls, reading runs between BeginSettingsLoad
// and EndSettingsLoad, and EndSettingsLoad also runs when it fails, before the error leaves.
void TTMSFNCPersistence::LoadSettingsFromText(TObject* AObject, const QString& AText)
{
    if (!AObject)
        throw ETMSFNCException(QStringLiteral("No object to load settings into"));
    TJSONValue doc;
    try {
        doc = JSON::Parse(AText);
    } catch (const std::exception& E) {
        throw EJSONException(QStringLiteral("Not a settings file (%1)").arg(ExceptionMessage(E)));
    }
    if (!doc.IsObject() || doc.Members().isEmpty() || doc.Members().first().first != QLatin1String("$type"))
        throw EJSONException(QStringLiteral("Not a settings file: \"$type\" missing"));
    const QString type = doc.Members().first().second.AsString();
    if (type != AObject->ClassName())
        throw ETMSFNCException(
            QStringLiteral("The settings are of class %1, not of %2").arg(type, AObject->ClassName()));
    // Identity and placement are never taken from a file, whoever wrote it.
    TJSONValue filtered = TJSONValue::Object();
    for (const auto& m : doc.Members())
        if (!NeverPersisted().contains(m.first, Qt::CaseInsensitive))
            filtered.AddMember(m.first, m.second);
    // A value the object refuses half-way must not leave it half loaded: the settings it had
    // before are put back.
    const QString before = SaveSettingsToText(AObject);
    auto* control = qobject_cast<TTMSFNCCustomControl*>(AObject);
    if (control)
        control->BeginSettingsLoad();
    try {
        ObjectJSON::Read(filtered, AObject);
    } catch (...) {
        // An error while restoring is swallowed so the caller sees the original error, rethrown
        // below.
        try {
            ObjectJSON::Read(JSON::Parse(before), AObject);
        } catch (...) {
        }
        if (control)
            control->EndSettingsLoad();
        throw;
    }
    if (control)
        control->EndSettingsLoad();
}

void TTMSFNCPersistence::SaveSettingsToStream(const TObject* AObject, QIODevice* AStream, bool AAppearanceOnly)
{
    if (!AStream || !AStream->isWritable())
        throw ETMSFNCException(QStringLiteral("Stream is not writable"));
    const QByteArray data = SaveSettingsToText(AObject, AAppearanceOnly).toUtf8();
    if (AStream->write(data) != data.size())
        throw ETMSFNCException(QStringLiteral("Cannot write settings: %1").arg(AStream->errorString()));
}

void TTMSFNCPersistence::LoadSettingsFromStream(TObject* AObject, QIODevice* AStream)
{
    if (!AStream || !AStream->isReadable())
        throw ETMSFNCException(QStringLiteral("Stream is not readable"));
    LoadSettingsFromText(AObject, QString::fromUtf8(AStream->readAll()));
}

void TTMSFNCPersistence::SaveSettingsToFile(const TObject* AObject, const QString& AFileName, bool AAppearanceOnly)
{
    SettingsPersistence::SaveSettingsToFile(AObject, AFileName, OptionsFor(AObject, AAppearanceOnly));
}

void TTMSFNCPersistence::LoadSettingsFromFile(TObject* AObject, const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw ETMSFNCException(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, f.errorString()));
    // Files over 64 MiB are refused before any of them is read.
    constexpr qint64 kMaxSettings = 64 * 1024 * 1024;
    if (f.size() > kMaxSettings)
        throw ETMSFNCException(QStringLiteral("File \"%1\" is too large for settings").arg(AFileName));
    LoadSettingsFromText(AObject, QString::fromUtf8(f.readAll()));
}

// ---------------------------------------------------------------- custom control

TTMSFNCCustomControl::TTMSFNCCustomControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {}

TTMSFNCCustomControl::~TTMSFNCCustomControl()
{
    if (FUndoManager)
        FUndoManager->Free();
}

// A second call keeps the existing manager; without a call UndoManager() stays nullptr.
void TTMSFNCCustomControl::CreateUndoManager()
{
    if (!FUndoManager)
        FUndoManager = new TTMSFNCUndoManager(this);
}

void TTMSFNCCustomControl::SaveSettingsToFile(const QString& AFileName, bool AAppearanceOnly) const
{
    TTMSFNCPersistence::SaveSettingsToFile(this, AFileName, AAppearanceOnly);
}

void TTMSFNCCustomControl::LoadSettingsFromFile(const QString& AFileName)
{
    TTMSFNCPersistence::LoadSettingsFromFile(this, AFileName);
}

void TTMSFNCCustomControl::SaveSettingsToStream(QIODevice* AStream, bool AAppearanceOnly) const
{
    TTMSFNCPersistence::SaveSettingsToStream(this, AStream, AAppearanceOnly);
}

void TTMSFNCCustomControl::LoadSettingsFromStream(QIODevice* AStream)
{
    TTMSFNCPersistence::LoadSettingsFromStream(this, AStream);
}

QString TTMSFNCCustomControl::SaveSettingsToText(bool AAppearanceOnly) const
{
    return TTMSFNCPersistence::SaveSettingsToText(this, AAppearanceOnly);
}

void TTMSFNCCustomControl::LoadSettingsFromText(const QString& AText)
{
    TTMSFNCPersistence::LoadSettingsFromText(this, AText);
}

QStringList TTMSFNCCustomControl::AppearanceProperties() const
{
    return {QStringLiteral("Align"), QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Margins"),
            QStringLiteral("Padding"), QStringLiteral("Visible"), QStringLiteral("Enabled"),
            QStringLiteral("ShowHint")};
}

QString TTMSFNCCustomControl::GetVersion() const
{
    return QStringLiteral("1.0.0.0");
}

// The class name is lowercased: TTMSFNCGrid gives the site followed by "docs/ttmsfncgrid.html".
QString TTMSFNCCustomControl::GetDocURL() const
{
    return DocSite() + QStringLiteral("docs/") + ClassName().toLower() + QStringLiteral(".html");
}

QString TTMSFNCCustomControl::GetTipsURL() const
{
    return DocSite() + QStringLiteral("tips/") + ClassName().toLower() + QStringLiteral(".html");
}

QString TTMSFNCCustomControl::DocumentationSite()
{
    return DocSite();
}

void TTMSFNCCustomControl::SetDocumentationSite(const QString& AURL)
{
    // A missing trailing slash is added so the paths appended in GetDocURL and GetTipsURL join
    // correctly.
    DocSite() = AURL.endsWith(u'/') ? AURL : AURL + u'/';
}

// The default policy makes the widget send ContextMenu events, which the filter installed here
// intercepts. The list holds guarded pointers, so a destroyed widget leaves a null entry.
void TTMSFNCCustomControl::WatchContextMenu(QWidget* AWidget)
{
    if (!AWidget)
        return;
    AWidget->setContextMenuPolicy(Qt::DefaultContextMenu);
    AWidget->installEventFilter(this);
    FContextWidgets.append(AWidget);
}

// The menu pointer is read before DoBeforePopup because the handler can free the menu; the guarded
// field is checked again afterwards and the call gives up when it became null.
bool TTMSFNCCustomControl::ShowPopupMenu(const QPoint& AGlobalPos)
{
    TPopupMenu* menu = FPopupMenu.data();
    if (!menu || IsDestroying())
        return false;
    if (!DoBeforePopup())
        return false;
    if (!FPopupMenu)  // freed by the handler
        return false;
    menu->SetPopupComponent(this);
    menu->Popup(AGlobalPos.x(), AGlobalPos.y());
    return true;
}

QPoint TTMSFNCCustomControl::PopupKeyPosition() const
{
    const QWidget* w = Widget();
    return w ? w->mapToGlobal(w->rect().center()) : QPoint();
}

// Only events of the control's widget or a watched widget are handled, and only while a menu is
// set and the control is not being destroyed; the rest goes to the base filter.
bool TTMSFNCCustomControl::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    const bool watched = AWatched == Widget() || FContextWidgets.contains(qobject_cast<QWidget*>(AWatched));
    if (IsDestroying() || !FPopupMenu || !watched)
        return TControl::eventFilter(AWatched, AEvent);
    if (AEvent->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(AEvent);
        // The keypad modifier is ignored so a Menu key reported with it still counts.
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if ((ke->key() == Qt::Key_Menu && mods == Qt::NoModifier) || (ke->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
            // Recorded so the keyboard ContextMenu event that follows the same key press is
            // swallowed below.
            FKeyPopupTime = QDateTime::currentMSecsSinceEpoch();
            RunHandler([&] { ShowPopupMenu(PopupKeyPosition()); });
            return true;
        }
    }
    if (AEvent->type() == QEvent::ContextMenu) {
        // The request is answered here, whether the menu shows or a handler refused it.
        auto* ce = static_cast<QContextMenuEvent*>(AEvent);
        if (ce->reason() == QContextMenuEvent::Keyboard) {
            // Within 500 ms of a handled key press it is the same request: a key at t=1000 and an
            // event at t=1200 give 200, so nothing more happens.
            if (FKeyPopupTime >= 0 && QDateTime::currentMSecsSinceEpoch() - FKeyPopupTime < 500)
                return true;
            RunHandler([&] { ShowPopupMenu(PopupKeyPosition()); });
            return true;
        }
        // Mouse requests open the menu from watched child widgets, and from the control's own
        // widget only when that widget was registered with WatchContextMenu; otherwise the base
        // filter gets them.
        if (AWatched != Widget() || FContextWidgets.contains(Widget())) {
            RunHandler([&] { ShowPopupMenu(ce->globalPos()); });
            return true;
        }
    }
    return TControl::eventFilter(AWatched, AEvent);
}
