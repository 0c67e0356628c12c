#include "inspector/repository/qtobjects.h"

#include "inspector/core/logger.h"
#include "inspector/session/sessionprivacy.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSet>
#include <QThread>
#include <QWidget>


namespace {

constexpr char kOwnMark[] = "_kestrin_own";

struct TMirrorTable {
    int Users = 0;
    // Owns the windows' mirrors; each mirror owns its children's.
    TComponent* Holder = nullptr;
    // Owns the SQL connections' driver mirrors (owned by Holder).
    QPointer<TComponent> SqlHolder;
    QHash<const QObject*, TZKSQtMirror*> ByObject;
};

TMirrorTable& Table()
{
    static TMirrorTable* table = new TMirrorTable;  // outlives every static object
    return *table;
}

bool OnInterfaceThread(const QObject* AObject)
{
    return QCoreApplication::instance() && AObject->thread() == QCoreApplication::instance()->thread();
}

// An object's name made a component name: letters, digits and '_' only, not starting with a digit.
QString IdentFrom(const QString& AText)
{
    QString name;
    name.reserve(AText.size() + 1);
    for (QChar ch : AText)
        name += (ch.isLetterOrNumber() && ch.unicode() < 128) || ch == u'_' ? ch : u'_';
    if (!name.isEmpty() && name.at(0).isDigit())
        name.prepend(u'_');
    return name;
}

// "QPushButton" for "QPushButton", "Ns_Widget" for "Ns::Widget".
QString ClassIdent(const QObject* AObject)
{
    return IdentFrom(QString::fromLatin1(AObject->metaObject()->className()));
}

// Whether AName is ABase or ABase + "_" + a number (a name given to keep siblings apart).
bool NameFromBase(const QString& AName, const QString& ABase)
{
    if (AName.compare(ABase, Qt::CaseInsensitive) == 0)
        return true;
    if (AName.size() <= ABase.size() + 1 || !AName.startsWith(ABase, Qt::CaseInsensitive) || AName.at(ABase.size()) != u'_')
        return false;
    for (qsizetype i = ABase.size() + 1; i < AName.size(); ++i)
        if (!AName.at(i).isDigit())
            return false;
    return true;
}

// Whether AName is AClass followed by digits and '_' only (the name an unnamed object got when
// first listed, kept while it lives so that its path does not change with its siblings).
bool NumberedName(const QString& AName, const QString& AClass)
{
    if (AName.size() <= AClass.size() || !AName.startsWith(AClass) || !AName.at(AClass.size()).isDigit())
        return false;
    for (qsizetype i = AClass.size(); i < AName.size(); ++i)
        if (!AName.at(i).isDigit() && AName.at(i) != u'_')
            return false;
    return true;
}

// Names the mirror ABase, or ABase_2, ABase_3... when a sibling holds the name.
void NameMirror(TZKSQtMirror* AMirror, const QString& ABase)
{
    if (NameFromBase(AMirror->Name(), ABase))
        return;
    TComponent* owner = AMirror->Owner();
    QString name = ABase;
    for (int n = 2; owner; ++n) {
        TComponent* other = owner->FindComponent(name);
        if (!other || other == AMirror)
            break;
        name = ABase + u'_' + QString::number(n);
    }
    try {
        AMirror->SetName(name);
    } catch (const std::exception&) {
        AMirror->SetName(QString());  // shown by its class
    }
}

}  // namespace

// ---------------------------------------------------------------- TZKSQtMirror

TZKSQtMirror::TZKSQtMirror(TComponent* AOwner, QObject* ATarget, TZKSQtMirror* AParent)
    : TComponent(AOwner), FKey(ATarget), FTarget(ATarget), FTargetClass(ATarget->metaObject()), FParentMirror(AParent)
{
    Table().ByObject.insert(FKey, this);
    // The mirror goes with its object, before the object's children go (their mirrors are this
    // one's, freed with it).
    connect(ATarget, &QObject::destroyed, this, [this] { Free(); });
}

TZKSQtMirror::~TZKSQtMirror()
{
    TMirrorTable& table = Table();
    if (table.ByObject.value(FKey) == this)
        table.ByObject.remove(FKey);
}

QWidget* TZKSQtMirror::TargetWidget() const
{
    QObject* o = FTarget.data();
    return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

TZKSQtMirror* TZKSQtMirror::ParentMirror() const
{
    return static_cast<TZKSQtMirror*>(FParentMirror.data());
}

bool TZKSQtMirror::HasParent() const
{
    return FParentMirror.data() != nullptr;
}

TComponent* TZKSQtMirror::GetParentComponent() const
{
    return FParentMirror.data();
}

// ---------------------------------------------------------------- TZKSQtMirrors

void TZKSQtMirrors::Acquire()
{
    // A mirror's text is private when its object's is (a password line edit, a marked class).
    ZKPrivacy::SetStandInResolver([](const QObject* AObject) -> const QObject* {
        auto* m = qobject_cast<const TZKSQtMirror*>(AObject);
        return m ? m->Target() : nullptr;
    });
    TMirrorTable& table = Table();
    if (table.Users++ == 0) {
        // Named after the application object's class: a window's path reads "QApplication|Main".
        table.Holder = new TComponent(nullptr);
        if (QCoreApplication* app = QCoreApplication::instance())
            table.Holder->SetName(IdentFrom(QString::fromLatin1(app->metaObject()->className())));
    }
}

void TZKSQtMirrors::Release()
{
    TMirrorTable& table = Table();
    if (table.Users == 0 || --table.Users > 0)
        return;
    TComponent* holder = std::exchange(table.Holder, nullptr);
    holder->Free();
    table.ByObject.clear();
}

void TZKSQtMirrors::MarkOwn(QWidget* AWindow)
{
    if (AWindow)
        AWindow->setProperty(kOwnMark, true);
}

QList<QWidget*> TZKSQtMirrors::PlainWindows()
{
    QList<QWidget*> windows;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return windows;
    QSet<const QWidget*> forms;
    TScreen* screen = Screen();
    for (int i = 0; i < screen->FormCount(); ++i)
        if (QWidget* w = screen->Forms(i)->Widget())
            forms.insert(w->window());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->parent() || forms.contains(w) || w->property(kOwnMark).toBool() || !OnInterfaceThread(w))
            continue;
        switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            continue;
        default:
            break;
        }
        windows.append(w);
    }
    return windows;
}

TZKSQtMirror* TZKSQtMirrors::Place(QObject* AObject, TComponent* AOwner, TZKSQtMirror* AParent)
{
    TZKSQtMirror* m = Table().ByObject.value(AObject);
    if (!m)
        return new TZKSQtMirror(AOwner, AObject, AParent);
    if (m->Owner() != AOwner || m->ParentMirror() != AParent) {
        AOwner->InsertComponent(m);
        m->FParentMirror = TWeakRef<TComponent>(AParent);
    }
    return m;
}

QList<TZKSQtMirror*> TZKSQtMirrors::SyncWindows()
{
    QList<TZKSQtMirror*> mirrors;
    TMirrorTable& table = Table();
    if (!table.Holder)
        return mirrors;
    for (QWidget* w : PlainWindows()) {
        TZKSQtMirror* m = Place(w, table.Holder, nullptr);
        NameMirror(m, w->objectName().isEmpty() ? ClassIdent(w) : IdentFrom(w->objectName()));
        mirrors.append(m);
    }
    return mirrors;
}

void TZKSQtMirrors::SyncChildren(TZKSQtMirror* AMirror)
{
    TMirrorTable& table = Table();
    QObject* target = AMirror ? AMirror->Target() : nullptr;
    if (!target || !table.Holder)
        return;
    // Mirrors whose objects moved away: to their new parent's mirror when it has one (it may
    // not be listed yet), else they go (what they stood for is out of reach from here).
    const QList<TComponent*> owned = AMirror->ComponentList();
    for (TComponent* c : owned) {
        auto* m = qobject_cast<TZKSQtMirror*>(c);
        QObject* o = m ? m->Target() : nullptr;
        if (!m || !o || o->parent() == target)
            continue;
        if (TZKSQtMirror* parent = table.ByObject.value(o->parent())) {
            Place(o, parent, parent);
        } else {
            m->Free();
        }
    }
    QHash<const QMetaObject*, int> unnamed;
    for (QObject* child : target->children()) {
        if (!OnInterfaceThread(child) || (child->isWidgetType() && static_cast<QWidget*>(child)->property(kOwnMark).toBool()))
            continue;
        TZKSQtMirror* m = Place(child, AMirror, AMirror);
        if (child->objectName().isEmpty()) {
            const QString cls = ClassIdent(child);
            const int index = ++unnamed[child->metaObject()];
            if (!NumberedName(m->Name(), cls))
                NameMirror(m, cls + QString::number(index));
        } else {
            NameMirror(m, IdentFrom(child->objectName()));
        }
    }
}

namespace {

// The database file an SQLite connection of the program has open, or "" when it is not one the
// inspector can open too (closed, in memory, a URI, no such file).
QString SqliteFileOf(const QSqlDatabase& ADb)
{
    if (ADb.driverName() != QLatin1String("QSQLITE") || !ADb.isOpen())
        return QString();
    const QString name = ADb.databaseName();
    if (name.isEmpty() || name == QLatin1String(":memory:") || name.startsWith(QLatin1String("file:")))
        return QString();
    const QFileInfo file(name);
    return file.isFile() ? file.absoluteFilePath() : QString();
}

// The inspector's own connection under a driver's mirror, to the file given ("" for none).
void KeepOwnConnection(TZKSQtMirror* AMirror, const QString& AFile, const QString& AConnectionName)
{
    TFDConnection* own = nullptr;
    for (TComponent* c : AMirror->ComponentList())
        if (auto* conn = qobject_cast<TFDConnection*>(c))
            own = conn;
    if (own && own->Params()->Values(QStringLiteral("Database")) == AFile && !AFile.isEmpty())
        return;
    if (own)
        own->Free();
    if (AFile.isEmpty())
        return;
    auto* conn = new TFDConnection(AMirror);
    try {
        conn->SetName(QStringLiteral("Connection"));
        conn->SetLoginPrompt(false);
        conn->Params()->Add(QStringLiteral("DriverID=SQLite"));
        conn->Params()->Add(QStringLiteral("Database=") + AFile);
        conn->Open();
        GlobalLogger().Debug(QStringLiteral("SQL connection ") + AConnectionName + QStringLiteral(": the database tools open ") + AFile);
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("SQL connection ") + AConnectionName + QStringLiteral(": ") + AFile
                             + QStringLiteral(" could not be opened: ") + ExceptionMessage(e));
        conn->Free();
    }
}

}  // namespace

TComponent* TZKSQtMirrors::SyncSqlConnections()
{
    TMirrorTable& table = Table();
    if (!table.Holder)
        return nullptr;
    QList<QPair<QString, QSqlDriver*>> drivers;
    // In the order of their names (the program's list has none of its own).
    QStringList names = QSqlDatabase::connectionNames();
    names.sort(Qt::CaseInsensitive);
    for (const QString& name : std::as_const(names)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlDriver* driver = db.driver();
        if (driver && OnInterfaceThread(driver))
            drivers.append({name, driver});
    }
    if (drivers.isEmpty())
        return nullptr;
    if (!table.SqlHolder) {
        table.SqlHolder = new TComponent(table.Holder);
        table.SqlHolder->SetName(QStringLiteral("SqlConnections"));
    }
    TComponent* holder = table.SqlHolder.data();
    for (const auto& [name, driver] : drivers) {
        TZKSQtMirror* m = Place(driver, holder, nullptr);
        NameMirror(m, IdentFrom(name));
        KeepOwnConnection(m, SqliteFileOf(QSqlDatabase::database(name, false)), name);
    }
    return holder;
}

bool TZKSQtMirrors::IsSqlHolder(const TComponent* AComponent)
{
    return AComponent && AComponent == Table().SqlHolder.data();
}

TZKSQtMirror* TZKSQtMirrors::MirrorOf(const QObject* AObject)
{
    return AObject ? Table().ByObject.value(AObject, nullptr) : nullptr;
}

TZKSQtMirror* TZKSQtMirrors::NearestMirror(const QObject* AObject)
{
    for (const QObject* o = AObject; o; o = o->parent())
        if (TZKSQtMirror* m = MirrorOf(o))
            return m;
    return nullptr;
}

// ---------------------------------------------------------------- lookups

bool IsQtMirror(const TComponent* AComponent)
{
    return qobject_cast<const TZKSQtMirror*>(AComponent) != nullptr;
}

QObject* InspectedObject(const TComponent* AComponent)
{
    if (auto* m = qobject_cast<const TZKSQtMirror*>(AComponent))
        return m->Target();
    return const_cast<TComponent*>(AComponent);
}

QWidget* InspectedWidget(const TComponent* AComponent)
{
    if (auto* m = qobject_cast<const TZKSQtMirror*>(AComponent))
        return m->TargetWidget();
    if (auto* c = qobject_cast<const TControl*>(AComponent))
        return c->Widget();
    if (auto* f = qobject_cast<const TCustomForm*>(AComponent))
        return f->Widget();
    return nullptr;
}
