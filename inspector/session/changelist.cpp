/*
 * Folds a session's inspector steps into one row per component path and property, in order of
 * first appearance, and writes the rows as tab-separated text or as an indented JSON array. A row
 * keeps its first step's previous value, its last step's new value and the number of steps. It is
 * marked reverted when the two ends are equal after TrimControl.
 */
#include "inspector/session/changelist.h"

#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Tabs and line breaks inside a value would break the line's fields.
QString Field(const QString& AText)
{
    QString t = AText;
    t.replace(u'\t', u' ');
    t.replace(u'\r', u' ');
    t.replace(u'\n', u' ');
    return t;
}

}  // namespace

QString TZKSPropertyChange::PlainCompPath(const QString& ACompPath)
{
    QString t = ACompPath;
    t.remove(u'}');
    t.remove(u'{');
    t.replace(u'|', QStringLiteral(" \\ "));
    return t;
}

QList<TZKSPropertyChange> PropertyChanges(const QList<const TZKSSessionStepInspector*>& ASteps)
{
    QList<TZKSPropertyChange> out;
    QHash<QString, qsizetype> index;
    for (const TZKSSessionStepInspector* s : ASteps) {
        if (!s)
            continue;
        // The newline keeps path and property apart inside the combined key.
        const QString key = s->CompPath() + u'\n' + s->PropertyName();
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, out.size());
            TZKSPropertyChange c;
            c.CompPath = s->CompPath();
            c.PropertyName = s->PropertyName();
            c.FirstValue = s->PreviousValue();
            out.append(c);
            // The iterator from before the insert may be invalid, so the key is looked up again.
            it = index.constFind(key);
        }
        // Every step, the first included, overwrites LastValue and adds one, so a single step
        // gives Changes 1 with its own previous and new values.
        TZKSPropertyChange& c = out[*it];
        c.LastValue = s->PropertyValue();
        ++c.Changes;
    }
    for (TZKSPropertyChange& c : out)
        c.Reverted = TrimControl(c.FirstValue) == TrimControl(c.LastValue);
    return out;
}

QList<TZKSPropertyChange> PropertyChanges(const TZKSSession& ASession)
{
    QList<const TZKSSessionStepInspector*> steps;
    // Only steps that cast to TZKSSessionStepInspector count; other kinds are skipped and the
    // order is kept.
    for (int i = 0; i < ASession.StepCount(); ++i)
        if (auto* s = qobject_cast<const TZKSSessionStepInspector*>(ASession.Step(i)))
            steps.append(s);
    return PropertyChanges(steps);
}

QString PropertyChangesText(const QList<TZKSPropertyChange>& AChanges)
{
    // Header and rows have six tab-separated columns, each line ending in a newline.
    QString out = QStringLiteral("Component\tProperty\tFirst value\tLast value\tChanges\tState\n");
    for (const TZKSPropertyChange& c : AChanges)
        out += Field(c.PathText()) + u'\t' + Field(c.PropertyName) + u'\t' + Field(c.FirstValue) + u'\t'
               + Field(c.LastValue) + u'\t' + QString::number(c.Changes) + u'\t'
               + (c.Reverted ? QStringLiteral("reverted") : QStringLiteral("changed")) + u'\n';
    return out;
}

QString PropertyChangesJSON(const QList<TZKSPropertyChange>& AChanges)
{
    QJsonArray array;
    // Every field is a JSON string except changes, a number, and reverted, a boolean.
    for (const TZKSPropertyChange& c : AChanges) {
        QJsonObject o;
        o.insert(QStringLiteral("component"), c.PathText());
        o.insert(QStringLiteral("property"), c.PropertyName);
        o.insert(QStringLiteral("first"), c.FirstValue);
        o.insert(QStringLiteral("last"), c.LastValue);
        o.insert(QStringLiteral("changes"), c.Changes);
        o.insert(QStringLiteral("reverted"), c.Reverted);
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}
