#pragma once
// Plain Qt objects (a program's own QObjects and QWidgets, not built on the platform's classes)
// in the repository. Each one the repository lists stands in the model as a mirror: a component
// owned by the mirror of the object's parent, named after the object, freed the moment the object
// is destroyed. Everything that works on components (paths, identity codes, the tree, bookmarks,
// steps) works on mirrors unchanged; what reads the object itself asks InspectedObject.

#include "platform/rtl/classes.h"

#include <QPointer>

class QWidget;

class TZKSQtMirror : public TComponent {
    Q_OBJECT
public:
    ~TZKSQtMirror() override;

    // The object, or nullptr once it is destroyed (the mirror is freed with it).
    QObject* Target() const { return FTarget.data(); }
    // The object as a widget, or nullptr.
    QWidget* TargetWidget() const;
    // The object's class (its meta-object), kept from when the mirror was made.
    TClass TargetClass() const { return FTargetClass; }
    TZKSQtMirror* ParentMirror() const;

    bool HasParent() const override;
    TComponent* GetParentComponent() const override;

private:
    friend class TZKSQtMirrors;
    TZKSQtMirror(TComponent* AOwner, QObject* ATarget, TZKSQtMirror* AParent);

    // The object's address, the mirror's key in the table (never read through).
    const QObject* FKey;
    QPointer<QObject> FTarget;
    TClass FTargetClass = nullptr;
    TWeakRef<TComponent> FParentMirror;
};

// The mirrors of one process, while some repository uses them (Acquire/Release count the users;
// the last release frees every mirror).
class TZKSQtMirrors {
public:
    static void Acquire();
    static void Release();

    // The windows of the program that are plain Qt widgets: parentless top-level widgets that
    // are not pop-ups, tool tips or splash screens, not a platform form's window and not marked
    // as the inspector's own. In the order the application lists them.
    static QList<QWidget*> PlainWindows();
    // Brings the mirrors of the plain windows up to date (new windows get mirrors, renamed ones
    // are renamed) and answers them. Empty when no repository uses mirrors.
    static QList<TZKSQtMirror*> SyncWindows();
    // The same for one mirror's children, one level: new children get mirrors, moved and
    // renamed ones follow, mirrors of objects that went elsewhere go. Objects of other threads
    // are left out, with what they hold. The repository's listing calls it for each mirror it
    // descends into, so that a large program is mirrored a slice at a time.
    static void SyncChildren(TZKSQtMirror* AMirror);
    // The program's SQL connections (QSqlDatabase, on this thread): a holder component named
    // "SqlConnections" owning, for each connection, its driver's mirror named after the
    // connection. An SQLite connection to a database file gets, under its driver, an
    // inspector's own connection ("Connection") to the same file, which the database tools
    // work on. nullptr when the program has none or no repository uses mirrors.
    static TComponent* SyncSqlConnections();
    static bool IsSqlHolder(const TComponent* AComponent);

    // The mirror of an object, or nullptr when it has none (yet).
    static TZKSQtMirror* MirrorOf(const QObject* AObject);
    // The mirror of the nearest object, AObject or one of its parents, that has one.
    static TZKSQtMirror* NearestMirror(const QObject* AObject);

    // Marks a window as the inspector's own: never listed as a plain window.
    static void MarkOwn(QWidget* AWindow);

private:
    // The object's mirror, made or moved to be owned by AOwner with AParent as its tree parent.
    static TZKSQtMirror* Place(QObject* AObject, TComponent* AOwner, TZKSQtMirror* AParent);
};

// The object a component stands for: a mirror's object, else the component itself.
QObject* InspectedObject(const TComponent* AComponent);
// The widget a component shows as: a mirror's widget or a control's widget; nullptr for others.
QWidget* InspectedWidget(const TComponent* AComponent);
bool IsQtMirror(const TComponent* AComponent);
