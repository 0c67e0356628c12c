#pragma once
// The list of changes: every property the inspector changed in a session, one row a property
// (component path, property, value before the first change, value after the last), in the order
// of their first change. A property back at its first value shows as reverted.

#include <QList>
#include <QString>

class TZKSSession;
class TZKSSessionStepInspector;

struct TZKSPropertyChange {
    QString CompPath;      // as the steps store it
    QString PropertyName;  // as the steps name it ("TextSettings \ Font \ Size")
    QString FirstValue;    // before the first change
    QString LastValue;     // after the last change
    int Changes = 0;       // steps of the property
    bool Reverted = false;

    // The component path as plain text: names joined with " \ ".
    QString PathText() const { return PlainCompPath(CompPath); }
    static QString PlainCompPath(const QString& ACompPath);
};

QList<TZKSPropertyChange> PropertyChanges(const QList<const TZKSSessionStepInspector*>& ASteps);
QList<TZKSPropertyChange> PropertyChanges(const TZKSSession& ASession);
// A header line and one line a change, fields separated by tabs.
QString PropertyChangesText(const QList<TZKSPropertyChange>& AChanges);
// An array of objects: "component", "property", "first", "last", "changes", "reverted".
QString PropertyChangesJSON(const QList<TZKSPropertyChange>& AChanges);
