// Properties of plain QObjects (not derived from TObject): every kind as text, and back.
#include "platform/rtl/typinfo.h"

#include "common/kestrin_test.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QSizePolicy>

namespace {

// Declares one Q_PROPERTY of each kind for a plain QObject. MEMBER properties write the field
// directly, "options" goes through GetOptions/SetOptions, and "fixed" has only READ, so writing it
// throws. That gives 17 properties in all.
class PlainProps : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER FText)
    Q_PROPERTY(int count MEMBER FCount)
    Q_PROPERTY(double ratio MEMBER FRatio)
    Q_PROPERTY(bool on MEMBER FOn)
    Q_PROPERTY(Mode mode MEMBER FMode)
    Q_PROPERTY(Options options READ GetOptions WRITE SetOptions)
    Q_PROPERTY(QColor colour MEMBER FColour)
    Q_PROPERTY(QFont font MEMBER FFont)
    Q_PROPERTY(QSize size MEMBER FSize)
    Q_PROPERTY(QSizeF sizeF MEMBER FSizeF)
    Q_PROPERTY(QPoint point MEMBER FPoint)
    Q_PROPERTY(QPointF pointF MEMBER FPointF)
    Q_PROPERTY(QRect rect MEMBER FRect)
    Q_PROPERTY(QRectF rectF MEMBER FRectF)
    Q_PROPERTY(QSizePolicy policy MEMBER FPolicy)
    Q_PROPERTY(QObject* buddy MEMBER FBuddy)
    Q_PROPERTY(int fixed READ Fixed)
public:
    // Q_ENUM registers the value names. Text therefore matches them regardless of case ("third"),
    // an ordinal such as "1" is accepted too, and the value reads back by its name ("Second").
    enum Mode { First, Second, Third };
    Q_ENUM(Mode)
    enum Option { OptA = 1, OptB = 2, OptC = 4 };
    // With Q_FLAG, the flags read and write as a bracketed, comma-separated list of Option names.
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    int Fixed() const { return 7; }
    Options GetOptions() const { return FOptions; }
    void SetOptions(Options A) { FOptions = A; }

    // These starting values are what each refused write in the second test must leave in place.
    QString FText = QStringLiteral("start");
    int FCount = 1;
    double FRatio = 0.5;
    bool FOn = false;
    Mode FMode = First;
    Options FOptions = OptA;
    QColor FColour = QColor(1, 2, 3);
    QFont FFont = QFont(QStringLiteral("Sans Serif"), 9);
    QSize FSize = QSize(1, 2);
    QSizeF FSizeF = QSizeF(1.5, 2);
    QPoint FPoint = QPoint(3, 4);
    QPointF FPointF = QPointF(0.25, 1);
    QRect FRect = QRect(1, 2, 3, 4);
    QRectF FRectF = QRectF(0.5, 1, 2, 3);
    QSizePolicy FPolicy;
    QObject* FBuddy = nullptr;
};

// Looks a property up by name on the object's meta-object. A miss records a test failure but still
// returns a default TPropInfo, so the test goes on instead of dereferencing an empty optional.
TPropInfo Prop(const QObject& AObject, const char* AName)
{
    const std::optional<TPropInfo> p = GetPropInfo(AObject.metaObject(), QString::fromLatin1(AName));
    EXPECT_TRUE(p.has_value()) << AName;
    return p.value_or(TPropInfo());
}

}  // namespace

// Writes text into every property kind, reads back the normalised form, and checks that each
// value's own text, written back, leaves the value unchanged.
TEST(TypInfoPlain, EveryKindWritesAsTextAndReadsBackInItsOwnForm)
{
    PlainProps o;
    // Published: every Q_PROPERTY but QObject's objectName.
    QStringList names;
    for (const TPropInfo& p : GetPropInfos(&o))
        names << p.Name();
    EXPECT_FALSE(names.contains("objectName"));
    // Declaration order is kept, so the first entry is "text".
    EXPECT_EQ(names.first(), "text");
    // All 17 declared properties appear; QObject's objectName does not.
    EXPECT_EQ(names.size(), 17);

    // "Written" may use loose forms. "Read" is the single normalised form: colour names and short
    // "#abc" expand to lower-case "#rrggbb", alpha appears only as "#aarrggbb", sizes read "W x
    // H", points "X, Y", rects "X, Y, W x H".
    const struct {
        const char* Prop;
        const char* Written;
        const char* Read;
    } cases[] = {
        {"text", "hello <b>", "hello <b>"},
        {"count", "42", "42"},
        {"ratio", "2.25", "2.25"},
        {"on", "True", "True"},
        {"mode", "third", "Third"},
        {"mode", "1", "Second"},
        {"options", "[OptA, OptC]", "[OptA,OptC]"},
        {"colour", "#102030", "#102030"},
        {"colour", "#80102030", "#80102030"},
        {"colour", " red ", "#ff0000"},
        {"colour", "#abc", "#aabbcc"},
        {"size", "640 x 480", "640 x 480"},
        {"size", "640x480", "640 x 480"},
        {"size", "(3, -4)", "3 x -4"},
        {"sizeF", "0.5 x 2.25", "0.5 x 2.25"},
        {"point", "10, -20", "10, -20"},
        {"point", "[7 8]", "7, 8"},
        {"pointF", "1.5 2", "1.5, 2"},
        {"rect", "10, 20, 640 x 480", "10, 20, 640 x 480"},
        {"rect", "1 2 3 4", "1, 2, 3 x 4"},
        {"rectF", "0.5, 1, 2 x 3.5", "0.5, 1, 2 x 3.5"},
    };
    // Every case writes to the same object, so the last case for each property decides its final
    // value, which the lines below check.
    for (const auto& c : cases) {
        const TPropInfo p = Prop(o, c.Prop);
        SetPropText(&o, p, QString::fromLatin1(c.Written));
        EXPECT_EQ(GetPropText(&o, p), c.Read) << c.Prop << " <- " << c.Written;
    }
    // The last colour written was "#abc": each digit doubles, giving 0xaa, 0xbb, 0xcc.
    EXPECT_EQ(o.FColour, QColor(0xaa, 0xbb, 0xcc));
    // The last rect written was "1 2 3 4": X=1, Y=2, W=3, H=4.
    EXPECT_EQ(o.FRect, QRect(1, 2, 3, 4));
    EXPECT_EQ(o.FRectF, QRectF(0.5, 1, 2, 3.5));

    // A font: its family alone or Qt's description; read back as Qt describes it.
    const TPropInfo font = Prop(o, "font");
    // "Serif,12" is Qt's font description: the family, then the point size.
    SetPropText(&o, font, "Serif,12");
    EXPECT_EQ(o.FFont.family(), "Serif");
    EXPECT_EQ(o.FFont.pointSize(), 12);
    EXPECT_EQ(GetPropText(&o, font), o.FFont.toString());

    // Every value's text, written back, leaves the value as it was.
    for (const TPropInfo& p : GetPropInfos(&o)) {
        // Skipped: read-only properties, value types without a text form (such as policy), and
        // object references, whose text is a name or placeholder rather than the value.
        if (!p.IsWritable() || (p.Kind() == TTypeKind::tkRecord && !p.HasValueText()) || p.Kind() == TTypeKind::tkClass)
            continue;
        const QString text = GetPropText(&o, p);
        const QVariant before = GetPropValue(&o, p);
        SetPropText(&o, p, text);
        // The comparison is made on the QVariant, so a text form that loses precision would show
        // up here.
        EXPECT_EQ(GetPropValue(&o, p), before) << p.Name() << " = " << text;
    }

    // A value type without a text form is named, not edited; a plain reference by its name.
    const TPropInfo policy = Prop(o, "policy");
    EXPECT_FALSE(policy.HasValueText());
    EXPECT_TRUE(Prop(o, "size").HasValueText());
    EXPECT_TRUE(Prop(o, "colour").HasValueText());
    // A value type without a text form reads as its type name in parentheses.
    EXPECT_EQ(GetPropText(&o, policy), "(QSizePolicy)");
    const TPropInfo buddy = Prop(o, "buddy");
    QObject friendObj;
    o.FBuddy = &friendObj;
    // A referenced QObject with no objectName reads as its class name in parentheses; once named,
    // it reads by its name.
    EXPECT_EQ(GetPropText(&o, buddy), "(QObject)");
    friendObj.setObjectName("pal");
    EXPECT_EQ(GetPropText(&o, buddy), "pal");
    EXPECT_EQ(GetQObjectProp(&o, buddy), &friendObj);
    // friendObj is a plain QObject, so the TObject accessor gives nullptr while the QObject
    // accessor returns it.
    EXPECT_EQ(GetObjectProp(&o, buddy), nullptr);
}

// Each refused text throws EConvertError whose message names the expected form, or echoes the bad
// word for numbers, enumerations and sets. The property's text afterwards equals its text before.
TEST(TypInfoPlain, TextThatDoesNotFitIsRefusedWithTheFormExpectedAndChangesNothing)
{
    PlainProps o;
    const struct {
        const char* Prop;
        const char* Text;
        const char* Expected;  // part of the message
    } cases[] = {
        {"size", "640", "W x H"},
        {"size", "640 x 480 x 3", "W x H"},
        {"size", "a x b", "W x H"},
        {"size", "1.5 x 2", "W x H"},  // whole numbers only
        {"size", "1 - 2", "W x H"},
        {"sizeF", "", "W x H"},
        {"point", "1; 2; 3", "X, Y"},
        {"rect", "1, 2, 3", "X, Y, W x H"},
        {"rectF", "1, 2, 3 x four", "X, Y, W x H"},
        {"colour", "nocolour", "#rrggbb"},
        {"colour", "#12345", "#rrggbb"},
        {"font", "", "font family"},
        {"font", "a,b,c", "font family"},
        {"count", "abc", "abc"},
        {"mode", "Fourth", "Fourth"},
        {"options", "[OptA,OptZ]", "OptZ"},
    };
    for (const auto& c : cases) {
        const TPropInfo p = Prop(o, c.Prop);
        // Captured as text, so the comparison after the attempt covers any property kind.
        const QString before = GetPropText(&o, p);
        try {
            SetPropText(&o, p, QString::fromLatin1(c.Text));
            // Reached only when SetPropText did not throw.
            ADD_FAILURE() << c.Prop << " accepted " << c.Text;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Expected))) << e.Message();
        }
        EXPECT_EQ(GetPropText(&o, p), before) << c.Prop;
    }
    // "fixed" has no WRITE, so this is EPropertyError rather than a conversion error, and Fixed()
    // still gives 7.
    EXPECT_THROW(SetPropText(&o, Prop(o, "fixed"), "8"), EPropertyError);
    EXPECT_EQ(GetPropText(&o, Prop(o, "fixed")), "7");
}

#include "typinfo_plain_test.moc"
