/*
 * Writes a component tree as indented text: a header line per component, then its properties that
 * differ from their defaults, then its owned components, then an "end" line. ComponentToText sets
 * up a TextWriter. Its Component recursion tracks which component is being written so the mask
 * callback can see it. Its Properties/Property pair walks each object's published properties and
 * compares them with a freshly created DefaultsInstance to decide what to write. Sub-objects are
 * expanded in place under dotted names, string lists and collections get bracketed blocks, and
 * references to unowned components become names through Reference.
 */
#include "platform/rtl/streaming.h"

#include "platform/rtl/typinfo.h"

#include <QSet>

namespace {

// A pristine instance of the nearest creatable class, for default values; freed after use.
class DefaultsInstance {
public:
    // Walks up from the class through its parents until one is registered with a factory and
    // marked as giving defaults from an instance; a factory that throws just moves the search on
    // to the parent. If no class qualifies, Get returns null, SameValue is then false for every
    // property and everything readable is written.
    explicit DefaultsInstance(TClass AClass)
    {
        for (TClass c = AClass; c && !FObject; c = ClassParent(c)) {
            const TClassInfo* info = ClassRegistry::Find(c);
            if (!info || !info->Factory || !info->DefaultsFromInstance)
                continue;
            try {
                FObject = info->Factory(nullptr);
            } catch (...) {
                FObject = nullptr;
            }
        }
    }
    // Frees the instance on scope exit, so a defaults object lives only while one object is being
    // written.
    ~DefaultsInstance()
    {
        if (FObject)
            FObject->Free();
    }
    TObject* Get() const { return FObject; }

private:
    TObject* FObject = nullptr;
};

// Two spaces per nesting level: level 3 gives six.
QString Indent(int ALevel)
{
    return QString(ALevel * 2, u' ');
}

// True only when B exists, belongs to the class that declares the property, and both objects give
// the same text; a read that throws counts as different, so the property goes on to be written
// rather than silently matched.
bool SameValue(const TObject* A, const TObject* B, const TPropInfo& AProp)
{
    if (!B || !B->metaObject()->inherits(AProp.MetaProperty().enclosingMetaObject()))
        return false;
    try {
        return GetPropText(A, AProp) == GetPropText(B, AProp);
    } catch (const std::exception&) {
        return false;
    }
}

class TextWriter {
public:
    QString Out;
    // Optional; with no callback set, nothing is masked.
    ComponentStreaming::TMaskedValue Masked;
    QString Mask;

    // Saves and restores FComponent around the recursion so that, after a nested child returns,
    // mask queries again name the component whose properties are being written.
    void Component(TComponent* AComponent, int ALevel)
    {
        const TComponent* outer = FComponent;
        FComponent = AComponent;
        const bool isInline = AComponent->ComponentState().testFlag(TComponent::csInline);
        Out += Indent(ALevel) + (isInline ? QLatin1String("inline ") : QLatin1String("object "));
        if (!AComponent->Name().isEmpty())
            Out += AComponent->Name() + QLatin1String(": ");
        Out += AComponent->ClassName() + QLatin1String("\r\n");
        DefaultsInstance defaults(AComponent->metaObject());
        Properties(AComponent, defaults.Get(), QString(), ALevel + 1);
        // Sub-components are written through the property that holds them, and transient ones not
        // at all, so only the remaining children nest as blocks.
        for (TComponent* child : AComponent->ComponentList()) {
            if (child->ComponentStyle().testFlag(TComponent::csSubComponent))
                continue;
            if (child->ComponentStyle().testFlag(TComponent::csTransient))
                continue;
            Component(child, ALevel + 1);
        }
        Out += Indent(ALevel) + QLatin1String("end\r\n");
        FComponent = outer;
    }

private:
    // Objects whose properties are being written on the current path; an object reached again
    // through its own sub-object properties is skipped, which stops cycles.
    QSet<const TObject*> visiting;
    const TComponent* FComponent = nullptr;

    bool IsMasked(const TObject* AObject, const TPropInfo& AProp) const
    {
        // The callback is asked only while some component is being written.
        return Masked && FComponent && Masked(FComponent, AObject, AProp);
    }

    void Line(int ALevel, const QString& AName, const QString& AValue)
    {
        Out += Indent(ALevel) + AName + QLatin1String(" = ") + AValue + QLatin1String("\r\n");
    }

    void Properties(const TObject* AObject, const TObject* ADefaults, const QString& APrefix, int ALevel)
    {
        if (visiting.contains(AObject))
            return;
        visiting.insert(AObject);
        for (const TPropInfo& p : GetPropInfos(AObject)) {
            // Unreadable, non-stored and procedure-typed properties never appear.
            if (!p.MetaProperty().isReadable() || !p.IsStored() || p.Kind() == TTypeKind::tkProcedure)
                continue;
            // A component's name is written in its header line.
            if (APrefix.isEmpty() && p.Name() == QLatin1String("Name") && qobject_cast<const TComponent*>(AObject))
                continue;
            const QString name = APrefix + p.Name();
            // A property that throws is dropped on its own; the rest of the object's properties
            // are still written.
            try {
                Property(AObject, ADefaults, p, name, ALevel);
            } catch (const std::exception&) {
                // A property that cannot be read is left out of the text.
            }
        }
        visiting.remove(AObject);
    }

    void Property(const TObject* AObject, const TObject* ADefaults, const TPropInfo& p, const QString& AName,
                  int ALevel)
    {
        if (p.Kind() == TTypeKind::tkClass) {
            TObject* value = GetObjectProp(AObject, p);
            TObject* defValue = ADefaults ? GetObjectProp(ADefaults, p) : nullptr;
            auto* comp = qobject_cast<TComponent*>(value);
            // A value counts as a sub-object when it is not a component, or when it is a
            // sub-component owned by this very object; any other component, or null, is treated as
            // a reference.
            const bool subObject = value
                && (!comp || (comp->ComponentStyle().testFlag(TComponent::csSubComponent)
                              && comp->Owner() == AObject));
            if (!subObject) {
                // References are compared with the default by text, so a reference left as the
                // default gives no line; a null reference is written as nil.
                if (!SameValue(AObject, ADefaults, p))
                    Line(ALevel, AName, Reference(value, AObject));
                return;
            }
            if (auto* strings = qobject_cast<TStrings*>(value)) {
                auto* defStrings = qobject_cast<TStrings*>(defValue);
                // Nothing is written for an empty list, or for one equal line for line to the
                // default's list.
                if (strings->Count() == 0 || (defStrings && defStrings->List() == strings->List()))
                    return;
                Out += Indent(ALevel) + AName + QLatin1String(".Strings = (\r\n");
                if (IsMasked(AObject, p)) {
                    // A masked list becomes a single quoted line holding the mask.
                    Out += Indent(ALevel + 1) + ComponentStreaming::QuoteString(Mask) + QLatin1String(")\r\n");
                    return;
                }
                for (const QString& s : strings->List())
                    Out += Indent(ALevel + 1) + ComponentStreaming::QuoteString(s) + QLatin1String("\r\n");
                // Removes the last CRLF so the closing parenthesis follows the last string: lines
                // a and b at level 1 give "  Lines.Strings = (", "    'a'", "    'b')".
                Out.chop(2);
                Out += QLatin1String(")\r\n");
                return;
            }
            if (auto* coll = qobject_cast<TCollection*>(value)) {
                if (coll->Count() == 0)
                    return;
                Out += Indent(ALevel) + AName + QLatin1String(" = <\r\n");
                for (int i = 0; i < coll->Count(); ++i) {
                    Out += Indent(ALevel + 1) + QLatin1String("item\r\n");
                    // Each item gets defaults from its own class, which may differ from item to
                    // item.
                    DefaultsInstance itemDefaults(coll->Items(i)->metaObject());
                    Properties(coll->Items(i), itemDefaults.Get(), QString(), ALevel + 2);
                    Out += Indent(ALevel + 1) + QLatin1String("end\r\n");
                }
                // The same trimming puts '>' right after the last item's "end".
                Out.chop(2);
                Out += QLatin1String(">\r\n");
                return;
            }
            if (qobject_cast<TPersistentList*>(value))
                return;
            // Other sub-objects write their properties at the same level under "Name.", so a font
            // inside text settings comes out as TextSettings.Font.Size; the default object's
            // matching sub-object supplies their defaults.
            Properties(value, defValue, AName + u'.', ALevel);
            return;
        }
        // A value equal to its default is skipped before masking is checked, so a masked value
        // that still equals its default gives no line.
        if (SameValue(AObject, ADefaults, p))
            return;
        if (p.Kind() != TTypeKind::tkMethod && IsMasked(AObject, p)) {
            Line(ALevel, AName, ComponentStreaming::QuoteString(Mask));
            return;
        }
        QString text = GetPropText(AObject, p);
        switch (p.Kind()) {
        case TTypeKind::tkMethod: {
            // An event is written from its Code as Latin-1 text; an unassigned event writes
            // nothing even when its text differed from the default.
            const TMethod m = GetMethodProp(AObject, p);
            if (!m.Assigned())
                return;
            text = QString::fromLatin1(m.Code);
            break;
        }
        // String-like kinds are quoted; every other kind keeps the GetPropText form unchanged.
        case TTypeKind::tkUString:
        case TTypeKind::tkString:
        case TTypeKind::tkWChar:
        case TTypeKind::tkRecord:
        case TTypeKind::tkVariant:
            text = ComponentStreaming::QuoteString(text);
            break;
        case TTypeKind::tkDynArray: {
            // Read as a string list: one quoted element per line, one level deeper, and ')' closes
            // the last line; an empty array gives "()".
            const QStringList list = GetPropValue(AObject, p).toStringList();
            text = QStringLiteral("(");
            for (const QString& s : list)
                text += QLatin1String("\r\n") + Indent(ALevel + 1) + ComponentStreaming::QuoteString(s);
            text += u')';
            break;
        }
        default:
            break;
        }
        Line(ALevel, AName, text);
    }

    static QString Reference(TObject* AValue, const TObject* AHolder)
    {
        // Only components can be named; anything else, including null, becomes nil.
        auto* comp = qobject_cast<TComponent*>(AValue);
        if (!comp)
            return QStringLiteral("nil");
        // Qualify with the root's name when the component lives under another root.
        auto rootOf = [](const TComponent* c) {
            // Climbs until the owner has no owner of its own, giving the component directly under
            // the topmost owner, or the component itself when it has no owner.
            while (c && c->Owner() && c->Owner()->Owner())
                c = c->Owner();
            return c;
        };
        const TComponent* holderComp = qobject_cast<const TComponent*>(AHolder);
        const TComponent* mine = rootOf(holderComp);
        const TComponent* theirs = rootOf(comp);
        // Qualifies only when the roots differ and the target is not itself its root: with a
        // holder under Form1 and Table1 owned by Data1, the text is Data1.Table1, while a
        // reference to Data1 itself stays Data1.
        if (mine && theirs && mine != theirs && theirs != comp)
            return theirs->Name() + u'.' + comp->Name();
        return comp->Name();
    }
};

}  // namespace

// Printable runs go inside single quotes with inner quotes doubled, and each character below 32
// goes outside the quotes as #code, opening and closing quotes as needed: It's, CR, LF, x gives
// 'It''s'#13#10'x'.
QString ComponentStreaming::QuoteString(const QString& AText)
{
    // An empty string still gives the two quotes, so a value is never blank.
    if (AText.isEmpty())
        return QStringLiteral("''");
    QString out;
    bool inQuote = false;
    for (const QChar c : AText) {
        if (c.unicode() < 32) {
            if (inQuote) {
                out += u'\'';
                inQuote = false;
            }
            out += u'#' + QString::number(c.unicode());
        } else {
            if (!inQuote) {
                out += u'\'';
                inQuote = true;
            }
            if (c == u'\'')
                out += QLatin1String("''");
            else
                out += c;
        }
    }
    if (inQuote)
        out += u'\'';
    return out;
}

QString ComponentStreaming::ComponentToText(TComponent* AComponent)
{
    return ComponentToText(AComponent, {}, QString());
}

QString ComponentStreaming::ComponentToText(TComponent* AComponent, const TMaskedValue& AMasked, const QString& AMask)
{
    // A null component gives empty text.
    if (!AComponent)
        return QString();
    TextWriter w;
    w.Masked = AMasked;
    w.Mask = AMask;
    w.Component(AComponent, 0);
    return w.Out;
}
