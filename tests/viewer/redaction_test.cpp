// Redacted copies: a session holding a customer's card number and name in steps, a bookmark and
// its note, an information item, an info stream and an export is copied with every occurrence
// masked and a named component filled in its picture; the copy reads back through the viewer's
// reader, the command line and the window; the original is never changed, and the copy is never
// written through a symbolic link or over the original.
#include "viewer/sessionviewer.h"

#include "inspector/session/session.h"
#include "inspector/session/session_test_util.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionredaction.h"
#include "inspector/session/sessionsteps.h"
#include "platform/rtl/json.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

// The two strings to mask. WriteFinished puts at least one of them into every kind of record.
const QString kCard = QStringLiteral("4111-1111-1111-1111");
const QString kName = QStringLiteral("Jane Roe");
const QRect kCardArea(10, 12, 30, 14);  // of EditCard in the 80x60 picture of frmMain
// The single colour of the screenshot. After redaction, any pixel that differs from it must lie
// inside kCardArea.
const QRgb kFormColour = qRgb(30, 90, 200);

// SHA-256 of the whole file, or an empty array when the file cannot be opened. Comparing digests
// shows whether the original was rewritten.
QByteArray Digest(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Every entry of a session file by name.
QList<QPair<QString, QByteArray>> Entries(const QString& APath)
{
    QList<QPair<QString, QByteArray>> out;
    QFile f(APath);
    // An unreadable file gives an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Names come from the archive itself, so every entry of the copy is checked, whatever its
    // kind.
    TZKZipReader zip(&f);
    for (const QString& name : zip.Names())
        out.append({name, zip.Read(name)});
    return out;
}

class RedactionTest : public SessionTempTest {
protected:
    // A finished session (the session ends on return) with both strings in every kind of
    // record, and frmMain's layout.
    QString WriteFinished()
    {
        QString path;
        TZKSSession session(QStringLiteral("Shop"));
        // A log step that contains the card number.
        session.AddStep(QStringLiteral("Card ") + kCard + QStringLiteral(" declined"), false);
        auto picture = std::make_unique<QImage>(80, 60, QImage::Format_RGB32);
        picture->fill(kFormColour);
        // An 80x60 picture of frmMain, in one colour only.
        session.AddScreenShot(QStringLiteral("frmMain"), std::move(picture), false, QStringLiteral("of the main form"));
        QBuffer layout;
        // The layout stream maps component paths to rectangles in that picture. EditCard's
        // rectangle comes from kCardArea, and pnlTop covers the upper 80x40. No area exists for
        // lblMissing, which the test later asks to redact.
        layout.setData(QStringLiteral("{\"$type\":\"TZKSFormLayout\",\"Areas\":[{\"Path\":\"frmMain|pnlTop|EditCard\",\"Rect\":[%1,%2,%3,%4]},"
                                      "{\"Path\":\"frmMain|pnlTop\",\"Rect\":[0,0,80,40]}],\"Form\":\"frmMain\",\"Height\":60,\"Width\":80}")
                           .arg(kCardArea.x())
                           .arg(kCardArea.y())
                           .arg(kCardArea.width())
                           .arg(kCardArea.height())
                           .toUtf8());
        layout.open(QIODevice::ReadOnly);
        // The stream is saved with a json extension, and the check below expects every non-PNG
        // entry of the copy to parse as JSON.
        TZKSSessionInfoStreamHeader layoutHeader;
        layoutHeader.SetInfoStreamExtension(QStringLiteral("json"));
        session.AddInfoStream(layout, &layoutHeader);
        // The bookmark holds the name and the card on either side of a CRLF. Both are expected
        // back masked, with the line break kept.
        auto* mark = new TZKSSessionBookmark(kName + QStringLiteral(" called\r\nnote: her card ") + kCard);
        session.AddBookmark(mark);
        auto* change = new TZKSSessionStepInspector(QStringLiteral("Property changed"), false);
        change->SetPropertyName(QStringLiteral("Text"));
        // The property change holds the card as its previous value and the name inside its new
        // value. Its component path is expected to stay unmasked.
        change->SetPreviousValue(kCard);
        change->SetPropertyValue(QStringLiteral("(cleared) ") + kName);
        change->SetCompPath(QStringLiteral("frmMain|pnlTop|EditCard"));
        session.StepAdd(change);
        auto* exp = new TZKSSessionCompExport(QStringLiteral("Exported EditCard"), false);
        // The export text holds the card between quotes.
        exp->SetTxtExport(QStringLiteral("object EditCard: TEdit\r\n  Text = '") + kCard + QStringLiteral("'\r\nend"));
        session.StepAdd(exp);
        QBuffer tree;
        tree.setData(("{\"Nodes\":[\"Customer " + kName + "\"]}").toUtf8());
        tree.open(QIODevice::ReadOnly);
        // The tree's stream is added under the step's own header before the step itself is added.
        auto* treeStep = new TZKSSessionStepInfoTree(QStringLiteral("Export Plus : EditCard"), QStringLiteral("json"));
        session.AddInfoStream(tree, treeStep->InfoStreamHeader());
        session.StepAdd(treeStep);
        // The name also appears inside the work directory stored in the app info, which
        // SaveAppInfo writes out.
        session.AppInfo()->SetWorkDir(QStringLiteral("/home/") + kName + QStringLiteral("/shop"));
        session.SaveAppInfo();
        // Only the path is computed here. The file exists once session is destroyed on return,
        // which callers check with QFileInfo::exists.
        path = TZKSupSessionStore::FinishedPath(session.SessionPath());
        return path;
    }
};

}  // namespace

TEST_F(RedactionTest, EveryOccurrenceIsMaskedEveryPictureFilledAndTheCopyReadsBack)
{
    const QString file = WriteFinished();
    ASSERT_TRUE(QFileInfo::exists(file));
    // Taken before redacting, so the digest comparison below can show the original was left
    // untouched.
    const QByteArray original = Digest(file);
    // The step count is read in its own scope, so that session is closed before the store is
    // redacted.
    int originalSteps = 0;
    {
        std::unique_ptr<TZKSSession> s = ZKViewer::OpenSession(file);
        originalSteps = s->StepCount();
    }

    ZKRedaction::TRedactRequest request;
    // The empty string is expected to be ignored, so r.Texts is 2.
    request.Texts = {kName, kCard, QString()};
    request.Components = {QStringLiteral("EditCard"), QStringLiteral("frmMain \\ lblMissing")};
    const ZKRedaction::TRedactResult r = ZKRedaction::RedactStore(file, request);
    // Without an OutPath, the copy goes beside the original, named by its complete base name plus
    // .redacted.vamosess.
    EXPECT_EQ(r.Path, QFileInfo(file).absolutePath() + "/" + QFileInfo(file).completeBaseName() + ".redacted.vamosess");
    EXPECT_EQ(Digest(file), original) << "the original is never changed";
    EXPECT_EQ(r.Texts, 2);
    // The strings occur in the log step, the bookmark (twice), the property change (twice), the
    // export, the tree stream and the work directory, so at least seven matches are required.
    EXPECT_GE(r.Occurrences, 7);
    // Both requested components are counted, but only EditCard is placed in a picture. Pictures is
    // therefore 1, and the other component appears in Unplaced.
    EXPECT_EQ(r.Components, 2);
    EXPECT_EQ(r.Pictures, 1);
    EXPECT_EQ(r.Unplaced, QStringList{"frmMain|lblMissing"});

    // Not one occurrence in any record of the copy; the records stay sound JSON.
    bool sawPicture = false;
    // PNG entries are checked pixel by pixel. Every other entry is read as UTF-8 text and must
    // still parse as JSON.
    for (const auto& [name, bytes] : Entries(r.Path)) {
        if (name.endsWith(".png", Qt::CaseInsensitive)) {
            const QImage shot = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shot.size(), QSize(80, 60));
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    ASSERT_EQ(shot.pixel(x, y) == kFormColour, !kCardArea.contains(x, y)) << x << "," << y;
            sawPicture = true;
            continue;
        }
        const QString text = QString::fromUtf8(bytes);
        EXPECT_FALSE(text.contains(kCard)) << name;
        EXPECT_FALSE(text.contains(kName)) << name;
        EXPECT_NO_THROW(JSON::Parse(bytes)) << name;
        // The manifest records the redaction's counts, which must equal those in the returned
        // result.
        if (name == "manifest.json") {
            const TJSONValue manifest = JSON::Parse(bytes);
            const TJSONValue* what = manifest.Find("Redaction");
            ASSERT_NE(what, nullptr);
            EXPECT_EQ(what->Find("Texts")->AsInt64(), 2);
            EXPECT_EQ(what->Find("Components")->AsInt64(), 2);
            EXPECT_EQ(what->Find("Pictures")->AsInt64(), 1);
            EXPECT_EQ(what->Find("Occurrences")->AsInt64(), r.Occurrences);
        }
    }
    EXPECT_TRUE(sawPicture);

    // The viewer's reader: every step, the redaction's own last, the strings masked in place.
    std::unique_ptr<TZKSSession> copy = ZKViewer::OpenSession(r.Path);
    // The copy gains exactly one step, the redaction's own log step, which comes last.
    ASSERT_EQ(copy->StepCount(), originalSteps + 1);
    // ReadProblems must be empty, so every record of the copy was read.
    EXPECT_TRUE(copy->SessionStore()->ReadProblems().isEmpty()) << copy->SessionStore()->ReadProblems().join('\n').toStdString();
    EXPECT_FALSE(copy->SessionStore()->Recovered()) << "a finished file";
    // MaskText replaces every occurrence, so the expected strings are built by putting it where
    // the originals were.
    const QString mask = ZKPrivacy::MaskText();
    QString bookmark, change, redaction;
    // Every bookmark and property-change step is visited, and the last of each kind is kept for
    // the expectations.
    for (int i = 0; i < copy->StepCount(); ++i) {
        if (auto* b = qobject_cast<TZKSSessionBookmark*>(copy->Step(i)))
            bookmark = b->StepMessage();
        if (auto* c = qobject_cast<TZKSSessionStepInspector*>(copy->Step(i)))
            change = c->PreviousValue() + "|" + c->PropertyValue() + "|" + c->CompPath();
    }
    // The last step is cast to a log step, and its message summarises the redaction.
    redaction = qobject_cast<TZKSSessionStepLog*>(copy->Step(copy->StepCount() - 1))->StepMessage();
    EXPECT_EQ(bookmark, mask + " called\r\nnote: her card " + mask);
    EXPECT_EQ(change, mask + "|(cleared) " + mask + "|frmMain|pnlTop|EditCard") << "the path, a component's name, stays";
    EXPECT_EQ(copy->AppInfo()->WorkDir(), "/home/" + mask + "/shop");
    EXPECT_TRUE(redaction.startsWith("Redacted copy: 2 text(s) masked")) << redaction.toStdString();
    EXPECT_TRUE(redaction.contains("1 area(s) in 1 picture(s)")) << redaction.toStdString();

    // Redacting the copy again finds nothing left.
    ZKRedaction::TRedactRequest again;
    // Only the card is requested, and OutPath sends this second copy to its own file. Zero
    // occurrences shows that none survived the first redaction.
    again.Texts = {kCard};
    again.OutPath = TempPath() + "/again.vamosess";
    EXPECT_EQ(ZKRedaction::RedactStore(r.Path, again).Occurrences, 0);
}

TEST_F(RedactionTest, TheCopyNeverReplacesTheOriginalNorFollowsALinkAtTheTarget)
{
    const QString file = WriteFinished();
    const QByteArray original = Digest(file);
    ZKRedaction::TRedactRequest request;
    request.Texts = {kCard};

    // A link at the target: replaced by the copy; the file it pointed to stays as it was.
    const QString victim = TempPath() + "/victim.txt";
    {
        // The victim holds seven known bytes, whose digest is compared afterwards.
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    const QString target = TempPath() + "/out.vamosess";
    // The target is made a symbolic link to the victim before redacting.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()), 0);
    request.OutPath = target;
    EXPECT_EQ(ZKRedaction::RedactStore(file, request).Path, target);
    // The target must now be a regular file holding the copy, while the victim keeps its original
    // digest.
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(Digest(victim), QCryptographicHash::hash("keep me", QCryptographicHash::Sha256));
    EXPECT_NO_THROW(ZKViewer::OpenSession(target));

    // The original as the target, by its name or through a link to it: refused, nothing written.
    const QString toOriginal = TempPath() + "/to-original.vamosess";
    // ::link makes a hard link, a second name for the very same file, so the refusal has to hold
    // for both names.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(toOriginal).constData()), 0);
    for (const QString& out : {file, toOriginal}) {
        request.OutPath = out;
        EXPECT_THROW(ZKRedaction::RedactStore(file, request), std::exception) << out.toStdString();
    }
    // The digest shows that neither refused attempt wrote to the original.
    EXPECT_EQ(Digest(file), original);
    request.Texts.clear();
    request.OutPath.clear();
    // With no texts and no components, the request itself is refused.
    EXPECT_THROW(ZKRedaction::RedactStore(file, request), std::exception) << "nothing to redact";
    const QStringList left = QDir(TempPath()).entryList(QDir::Files | QDir::Hidden);
    // No partial .part file may remain in the folder after the refusals and the successful copy.
    EXPECT_FALSE(left.join(' ').contains(".part")) << left.join(' ').toStdString();
}

TEST_F(RedactionTest, TheProgramAndTheWindowWriteACopyTheOtherCommandsRead)
{
    // The viewer program's path comes from the environment, and the test fails when it is unset.
    const QString binary = qEnvironmentVariable("KESTRIN_VIEWER_BINARY");
    ASSERT_FALSE(binary.isEmpty());
    const QString file = WriteFinished();
    // run starts the program with its config folder under TempPath and waits up to two minutes. It
    // returns the exit code, or -1 on a time-out or abnormal exit. When AOut is given, it receives
    // stdout and stderr joined together.
    auto run = [&](const QStringList& AArgs, QString* AOut = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", TempPath() + "/config");
        p.setProcessEnvironment(env);
        p.start(binary, AArgs);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (AOut)
            *AOut = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString said;
    // Each text and component is passed with its own repeated option.
    ASSERT_EQ(run({"--redact", file, "--text", kCard, "--text", kName, "--component", "EditCard"}, &said), 0) << said.toStdString();
    // The default copy path must appear in the program's output, while the masked strings
    // themselves must not.
    const QString copy = ZKRedaction::DefaultRedactedPath(file);
    EXPECT_TRUE(said.contains(copy)) << said.toStdString();
    EXPECT_FALSE(said.contains(kCard) || said.contains(kName)) << "what is said names no string";
    // The copy is accepted by --analyze and --report, and the report carries the redaction step's
    // summary without the card.
    EXPECT_EQ(run({"--analyze", copy}, &said), 0) << said.toStdString();
    const QString html = TempPath() + "/copy.html";
    EXPECT_EQ(run({"--report", copy, "-o", html}, &said), 0) << said.toStdString();
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(report.contains("Redacted copy:"));
    EXPECT_FALSE(report.contains(kCard));
    // Each of these must exit with code 2: no text to mask, --text without a value, no file to
    // redact, and --report combined with --redact.
    for (const QStringList& wrong : {QStringList{"--redact", file}, QStringList{"--redact", file, "--text"},
                                     QStringList{"--redact", "--text", kCard}, QStringList{"--redact", file, "--report", "--text", kCard}})
        EXPECT_EQ(run(wrong), 2) << wrong.join(' ').toStdString();

    // The window: the file in front is copied beside itself and the copy opens as a tab.
    TZKViewerForm viewer(nullptr, TempPath() + "/recent.txt");
    // The window uses its own recent list under TempPath.
    ZKRedaction::TRedactRequest request;
    request.Texts = {kName};
    // RedactCurrent returns false while no tab is open.
    EXPECT_FALSE(viewer.RedactCurrent(request)) << "no file open";
    ASSERT_TRUE(viewer.OpenFile(file));
    request.OutPath = TempPath() + "/window.vamosess";
    ASSERT_TRUE(viewer.RedactCurrent(request)) << viewer.Message()->Text().toStdString();
    // The copy opens as a second tab and becomes the current one. The status message must not name
    // the masked string.
    EXPECT_EQ(viewer.TabCount(), 2);
    EXPECT_EQ(QFileInfo(viewer.CurrentPage()->FileName()).fileName(), "window.vamosess");
    EXPECT_FALSE(viewer.Message()->Text().contains(kName));
}
