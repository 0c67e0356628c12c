/*
 * Exercises run-time type information on the platform's test classes. It enumerates published
 * properties and their kinds, reads and writes values as text (including dotted sub-property
 * paths, component references and method bindings), streams an owned component tree as text, and
 * saves and loads settings as JSON. The JSON reader is strict about document shape and value
 * ranges, lenient about member order and case, and leaves the object unchanged when it refuses a
 * value.
 */
#include "rtl_fixtures.h"

#include "platform/rtl/persistence.h"
#include "platform/rtl/streaming.h"

#include "common/kestrin_test.h"

#include <QTemporaryDir>

#include <cmath>

namespace {

// Returns the property names in the order the list gives them.
QStringList Names(const QList<TPropInfo>& AProps)
{
    QStringList n;
    for (const auto& p : AProps)
        n.append(p.Name());
    return n;
}

TEST(PropInfo, EnumeratesPublishedPropertiesWithKinds)
{
    TTestControl c(nullptr);
    const QStringList declared = Names(GetPropInfos(&c));
    // The default order is declaration order; objectName is left out.
    EXPECT_EQ(declared, (QStringList{"Name", "Tag", "Align", "Sides", "Text", "Visible", "TagFloat", "TextSettings",
                                     "Lines", "Columns", "Buddy", "OnClick"}));
    EXPECT_FALSE(declared.contains("objectName"));
    // TPropOrder::Sorted gives alphabetical order, so "Align" comes first and "Visible" last.
    const QStringList sorted = Names(GetPropInfos(&c, TPropOrder::Sorted));
    EXPECT_EQ(sorted.first(), "Align");
    EXPECT_EQ(sorted.last(), "Visible");

    const struct {
        const char* Prop;
        TTypeKind Kind;
    } cases[] = {
        {"Align", TTypeKind::tkEnumeration}, {"Visible", TTypeKind::tkEnumeration}, {"Sides", TTypeKind::tkSet},
        {"Tag", TTypeKind::tkInteger},       {"TagFloat", TTypeKind::tkFloat},      {"Text", TTypeKind::tkUString},
        {"TextSettings", TTypeKind::tkClass}, {"Buddy", TTypeKind::tkClass},        {"OnClick", TTypeKind::tkMethod},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(PropKind(&c, tc.Prop), tc.Kind) << tc.Prop;
    EXPECT_EQ(PropKind(&c, "align"), TTypeKind::tkEnumeration) << "lookup ignores case";
    // An unknown name gives tkUnknown rather than throwing.
    EXPECT_EQ(PropKind(&c, "NoSuch"), TTypeKind::tkUnknown);
}

// An empty function whose only use is as the code of a bound procedure, so that OnIdle counts as
// Assigned.
void Idle() {}

TEST(PropInfo, ProcedurePropertiesHaveTheirKindAndAreNeitherStreamedNorPersisted)
{
    TTestIdler idler(nullptr);
    idler.SetName("Idler1");
    idler.SetText("busy");
    TProcedure proc;
    proc.Code = &Idle;
    idler.SetOnIdle(proc);
    EXPECT_EQ(PropKind(&idler, "OnIdle"), TTypeKind::tkProcedure);
    EXPECT_EQ(TypeKindName(TTypeKind::tkProcedure), "tkProcedure");
    // A procedure property has no text form: it reads as empty, a text write throws, and the
    // existing binding stays.
    EXPECT_EQ(GetPropText(&idler, "OnIdle"), "");
    EXPECT_ANY_THROW(SetPropText(&idler, "OnIdle", "Idle"));
    EXPECT_TRUE(idler.OnIdle().Assigned()) << "a rejected text leaves the procedure bound";

    // The stream carries Text but no OnIdle line; the JSON settings likewise omit it.
    const QString text = ComponentStreaming::ComponentToText(&idler);
    EXPECT_TRUE(text.contains("Text = 'busy'")) << text;
    EXPECT_FALSE(text.contains("OnIdle")) << text;
    const QString json = ObjectJSON::Write(&idler);
    EXPECT_TRUE(json.contains("busy")) << json;
    EXPECT_FALSE(json.contains("OnIdle")) << json;
}

TEST(PropInfo, ReadsAndWritesValuesAsText)
{
    TTestForm form(nullptr);
    auto* c = new TTestControl(&form);
    c->SetName("Edit1");
    auto* other = new TTestControl(&form);
    other->SetName("Label1");

    SetPropText(c, "Align", "Client");
    EXPECT_EQ(c->Align(), TTestControl::TTestAlign::Client);
    // Enumerations accept an ordinal as well as a name; ordinal 2 reads back as "Bottom".
    SetPropText(c, "Align", "2");  // by ordinal
    EXPECT_EQ(GetPropText(c, "Align"), "Bottom");
    SetPropText(c, "Visible", "false");
    // Booleans accept lower case but read back capitalised.
    EXPECT_EQ(GetPropText(c, "Visible"), "False");
    SetPropText(c, "Sides", "[sTop, sRight]");
    // Set text is normalised with no space after the comma.
    EXPECT_EQ(GetPropText(c, "Sides"), "[sTop,sRight]");
    SetPropText(c, "TagFloat", "3.1497");
    // TagFloat is stored as a float, so 3.1497 reads back as the float's nearest value formatted
    // by FloatToStr, not as the text written.
    EXPECT_EQ(GetPropText(c, "TagFloat"), FloatToStr(double(3.1497f)));
    SetPropText(c, "TextSettings.Font.Size", "24");
    EXPECT_EQ(c->TextSettings()->Font()->Size(), 24);
    EXPECT_EQ(GetPropText(c, "textsettings.font.family"), "Segoe UI");
    // A reference is resolved by the name of a component on the same form, here the one named
    // Label1.
    SetPropText(c, "Buddy", "Label1");
    EXPECT_EQ(c->Buddy(), other);
    EXPECT_EQ(GetPropText(c, "Buddy"), "Label1");
    EXPECT_EQ(GetPropText(c, "TextSettings"), "(TTestTextSettings)");
    SetPropText(c, "OnClick", "ButtonClick");
    // A method binds by the form's method name and reads back qualified with the form's class
    // name. Click then calls it, and that call is what raises form.Clicks to 1.
    EXPECT_EQ(GetPropText(c, "OnClick"), "TTestForm.ButtonClick");
    c->Click();
    EXPECT_EQ(form.Clicks, 1);

    // Rejected values leave the property unchanged.
    const struct {
        const char* Prop;
        const char* Text;
    } bad[] = {{"Tag", "abc"}, {"Tag", "99999999999"}, {"Align", "Sideways"}, {"Align", "42"},
               {"Visible", "maybe"}, {"Sides", "[sMiddle]"}, {"TagFloat", "x"}, {"Buddy", "NoSuchComp"}};
    for (const auto& tc : bad) {
        const QString before = GetPropText(c, tc.Prop);
        EXPECT_THROW(SetPropText(c, tc.Prop, tc.Text), EConvertError) << tc.Prop << " " << tc.Text;
        EXPECT_EQ(GetPropText(c, tc.Prop), before) << tc.Prop;
    }
    // An unknown name inside a path is a property error, not a conversion error.
    EXPECT_THROW(SetPropText(c, "TextSettings.Nope", "1"), EPropertyError);
}

// The stream nests components by ownership and writes only values that differ from their defaults.
// An unnamed component appears as "object TTestControl". Apostrophes are doubled inside quoted
// strings. Lines end in CRLF and each level indents two spaces. String lists go in parentheses,
// and collection items sit between "<" and "end>".
TEST(Streaming, WritesNonDefaultValuesAndOwnedComponentsNested)
{
    TTestForm form(nullptr);
    form.SetName("frmMain");
    auto* panel = new TTestControl(&form);
    panel->SetName("Panel1");
    panel->SetAlign(TTestControl::TTestAlign::Top);
    auto* edit = new TTestControl(panel);
    edit->SetName("Edit1");
    edit->SetText("It's");
    edit->TextSettings()->Font()->SetSize(24);
    edit->Lines()->Add("one");
    edit->Lines()->Add("two");
    // AddAs adds an item of the given class to the collection and returns it typed, so the item's
    // own setters can be called.
    edit->Columns()->AddAs<TTestColumn>()->SetText("Col");
    edit->SetBuddy(panel);
    // MakeMethod binds the form's method by name; the stream writes only that method name.
    edit->SetOnClick(MakeMethod(&form, "ButtonClick"));
    auto* unnamed = new TTestControl(&form);
    // Tag = 7 is this component's only non-default value, so it is the only property streamed for
    // it.
    unnamed->SetTag(7);

    const QString text = ComponentStreaming::ComponentToText(&form);
    const QString expected =
        "object frmMain: TTestForm\r\n"
        "  object Panel1: TTestControl\r\n"
        "    Align = Top\r\n"
        "    object Edit1: TTestControl\r\n"
        "      Text = 'It''s'\r\n"
        "      TextSettings.Font.Size = 24\r\n"
        "      Lines.Strings = (\r\n"
        "        'one'\r\n"
        "        'two')\r\n"
        "      Columns = <\r\n"
        "        item\r\n"
        "          Text = 'Col'\r\n"
        "        end>\r\n"
        "      Buddy = Panel1\r\n"
        "      OnClick = ButtonClick\r\n"
        "    end\r\n"
        "  end\r\n"
        "  object TTestControl\r\n"
        "    Tag = 7\r\n"
        "  end\r\n"
        "end\r\n";
    EXPECT_EQ(text, expected);
}

TEST(Streaming, NeverConstructsAClassThatDidNotOptInToInstanceDefaults)
{
    // A host or inspector class's constructor may open files or start a session: writing a
    // component must not run it. Its values are compared with the nearest platform ancestor.
    TTestForm form(nullptr);
    form.SetName("frmMain");
    auto* starter = new TTestStarter(&form);
    starter->SetName("Starter1");
    // Taken before streaming. An unchanged count afterwards shows that writing built no
    // TTestStarter.
    const int before = TTestStarter::Constructed;

    const QString text = ComponentStreaming::ComponentToText(&form);
    EXPECT_EQ(TTestStarter::Constructed, before);
    // Text = 'started' is still written, although no TTestStarter instance was built to supply
    // defaults.
    EXPECT_TRUE(text.contains("object Starter1: TTestStarter\r\n    Text = 'started'\r\n")) << text;
    // The registry flag that decides whether default values may come from a constructed instance
    // of the class.
    EXPECT_TRUE(ClassRegistry::Find(&TTestControl::staticMetaObject)->DefaultsFromInstance);
    EXPECT_FALSE(ClassRegistry::Find(&TTestStarter::staticMetaObject)->DefaultsFromInstance);
    EXPECT_TRUE(ClassRegistry::Find(&TComponent::staticMetaObject)->DefaultsFromInstance);
}

TEST(Settings, RoundTripIntoAnotherObjectOfTheSameClass)
{
    TTestForm form(nullptr);
    auto* a = new TTestControl(&form);
    a->SetName("Tree1");
    a->SetText("quote \" line\nä");
    a->SetAlign(TTestControl::TTestAlign::Right);
    a->SetVisible(false);
    a->SetSides(TTestControl::sLeft);
    a->SetTagFloat(1.5f);
    a->TextSettings()->Font()->SetSize(9.75);
    a->Lines()->SetText("x\r\ny");
    auto* col = a->Columns()->AddAs<TTestColumn>();
    col->SetText("Name");
    col->SetWidth(250);
    a->Columns()->AddAs<TTestColumn>()->SetText("Value");

    // "$type" comes first, and enumerations are stored as ordinals: Right is 4.
    const QString json = SettingsPersistence::SaveSettingsToText(a);
    EXPECT_TRUE(json.startsWith("{\"$type\":\"TTestControl\",\"Align\":4,")) << json.toStdString();
    EXPECT_TRUE(json.contains("\\u0022")) << "quotation mark escaped";
    EXPECT_TRUE(json.contains("\\u000A"));
    EXPECT_TRUE(json.contains("\\u00E4"));
    // Method bindings are not persisted as settings.
    EXPECT_FALSE(json.contains("OnClick"));

    QTemporaryDir dir;
    const QString file = dir.filePath("tree.json");
    SettingsPersistence::SaveSettingsToFile(a, file);
    auto* b = new TTestControl(&form);
    SettingsPersistence::LoadSettingsFromFile(b, file);
    EXPECT_EQ(b->Name(), "") << "the name is not a setting";
    EXPECT_EQ(b->Text(), a->Text());
    EXPECT_EQ(b->Align(), TTestControl::TTestAlign::Right);
    EXPECT_FALSE(b->Visible());
    EXPECT_EQ(b->Sides(), TTestControl::TTestSides(TTestControl::sLeft));
    EXPECT_EQ(b->TagFloat(), 1.5f);
    // The size 9.75 survives the round trip exactly.
    EXPECT_EQ(b->TextSettings()->Font()->Size(), 9.75);
    // Setting the text "x\r\ny" splits it into two lines, and those two lines are what come back.
    EXPECT_EQ(b->Lines()->List(), (QStringList{"x", "y"}));
    ASSERT_EQ(b->Columns()->Count(), 2);
    EXPECT_EQ(b->Columns()->ItemAs<TTestColumn>(0)->Width(), 250);
    EXPECT_EQ(b->Columns()->ItemAs<TTestColumn>(1)->Text(), "Value");
}

TEST(Settings, ReadingIsStrictAboutShapeAndLenientAboutMembers)
{
    TTestControl c(nullptr);
    // Other order, extra and unknown members, case-different names.
    SettingsPersistence::LoadSettingsFromText(
        &c, R"({"$type":"Whatever","visible":false,"Unknown":{"a":[1,2]},"ALIGN":5,"Text":"t"})");
    EXPECT_FALSE(c.Visible());
    EXPECT_EQ(c.Align(), TTestControl::TTestAlign::Client);
    EXPECT_EQ(c.Text(), "t");

    const struct {
        const char* Json;
        const char* Message;
    } bad[] = {
        {R"({"Text":"t","$type":"TTestControl"})", "\"$type\" property not found in Object descriptor."},
        {R"({"$type":"TTestControl","Text":)", nullptr},
        {R"({"$type":"TTestControl"} trailing)", nullptr},
        {R"([1,2])", nullptr},
        {R"({"$type":"TTestControl","Columns":[{"$type":"TNoSuchColumn"}]})", "Type \"TNoSuchColumn\" not found"},
    };
    // Any Exception counts as a refusal; the message is checked only where a case gives one.
    for (const auto& tc : bad) {
        try {
            SettingsPersistence::LoadSettingsFromText(&c, tc.Json);
            ADD_FAILURE() << "accepted " << tc.Json;
        } catch (const Exception& e) {
            if (tc.Message) {
                EXPECT_EQ(e.Message(), tc.Message);
            }
        }
    }
    // Deep nesting is refused, not a stack overflow.
    const QString deep = QString("[").repeated(100000);
    EXPECT_THROW(JSON::Parse(deep), EJSONException);
}

// A stored value the type cannot hold is refused like any other bad value, and the object keeps
// what it had: an enumeration never holds an ordinal it does not have, a date-time stays within
// what converts to a calendar date.
TEST(Settings, OutOfRangeEnumerationsAndDateTimesAreRefused)
{
    const struct {
        const char* Json;
        const char* Message;  // nullptr: accepted
    } cases[] = {
        {R"({"$type":"TTestControl","Align":99})", "Invalid property value '99' for Align"},
        {R"({"$type":"TTestControl","Align":-1})", "Invalid property value '-1' for Align"},
        {R"({"$type":"TTestControl","Align":2.5})", "Invalid property value '2.5' for Align"},
        {R"({"$type":"TTestControl","Align":1e308})", "Invalid property value '1e308' for Align"},
        {R"({"$type":"TTestControl","Align":"Sideways"})", "Invalid property value 'Sideways' for Align"},
        {R"({"$type":"TTestControl","Align":6})", nullptr},
        {R"({"$type":"TTestStamp","When":1e308})", "Invalid date-time value '1e308' for When"},
        {R"({"$type":"TTestStamp","When":-1e308})", "Invalid date-time value '-1e308' for When"},
        {R"({"$type":"TTestStamp","When":"1e308"})", "Invalid date-time value '\"1e308\"' for When"},
        {R"({"$type":"TTestStamp","When":2958466})", "Invalid date-time value '2958466' for When"},
        {R"({"$type":"TTestStamp","When":-693594})", "Invalid date-time value '-693594' for When"},
        {R"({"$type":"TTestStamp","When":-693593})", nullptr},
        {R"({"$type":"TTestStamp","When":2958465.99})", nullptr},
        {R"({"$type":"TTestStamp","Amount":1e308})", nullptr},  // a float that is no date-time
    };
    for (const auto& tc : cases) {
        TTestControl control(nullptr);
        TTestStamp stamp;
        // The JSON text picks the target: TTestStamp documents load into the stamp, the rest into
        // the control.
        TObject* target = QByteArray(tc.Json).contains("TTestStamp") ? static_cast<TObject*>(&stamp) : &control;
        try {
            SettingsPersistence::LoadSettingsFromText(target, tc.Json);
            EXPECT_EQ(tc.Message, nullptr) << "accepted " << tc.Json;
        } catch (const EConvertError& e) {
            ASSERT_NE(tc.Message, nullptr) << tc.Json << ": " << e.Message();
            EXPECT_EQ(e.Message(), tc.Message);
            // After a refusal, Align is still None and FWhen is still 0, so the load changed
            // neither object.
            EXPECT_EQ(control.Align(), TTestControl::TTestAlign::None);
            EXPECT_EQ(stamp.FWhen, 0);
        }
    }
    // Converting such a value gives no date rather than overflowing.
    for (const double bad : {1e308, -1e308, MaxDateTime, std::nan("")}) {
        // Even MaxDateTime itself and NaN give an invalid QDateTime. FormatDateTime still returns
        // non-empty text for them instead of failing.
        EXPECT_FALSE(QDateTimeFromDateTime(bad).isValid()) << bad;
        EXPECT_FALSE(FormatDateTime(QStringLiteral("yyyy-mm-dd"), bad).isEmpty());
    }
    // MinDateTime converts to midnight on 0001-01-01.
    EXPECT_EQ(QDateTimeFromDateTime(MinDateTime), QDateTime(QDate(1, 1, 1), QTime(0, 0)));
    bool ok = true;
    // 1e308 does not fit in 64 bits, so AsInt64 gives 0 and clears ok.
    EXPECT_EQ(JSON::Parse(QStringLiteral("[1e308]")).At(0).AsInt64(&ok), 0);
    EXPECT_FALSE(ok);
}

}  // namespace

// Integer properties are signed: -1 reads as "-1", and the 32-bit minimum -2147483648 writes and
// reads back as a negative ordinal.
TEST(PropInfo, NegativeIntegersReadBackSigned)
{
    TTestControl c(nullptr);
    c.SetTag(-1);
    EXPECT_EQ(GetPropText(&c, QStringLiteral("Tag")), QStringLiteral("-1"));
    SetPropText(&c, QStringLiteral("Tag"), QStringLiteral("-2147483648"));
    EXPECT_EQ(GetOrdProp(&c, *GetPropInfo(c.ClassType(), QStringLiteral("Tag"))), -2147483648LL);
}
