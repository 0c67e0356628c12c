/*
 * Tests the HTML session report by building finished sessions with TZKSSession, writing them out
 * with ZKSessionReport::WriteReportFile, and taking the output apart with Parse. Parse reads the
 * page as XML and collects step ids, image sources, links, element names and all character text.
 * MakeSession builds one session holding every kind of step, with markup in host texts, and runs
 * ZKScreenDiff::AnalyzeFile on it before the report opens it. The sessions live in inner blocks,
 * and their store paths are used only after the session objects are gone. Each fixture test runs
 * in SessionTempTest's fresh TMPDIR.
 */
#include "inspector/session/screendiff.h"
#include "inspector/session/sessionreport.h"

#include "session_test_util.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// Adds nothing to SessionTempTest, so every report test gets its own temporary folder as TMPDIR.
class SessionReportTest : public SessionTempTest {};

// Markup that is put into host texts; the report must show it as text and never produce a script
// element from it.
const QString kScript = QStringLiteral("<script>alert(1)</script>");

// A solid RGB32 picture, 64 by 48 unless given other sizes.
QImage Filled(QRgb AColor, int AWidth = 64, int AHeight = 48)
{
    QImage img(AWidth, AHeight, QImage::Format_RGB32);
    img.fill(AColor);
    return img;
}

// A finished, analysed session with one step of every kind; host texts carry markup.
QString MakeSession(int& APictures)
{
    // Declared outside the block so the path outlives the session object.
    QString path;
    {
        // The application name carries the markup too; the report heading must show it as "Session
        // report: " followed by the text.
        TZKSSession session(kScript);
        session.AddStep(QStringLiteral("log ") + kScript, false);
        session.AddScreenShot(QStringLiteral("frmMain"), std::make_unique<QImage>(Filled(qRgb(200, 0, 0))), true, QStringLiteral("start"));
        // The previous value holds an ampersand and double quotes so that attribute and text
        // escaping are both exercised.
        auto* change = new TZKSSessionStepInspector(QStringLiteral("Edit1.Text changed"), false);
        change->SetPropertyName(QStringLiteral("Text"));
        change->SetPreviousValue(QStringLiteral("old & \"quoted\""));
        change->SetPropertyValue(kScript);
        change->SetCompPath(QStringLiteral("frmMain|Panel1|Edit1"));
        auto* diff = new TZKSSessionScreenDiff(QStringLiteral("frmMain"));
        diff->SetBeforeGuid(NewGUID());
        diff->SetAfterGuid(NewGUID());
        // The after picture differs from the white before picture in two separate places: a 3 by 3
        // black block at x and y 10 to 12, and a 10-pixel line at y 20, x 30 to 39. The test
        // expects "2 area(s) differ" from this.
        QImage after = Filled(qRgb(255, 255, 255));
        for (int y = 10; y < 13; ++y)
            for (int x = 10; x < 13; ++x)
                after.setPixel(x, y, 0);
        for (int x = 30; x < 40; ++x)
            after.setPixel(x, 20, 0);
        // The before and after pictures are stored under the diff's own GUIDs, which is how the
        // report finds them.
        session.AddBitmap(std::make_unique<QImage>(Filled(qRgb(255, 255, 255))), diff->BeforeGuid());
        session.AddBitmap(std::make_unique<QImage>(after), diff->AfterGuid());
        change->ScreenDiffs()->Add(diff);
        session.StepAdd(change);
        // The newline is kept so the test can check that the line break survives in the report
        // text.
        auto* mark = new TZKSSessionBookmark(QStringLiteral("Look here ") + kScript + QStringLiteral("\nsecond line"));
        mark->SetLevel(TZKSSessionBookmark::sblWarn);
        session.StepAdd(mark);
        auto* exp = new TZKSSessionCompExport(QStringLiteral("export"), true);
        exp->SetTxtExport(QStringLiteral("object Edit1: TEdit\n  Text = '") + kScript + QStringLiteral("'\nend"));
        session.StepAdd(exp);
        auto* tree = new TZKSSessionStepInfoTree(QStringLiteral("tree"), QStringLiteral("json"));
        QBuffer stream;
        // Two texts on the root node, both in markup; the test expects them read as "Root — x",
        // tags dropped and texts joined.
        stream.setData(R"({"$type":"TTMSFNCTreeView","Nodes":[{"Texts":["<B>Root</B>","<script>x</script>"],"Nodes":[{"Texts":["Leaf node"]}]}]})");
        // The buffer has to be open for reading before AddInfoStream consumes it.
        stream.open(QIODevice::ReadOnly);
        session.AddInfoStream(stream, tree->InfoStreamHeader());
        session.StepAdd(tree);
        path = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    // The analysis runs on the finished file and supplies the score and areas the report prints.
    ZKScreenDiff::AnalyzeFile(path);
    // Three pictures are embedded: the screenshot and the before and after of the one diff.
    APictures = 3;
    return path;
}

// What Parse gathers. Text is every character run joined with no separator, so adjacent cells run
// together.
struct TParsed {
    QString Error;
    QStringList StepIds;
    QStringList StepClasses;
    QStringList ImageSources;
    QStringList Links;
    QStringList Elements;
    int Diffs = 0;
    QString Text;
};

// The page has to be well-formed XML for this to succeed. Any reader error is returned with its
// line number instead of throwing.
TParsed Parse(const QByteArray& AHtml)
{
    TParsed p;
    QXmlStreamReader xml(AHtml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            p.Elements.append(name);
            const QString cls = xml.attributes().value(QStringLiteral("class")).toString();
            // Each article element is one step, identified by its id and class.
            if (name == QLatin1String("article")) {
                p.StepIds.append(xml.attributes().value(QStringLiteral("id")).toString());
                p.StepClasses.append(cls);
            }
            if (name == QLatin1String("img"))
                p.ImageSources.append(xml.attributes().value(QStringLiteral("src")).toString());
            if (name == QLatin1String("a"))
                p.Links.append(xml.attributes().value(QStringLiteral("href")).toString());
            // Counts any element whose class is exactly "diff", whatever its tag.
            if (cls == QLatin1String("diff"))
                ++p.Diffs;
        } else if (xml.isCharacters()) {
            p.Text += xml.text();
        }
    }
    if (xml.hasError())
        p.Error = xml.errorString() + QStringLiteral(" at line %1").arg(xml.lineNumber());
    return p;
}

TEST_F(SessionReportTest, ReportHoldsEveryStepAndPictureEscapedAndSelfContained)
{
    int pictures = 0;
    const QString store = MakeSession(pictures);
    std::unique_ptr<TZKSSession> session = ZKSessionReport::OpenSession(store);
    const QString out = TempPath() + "/report.html";
    QStringList problems;
    ZKSessionReport::WriteReportFile(*session, store, out, &problems);
    // Problems that the writer collects; a complete session must produce none.
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    const QByteArray html = ReadFileBytes(out);
    ASSERT_TRUE(html.startsWith("<!DOCTYPE html>"));

    const TParsed p = Parse(html);
    ASSERT_TRUE(p.Error.isEmpty()) << p.Error.toStdString();
    // Every step in order, every picture embedded, links only inside the page.
    ASSERT_EQ(p.StepIds.size(), session->StepCount());
    // Ids run step-1, step-2 and so on, in session order.
    for (int i = 0; i < p.StepIds.size(); ++i)
        EXPECT_EQ(p.StepIds.at(i), QStringLiteral("step-%1").arg(i + 1));
    EXPECT_EQ(p.ImageSources.size(), pictures);
    for (const QString& src : p.ImageSources)
        EXPECT_TRUE(src.startsWith(QStringLiteral("data:image/png;base64,iVBORw0KGgo"))) << src.left(40).toStdString();
    EXPECT_FALSE(p.Links.isEmpty());
    for (const QString& link : p.Links)
        EXPECT_TRUE(link.startsWith(u'#')) << link.toStdString();
    // The analysed change draws its two areas (above the noise level) on both pictures; the
    // bookmark stands out.
    EXPECT_EQ(p.Diffs, 4);
    static const QRegularExpression score(QStringLiteral("Score 0\\.\\d{4}, 2 area\\(s\\) differ"));
    EXPECT_TRUE(p.Text.contains(score)) << "the score with four decimals";
    EXPECT_TRUE(p.StepClasses.contains(QStringLiteral("step kind-bookmark bookmark")));
    // Host texts are text: no script element anywhere, the text shown as it was.
    EXPECT_FALSE(p.Elements.contains(QStringLiteral("script")));
    // The raw bytes are checked as well, so markup can appear only in escaped form.
    EXPECT_FALSE(html.contains("<script"));
    // After the reader unescapes them, the host texts read exactly as they were given.
    EXPECT_TRUE(p.Text.contains(QStringLiteral("log ") + kScript));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("Session report: ") + kScript));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("Text = '") + kScript));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("old & \"quoted\"")));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("Look here ") + kScript + QStringLiteral("\nsecond line")));
    // The tree is readable as text; facts and contents are there.
    EXPECT_TRUE(p.Text.contains(QStringLiteral("Root — x")));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("Leaf node")));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("By form")));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("Time zone")));
    // No external references, so the page stands alone.
    EXPECT_FALSE(html.contains("http://"));
    EXPECT_FALSE(html.contains("https://"));
}

// Escape turns markup characters into entities, with the apostrophe as &#39; and & also escaped
// inside an existing entity. Tab and newline are kept. NUL, ESC, U+FFFF and a lone high surrogate
// each become U+FFFD, while a proper surrogate pair passes unchanged.
TEST(SessionReport, EscapeLeavesNoMarkupAndNoCharacterHtmlForbids)
{
    const struct {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("<a href='x'>&amp;\"</a>"), QStringLiteral("&lt;a href=&#39;x&#39;&gt;&amp;amp;&quot;&lt;/a&gt;")},
        {QStringLiteral("tab\tline\nok"), QStringLiteral("tab\tline\nok")},
        {QString(QChar(0)) + QChar(0x1b) + QChar(0xFFFF), QString(3, QChar(0xFFFD))},
        {QString(QChar(0xD800)) + u'x', QString(QChar(0xFFFD)) + u'x'},
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZKSessionReport::Escape(c.In), c.Out) << c.In.toStdString();
}

TEST_F(SessionReportTest, PicturesThatCannotBeReadAreNamedInTheirPlace)
{
    QString store;
    TGUID missing = NewGUID();
    {
        TZKSSession session(QStringLiteral("app"));
        // The screenshot points at a GUID for which no bitmap was ever stored.
        auto* shot = new TZKSSessionScreenShot(QStringLiteral("frmMain"), QStringLiteral("shot"), true);
        shot->SetBitmapGuid(missing);
        session.StepAdd(shot);
        store = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    std::unique_ptr<TZKSSession> session = ZKSessionReport::OpenSession(store);
    QStringList problems;
    ZKSessionReport::WriteReportFile(*session, store, TempPath() + "/r.html", &problems);
    // Exactly one problem is reported, and it names the GUID. The page still parses, shows no img
    // and names the GUID in its text.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(GUIDToString(missing)));
    const TParsed p = Parse(ReadFileBytes(TempPath() + "/r.html"));
    EXPECT_TRUE(p.Error.isEmpty()) << p.Error.toStdString();
    EXPECT_TRUE(p.ImageSources.isEmpty());
    EXPECT_TRUE(p.Text.contains(GUIDToString(missing)));
}

TEST_F(SessionReportTest, AnUnfinishedFileIsReportedFromWhatItHoldsAndSaysSo)
{
    const QString copy = TempPath() + "/PLV.crashed.2026-12-13_10-00-00.vamoinsp";
    {
        TZKSSession live(QStringLiteral("crashed"));
        live.AddStep(QStringLiteral("before the crash"), false);
        // The copy is taken while the session is still alive, so it holds an unfinished store.
        ASSERT_TRUE(QFile::copy(live.SessionPath(), copy));
    }
    std::unique_ptr<TZKSSession> session = ZKSessionReport::OpenSession(copy);
    // The problems list is left out here; the page itself must report that the file is damaged or
    // unfinished.
    ZKSessionReport::WriteReportFile(*session, copy, TempPath() + "/crashed.html");
    const TParsed p = Parse(ReadFileBytes(TempPath() + "/crashed.html"));
    EXPECT_TRUE(p.Error.isEmpty()) << p.Error.toStdString();
    EXPECT_EQ(p.StepIds.size(), 1);
    EXPECT_TRUE(p.Text.contains(QStringLiteral("before the crash")));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("damaged or not finished")));
}

}  // namespace

namespace {

// An inspector step with the given component path, property and before and after values, flagged
// true.
TZKSSessionStepInspector* Change(const QString& APath, const QString& AProperty, const QString& ABefore, const QString& AAfter)
{
    auto* s = new TZKSSessionStepInspector(QStringLiteral("Object Inspector Modification"), true);
    s->SetCompPath(APath);
    s->SetPropertyName(AProperty);
    s->SetPreviousValue(ABefore);
    s->SetPropertyValue(AAfter);
    return s;
}

}  // namespace

// The report lists every changed property once, with its first and last value, the reverted
// ones marked; host texts stay text.
TEST_F(SessionReportTest, ChangesTableHasOneRowAPropertyAndMarksTheReverted)
{
    QString store;
    {
        // Edit1 Text goes from kScript to y, z, then back to y: 3 changes, first kScript, last y,
        // marked "changed". The label size goes 12, 17, 12: 2 changes that end where they began,
        // marked "reverted".
        TZKSSession session(QStringLiteral("changes"));
        session.StepAdd(Change("frmMain|Edit1", "Text", kScript, "y"));
        session.StepAdd(Change("frmMain|Label1", "TextSettings \\ Font \\ Size", "12", "17"));
        session.StepAdd(Change("frmMain|Edit1", "Text", "y", "z"));
        session.StepAdd(Change("frmMain|Edit1", "Text", "z", "y"));  // an undo
        session.StepAdd(Change("frmMain|Label1", "TextSettings \\ Font \\ Size", "17", "12"));
        store = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    std::unique_ptr<TZKSSession> session = ZKSessionReport::OpenSession(store);
    const QString out = TempPath() + "/changes.html";
    ZKSessionReport::WriteReportFile(*session, store, out);
    const QString html = QString::fromUtf8(ReadFileBytes(out));
    const qsizetype from = html.indexOf(QStringLiteral("<section id=\"changes\">"));
    ASSERT_GE(from, 0);
    // The added 10 is the length of "</section>", so the closing tag is kept and the fragment
    // parses alone.
    const QString table = html.mid(from, html.indexOf(QStringLiteral("</section>"), from) - from + 10);
    const TParsed p = Parse(table.toUtf8());
    ASSERT_TRUE(p.Error.isEmpty()) << p.Error.toStdString();
    // One header row and one row for each of the two properties.
    EXPECT_EQ(p.Elements.count(QStringLiteral("tr")), 3) << "a header and one row a property";
    EXPECT_TRUE(p.Text.contains(QStringLiteral("frmMain \\ Edit1Text") + kScript + "y3changed")) << p.Text.toStdString();
    EXPECT_TRUE(p.Text.contains(QStringLiteral("frmMain \\ Label1TextSettings \\ Font \\ Size12122reverted"))) << p.Text.toStdString();
    EXPECT_EQ(table.count(QStringLiteral("<tr class=\"reverted\">")), 1);
    EXPECT_FALSE(html.contains("<script"));
}
