/*
 * Tests the session steps and info items on their own, without a store. It checks their display
 * and report texts, and their JSON writing and reading through ToJSON, FromJSON and
 * ObjectJSON::Write. Expected outputs are exact: member order, escaping, number precision, error
 * messages and the truncation of a long manifest. Tests that read or write nested objects by class
 * name call ZKRegisterSessionClasses first. The info-item tests compare collected operating
 * system, build and time-zone facts with what QSysInfo and QTimeZone report.
 */
#include "inspector/session/sessioninfoitems.h"
#include "inspector/session/sessionstore.h"

#include "common/kestrin_test.h"
#include "platform/rtl/json.h"
#include "platform/rtl/persistence.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <functional>

namespace {

// The opening tag every DTSString starts with; the two spaces before face are part of the expected
// text.
const QString kDTSPrefix = QStringLiteral("<FONT color=\"#003399\"  face=\"Consolas\" >");

// Top-level member names of a JSON object in document order, which the member-order test relies
// on.
QStringList MemberNames(const QString& AJson)
{
    QStringList names;
    const TJSONValue doc = JSON::Parse(AJson);
    for (const auto& m : doc.Members())
        names.append(m.first);
    return names;
}

TEST(SessionStepTexts, BookmarkShowsTimeThenLevelThenMessage)
{
    TZKSSessionBookmark b(QStringLiteral("look here"));
    // The seven milliseconds are shown padded to three digits, as "09:05:03.007".
    b.SetDTS(EncodeDateTime(2026, 3, 1, 9, 5, 3, 7));
    EXPECT_EQ(b.DTSString(), kDTSPrefix + "09:05:03.007</FONT> :: ");
    // A new bookmark has level Info. The display text is time, level, " : " and message.
    EXPECT_EQ(b.DisplayString(), b.DTSString() + "Info : look here");
    b.SetLevel(TZKSSessionBookmark::sblError);
    EXPECT_EQ(b.DisplayString(), b.DTSString() + "Error : look here");
    // The report text leaves the level out but keeps the " : ".
    EXPECT_EQ(b.ReportHtmlText(), b.DTSString() + " : look here");
    // A level read from a damaged store shows no level text rather than crashing.
    b.SetLevel(static_cast<TZKSSessionBookmarkLevel>(7));
    EXPECT_EQ(b.DisplayString(), b.DTSString() + " : look here");
}

TEST(SessionStepTexts, ScreenShotAndLogAndBitmapTexts)
{
    TZKSSessionScreenShot s(QStringLiteral("frmMain"), QStringLiteral("msg"), true);
    // Shows the message, the form name and "Screen Shot " with its trailing space.
    EXPECT_EQ(s.DisplayString(), s.DTSString() + "msg frmMain Screen Shot ");
    TZKSSessionStepLog l(QStringLiteral("hello"), false);
    EXPECT_EQ(l.DisplayString(), l.DTSString() + "hello");
    EXPECT_EQ(l.ReportHtmlText(), l.DTSString() + " : hello");
    TZKSSessionStepBitmap bm(QStringLiteral("pic"));
    EXPECT_EQ(bm.DisplayString(), bm.DTSString() + "pic");
    // A bitmap step receives a GUID when it is built.
    EXPECT_FALSE(bm.BMGuid().IsEmpty());
    TZKSSessionStepInfoTree t(QStringLiteral("tree"), QStringLiteral("json"));
    // Info stream files are named "InfoStreams/", the GUID string, a dot and the extension given
    // at construction.
    EXPECT_EQ(t.InfoStreamHeader()->InfoStreamFileName(),
              "InfoStreams/" + t.InfoStreamHeader()->InfoStreamGuidString() + ".json");
}

TEST(SessionStepTexts, InspectorStepTexts)
{
    TZKSSessionStepInspector empty(QStringLiteral("changed"));
    // With no property, values or path set, the report text is empty, while the display text still
    // lays out every heading.
    EXPECT_EQ(empty.ReportHtmlText(), QString());
    EXPECT_EQ(empty.DisplayString(), empty.DTSString()
                                         + "changed<BR><FONT color=\"#800000\"><B>Property Changed:</B> </FONT><BR>"
                                           "<FONT color=\"#993366\"><B>Before:</B> </FONT><BR>"
                                           "<FONT color=\"#0000FF\"><B>After:</B> </FONT> <BR> path= ");

    // Each "|" in a component path is shown as this red backslash, with a space on either side.
    const QString red = QStringLiteral(" <FONT color=\"#FF0000\">\\</FONT> ");
    struct Case {
        QString Path, Expected;
    } cases[] = {
        {"frmMain|Panel1|Edit1", "frmMain" + red + "Panel1" + red + "Edit1"},
        {"frmMain|}TLayout{", "frmMain" + red + "<FONT color=\"#800000\">TLayout</FONT>"},
        {"a}b|c", "a}b" + red + "c"},  // "}" without "{" stays
        {"", ""},
    };
    for (const Case& c : cases) {
        TZKSSessionStepInspector s;
        s.SetCompPath(c.Path);
        EXPECT_EQ(s.CompDisplayPath(), c.Expected) << c.Path;
    }
}

TEST(SessionJSON, EveryClassWritesItsMembersInCaseInsensitiveOrder)
{
    // Nested lists and class lookups by name need the session classes registered.
    ZKRegisterSessionClasses();
    struct Case {
        TZKSPersistent* Object;
        QStringList Members;
    } cases[] = {
        {new TZKSSessionStepLog, {"DTS", "ID", "StepMessage", "SysGenerated"}},
        {new TZKSSessionScreenShot, {"BitmapString", "DTS", "FormName", "ID", "StepMessage", "SysGenerated"}},
        {new TZKSSessionBookmark, {"DTS", "ID", "Level", "StepMessage", "SysGenerated"}},
        {new TZKSSessionStepInfoStream, {"DTS", "ID", "InfoStreamHeader", "StepMessage", "SysGenerated"}},
        {new TZKSSessionStepInfoTree, {"DTS", "ID", "InfoStreamHeader", "StepMessage", "SysGenerated"}},
        {new TZKSSessionInfoStreamHeader, {"InfoStreamExtension", "InfoStreamGuidString"}},
        {new TZKSSessionStepBitmap, {"BitmapGuid", "DTS", "ID", "StepMessage", "SysGenerated"}},
        {new TZKSSessionCompExport, {"DTS", "ID", "StepMessage", "SysGenerated", "TxtExport"}},
        {new TZKSSessionStepInspector,
         {"CompPath", "DTS", "ID", "PreviousValue", "PropertyName", "PropertyValue", "ScreenDiffs", "StepMessage",
          "SysGenerated"}},
        {new TZKSSessionScreenDiff, {"AfterGuidStr", "BeforeGuidStr", "ScreenName"}},
        {new TZKSSessionAppOSInfo,
         {"Architecture", "Build", "Major", "Minor", "Name", "Platform", "ServicePackMajor", "ServicePackMinor"}},
        {new TZKSSessionAppBuildInfo, {"CompileDefined", "CompileOptions", "CompilerVer", "SysDefined"}},
        {new TZKSSessionAppInfo, {"AppName", "AppPath", "WorkDir"}},
        {new TZKSSessionAppPathInfo,
         {"CachePath", "DocumentsPath", "DownloadsPath", "HomePath", "LibraryPath", "PublicPath", "SharedDocumentsPath",
          "SharedDownloadsPath", "TempPath"}},
        {new TZKSSessionAppTimeInfo,
         {"ISO8601False", "ISO8601True", "TZAbbreviation", "TZDisplayName", "TZHasDST", "TZID", "TZIsAmbiguous",
          "TZIsDaylight", "TZIsInvalid", "TZIsStandard", "TZUtcOffset"}},
        {new TZKSupSessionInfo, {"ApplicationName", "StartTime", "Version"}},
        {new TZKSupSessionStepInfo, {"ClassTypeName", "ID"}},
        {new TZKSupSessionManifest, {"ApplicationName", "Bitmaps", "EndTime", "InfoStreams", "StartTime", "StepInfos"}},
    };
    // Every class writes "$type" first, holding its class name, and then its members in
    // case-insensitive name order. Each object is made on the heap and deleted once checked.
    for (const Case& c : cases) {
        const QString json = c.Object->ToJSON();
        EXPECT_EQ(MemberNames(json), QStringList{"$type"} + c.Members) << json;
        EXPECT_TRUE(json.startsWith("{\"$type\":\"" + c.Object->ClassName() + "\"")) << json;
        delete c.Object;
    }
}

TEST(SessionJSON, LogStepIsWrittenByteForByte)
{
    TZKSSessionStepLog s(QStringLiteral("Say \"hi\"\nto Zoë\\"), false);
    s.SetDTS(46082.5);
    s.SetIDString(QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_EQ(s.ToJSON(), "{\"$type\":\"TZKSSessionStepLog\",\"DTS\":46082.5,"
                          "\"ID\":\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\","
                          "\"StepMessage\":\"Say \\u0022hi\\u0022\\u000Ato Zo\\u00EB\\u005C\",\"SysGenerated\":false}");
    TZKSSessionStepLog back;
    // Reading the written text back restores message, ID, time stamp and flag.
    back.FromJSON(s.ToJSON());
    EXPECT_EQ(back.StepMessage(), s.StepMessage());
    EXPECT_EQ(back.IDGUID(), s.IDGUID());
    EXPECT_EQ(back.DTS(), 46082.5);
    EXPECT_FALSE(back.SysGenerated());
}

TEST(SessionJSON, NestedObjectsListsAndNumbers)
{
    ZKRegisterSessionClasses();
    TZKSSessionBookmark b(QStringLiteral("x"));
    b.SetLevel(TZKSSessionBookmark::sblWarn);
    // Levels are written as numbers; sblWarn is 1.
    EXPECT_TRUE(b.ToJSON().contains("\"Level\":1,")) << b.ToJSON();

    TZKSSessionAppBuildInfo empty;
    // Empty string lists are written as [] and an empty string as "".
    EXPECT_EQ(empty.ToJSON(), "{\"$type\":\"TZKSSessionAppBuildInfo\",\"CompileDefined\":[],\"CompileOptions\":[],"
                              "\"CompilerVer\":\"\",\"SysDefined\":[]}");

    TZKSSessionStepInspector step(QStringLiteral("changed"), false);
    step.SetPropertyName(QStringLiteral("Text"));
    auto* diff = new TZKSSessionScreenDiff(QStringLiteral("frmMain"));
    diff->SetBeforeGuid(NewGUID());
    diff->SetAfterGuid(NewGUID());
    step.ScreenDiffs()->Add(diff);
    const QString json = step.ToJSON();
    // Each list element is a full object with its own "$type".
    EXPECT_TRUE(json.contains("\"ScreenDiffs\":[{\"$type\":\"TZKSSessionScreenDiff\",\"AfterGuidStr\":\"")) << json;
    TZKSSessionStepInspector back;
    back.FromJSON(json);
    ASSERT_EQ(back.ScreenDiffs()->Count(), 1);
    EXPECT_EQ(back.ScreenDiff(0)->ScreenName(), "frmMain");
    EXPECT_EQ(back.ScreenDiff(0)->AfterGuid(), diff->AfterGuid());

    TZKSSessionStepInfoTree tree(QStringLiteral("t"), QStringLiteral("json"));
    TZKSSessionStepInfoTree treeBack;
    treeBack.FromJSON(tree.ToJSON());
    EXPECT_EQ(treeBack.InfoStreamHeader()->InfoStreamFileName(), tree.InfoStreamHeader()->InfoStreamFileName());

    // Time stamps keep 15 significant digits.
    TZKSSessionStepLog t;
    // 15 significant digits keep 46082.123456789: five digits before the point and ten after.
    t.SetDTS(46082.123456789012345);
    EXPECT_TRUE(t.ToJSON().contains("\"DTS\":46082.123456789,")) << t.ToJSON();
}

TEST(SessionJSON, ReadingAcceptsAnyMemberOrderAndExtraMembers)
{
    const QString guid = QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    TZKSSessionBookmark b;
    // Reading ignores the top-level "$type" value, matches member names without regard to case,
    // skips unknown members and nulls, and accepts a lower-case GUID.
    b.FromJSON("{\"$type\":\"Whatever\",\"sysgenerated\":false,\"Extra\":{\"a\":[1,2]},\"Level\":2,"
               "\"StepMessage\":\"m\",\"id\":\"" + guid.toLower() + "\",\"DTS\":2.25,\"More\":null}");
    EXPECT_EQ(b.Level(), TZKSSessionBookmark::sblError);
    EXPECT_EQ(b.StepMessage(), "m");
    // The ID is handed back in upper case with braces, whatever case was read.
    EXPECT_EQ(b.IDString(), guid);
    EXPECT_EQ(b.DTS(), 2.25);
    EXPECT_FALSE(b.SysGenerated());
}

TEST(SessionJSON, ReadingErrors)
{
    ZKRegisterSessionClasses();
    struct Case {
        const char* Json;
        const char* Message;  // part of the error text
    } cases[] = {
        {"{\"DTS\":1,\"$type\":\"TZKSSessionStepLog\"}", "\"$type\" property not found in Object descriptor."},
        {"{}", "\"$type\" property not found in Object descriptor."},
        {"{\"$type\":\"TZKSSessionStepInspector\",\"ScreenDiffs\":[{\"$type\":\"TNoSuchDiff\"}]}", "Type \"TNoSuchDiff\" not found"},
        {"{\"$type\":\"TZKSSessionStepLog\",\"ID\":\"{not-a-guid}\"}", "is not a valid GUID value"},
        {"{\"$type\":\"TZKSSessionStepLog\",\"ID\":\"00112233-4455-6677-8899-AABBCCDDEEFF\"}", "is not a valid GUID value"},
        {"{\"$type\":\"TZKSSessionStepLog\",", "Invalid JSON"},
        {"[1,2]", "JSON object expected"},
        // An element must be of the list's class, whatever else is registered.
        {"{\"$type\":\"TZKSSessionStepInspector\",\"ScreenDiffs\":[{\"$type\":\"TZKSSessionStepLog\"}]}", "is not a"},
    };
    for (const Case& c : cases) {
        // Each case reads into a fresh inspector step, and the failure must arrive as an Exception
        // whose message contains the expected text.
        TZKSSessionStepInspector s;
        try {
            s.FromJSON(QString::fromUtf8(c.Json));
            ADD_FAILURE() << "no error for " << c.Json;
        } catch (const Exception& E) {
            EXPECT_TRUE(E.Message().contains(QString::fromUtf8(c.Message))) << E.Message() << " for " << c.Json;
        }
    }
}

// Stored values a step or manifest cannot hold are refused, as the store's readers expect of
// any bad value (a step is then restored without them, with "Json Load error").
TEST(SessionJSON, OutOfRangeLevelsAndTimesAreRefused)
{
    const struct {
        // A maker for each case, since the cases need objects of different classes.
        std::function<std::unique_ptr<TZKSPersistent>()> Make;
        const char* Json;
        const char* Message;
    } cases[] = {
        {[] { return std::make_unique<TZKSSessionBookmark>(); }, R"({"$type":"TZKSSessionBookmark","Level":99})",
         "Invalid property value '99' for Level"},
        {[] { return std::make_unique<TZKSSessionBookmark>(); }, R"({"$type":"TZKSSessionBookmark","DTS":1e308})",
         "Invalid date-time value '1e308' for DTS"},
        {[] { return std::make_unique<TZKSupSessionManifest>(); }, R"({"$type":"TZKSupSessionManifest","EndTime":-1e308})",
         "Invalid date-time value '-1e308' for EndTime"},
        {[] { return std::make_unique<TZKSupSessionInfo>(); }, R"({"$type":"TZKSupSessionInfo","StartTime":1e300})",
         "Invalid date-time value '1e300' for StartTime"},
    };
    for (const auto& c : cases) {
        auto object = c.Make();
        try {
            object->FromJSON(QString::fromUtf8(c.Json));
            ADD_FAILURE() << "accepted " << c.Json;
        } catch (const EConvertError& E) {
            // The whole message must match, quoting the stored value and the member name.
            EXPECT_EQ(E.Message(), c.Message);
        }
    }
}

TEST(SessionJSON, ManifestCommentIsThePrefixOfTheFullText)
{
    ZKRegisterSessionClasses();
    TZKSupSessionManifest m(QStringLiteral("app"));
    // 2000 step entries push the manifest's JSON past 65535 characters.
    for (int i = 0; i < 2000; ++i)
        m.AddStep(NewGUID(), QStringLiteral("TZKSSessionStepLog"));
    const QString full = m.ToJSON();
    ASSERT_GT(full.size(), 65535);
    TJSONWriteOptions options;
    options.MaxLength = 65535;
    // With MaxLength set, the writer returns exactly the leading MaxLength characters of the full
    // text. With a limit above the length, it returns the whole text.
    EXPECT_EQ(ObjectJSON::Write(&m, options), full.left(65535));
    options.MaxLength = full.size() + 10;
    EXPECT_EQ(ObjectJSON::Write(&m, options), full);

    TZKSupSessionManifest back;
    back.FromJSON(full);
    ASSERT_EQ(back.StepInfos()->Count(), 2000);
    // ClassInst resolves a stored class name to its meta object, and gives nullptr for a name no
    // class has.
    EXPECT_EQ(back.StepInfo(1999)->ClassInst(), &TZKSSessionStepLog::staticMetaObject);
    TZKSupSessionStepInfo unknown(NewGUID(), QStringLiteral("TNotAStep"));
    EXPECT_EQ(unknown.ClassInst(), nullptr);
}

TEST(SessionInfoItems, WriteAndReadReportThroughFlags)
{
    TZKSSessionAppInfo app(true);
    EXPECT_EQ(app.AppName(), "not set");
    app.SetAppPath(QStringLiteral("/opt/app/bin/app"));
    QBuffer stream;
    // Writing marks the item saved and leaves the stream at position 0, so it can be read back
    // straight away.
    app.WriteInfo(stream);
    EXPECT_TRUE(app.Saved());
    EXPECT_EQ(stream.pos(), 0);
    TZKSSessionAppInfo back(false);
    // A successful read sets both Reloaded and Saved.
    back.ReadInfo(stream);
    EXPECT_TRUE(back.Reloaded());
    EXPECT_TRUE(back.Saved());
    EXPECT_EQ(back.AppPath(), "/opt/app/bin/app");

    QBuffer bad;
    bad.setData("{\"AppName\":\"x\"}");
    bad.open(QIODevice::ReadOnly);
    TZKSSessionAppInfo failed(false);
    // JSON with no "$type" member fails silently: Reloaded stays false while Saved is still set.
    failed.ReadInfo(bad);  // never raises
    EXPECT_FALSE(failed.Reloaded());
    EXPECT_TRUE(failed.Saved());
}

TEST(SessionInfoItems, OperatingSystemAndBuildFacts)
{
    TZKSSessionAppOSInfo os(true);
    EXPECT_EQ(os.FPlatform, "Linux");
    EXPECT_EQ(os.FArchitecture, TZKSSessionAppOSInfo::ArchitectureText(QSysInfo::currentCpuArchitecture()));
    EXPECT_EQ(os.FName, QSysInfo::prettyProductName());
    const QStringList kernel = QSysInfo::kernelVersion().split('.');
    ASSERT_GE(kernel.size(), 2);
    EXPECT_EQ(os.FMajor, kernel.at(0).toInt());
    // The minor number is the second dot-separated part of the kernel version with everything from
    // its first non-digit cut off; for example, "15rc" gives 15.
    EXPECT_EQ(os.FMinor, QString(kernel.at(1)).remove(QRegularExpression("[^0-9].*")).toInt());
    EXPECT_EQ(TZKSSessionAppOSInfo::ArchitectureText("x86_64"), "X64");
    EXPECT_EQ(TZKSSessionAppOSInfo::ArchitectureText("arm64"), "Arm64");
    // Any architecture name outside the known set maps to "Unknown Architecture".
    EXPECT_EQ(TZKSSessionAppOSInfo::ArchitectureText("riscv64"), "Unknown Architecture");

    TZKSSessionAppBuildInfo build(true);
    EXPECT_FALSE(build.FCompilerVer.isEmpty());
    EXPECT_TRUE(build.CompileDefined()->List().contains("KESTRIN_PROJECT_DEFINED"));
    EXPECT_TRUE(build.SysDefined()->List().contains("LINUX"));
    for (const QString& option : build.CompileOptions()->List())
        EXPECT_TRUE(QRegularExpression("^[A-Z][+-] : \\S.*$").match(option).hasMatch()) << option;
    EXPECT_TRUE(build.ToJSON().contains("\"CompileDefined\":[\"KESTRIN_PROJECT_DEFINED\""));
}

TEST(SessionInfoItems, TimeZoneFactsIncludingSkippedAndRepeatedHours)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        QDate Date;
        QTime Time;
        bool Standard, Daylight, Ambiguous, Invalid;
        const char* Offset;
        const char* Iso;
        const char* Abbreviation;
    } cases[] = {
        {{2026, 1, 15}, {9, 5, 3, 7}, true, false, false, false, "01:00:00", "2026-01-15T09:05:03.007+01:00", "CET"},
        {{2026, 7, 15}, {12, 0}, false, true, false, false, "02:00:00", "2026-07-15T12:00:00.000+02:00", "CEST"},
        // 02:30 on the last Sunday of October happens twice: the standard-time facts are given.
        {{2026, 10, 25}, {2, 30}, false, false, true, false, "01:00:00", "2026-10-25T02:30:00.000+01:00", "CET"},
        // 02:30 on the last Sunday of March never happens.
        {{2026, 3, 29}, {2, 30}, false, false, false, true, "01:00:00", "2026-03-29T02:30:00.000+01:00", "CET"},
    };
    for (const Case& c : cases) {
        TZKSSessionAppTimeInfo t;
        t.CollectInfoAt(berlin, c.Date, c.Time);
        // A date and time label for the failure messages.
        const QString at = c.Date.toString(Qt::ISODate) + " " + c.Time.toString();
        EXPECT_EQ(t.FIsStandard, c.Standard) << at;
        EXPECT_EQ(t.FIsDaylight, c.Daylight) << at;
        EXPECT_EQ(t.FIsAmbiguous, c.Ambiguous) << at;
        EXPECT_EQ(t.FIsInvalid, c.Invalid) << at;
        EXPECT_TRUE(t.FHasDst) << at;
        EXPECT_EQ(t.FUtcOffset, c.Offset) << at;
        EXPECT_EQ(t.FISO8601False, c.Iso) << at;
        // The "true" form is the first 23 characters of the offset form, the local date and time
        // to milliseconds, followed by Z.
        EXPECT_EQ(t.FISO8601True, QString(c.Iso).left(23) + "Z") << at;
        EXPECT_EQ(t.FAbbreviation, c.Abbreviation) << at;
        EXPECT_EQ(t.FID, "Europe/Berlin");
    }

    TZKSSessionAppTimeInfo ny;
    ny.CollectInfoAt(QTimeZone("America/New_York"), {2026, 1, 15}, {8, 0});
    EXPECT_EQ(ny.FUtcOffset, "-05:00:00");
    EXPECT_EQ(ny.FISO8601False, "2026-01-15T08:00:00.000-05:00");
    TZKSSessionAppTimeInfo utc;
    utc.CollectInfoAt(QTimeZone("UTC"), {2026, 1, 15}, {8, 0});
    // In UTC both ISO forms are the same, there is no daylight saving, and the time counts as
    // standard.
    EXPECT_EQ(utc.FISO8601False, utc.FISO8601True);
    EXPECT_FALSE(utc.FHasDst);
    EXPECT_TRUE(utc.FIsStandard);
}

}  // namespace
