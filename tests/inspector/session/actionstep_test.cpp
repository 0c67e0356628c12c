// A tool's action as a step: its JSON, its way through a finished file, and how the list, the
// detail and the report show it (host texts are escaped everywhere).

#include "inspector/session/session.h"
#include "inspector/session/sessionreport.h"
#include "inspector/session/sessionsteps.h"

#include "session_test_util.h"

#include "platform/rtl/json.h"

namespace {

// Adds nothing to SessionTempTest; the second half of the test creates a live session and reads
// back its finished file.
class ActionStepTest : public SessionTempTest {};

// Holds markup, double and single quotes, a newline and an ampersand, so one string shows whether
// the list, the detail and the report escape the host's text.
const QString kSQL = QStringLiteral("delete from \"T<1>\"\nwhere note = '<script>x</script>' & 1");

// Returns a new heap step with every field set. The first use wraps it in a unique_ptr; the second
// hands it to StepAdd and does not delete it.
TZKSSessionStepAction* Statement()
{
    auto* step = new TZKSSessionStepAction(QStringLiteral("Query Tool: Statement Conn"));
    step->SetTool(QStringLiteral("Query Tool"));
    step->SetAction(QStringLiteral("Statement"));
    step->SetCompPath(QStringLiteral("dmMain|Conn"));
    step->SetDetails(kSQL);
    step->SetOutcome(QStringLiteral("Records affected = 3"));
    step->SetChangesData(true);
    step->SetStartDTS(46000.5);
    step->SetDurationMs(12);
    return step;
}

TEST_F(ActionStepTest, WritesItsFieldsInNameOrderAndReadsBackFromAFinishedFile)
{
    std::unique_ptr<TZKSSessionStepAction> alone(Statement());
    const TJSONValue json = JSON::Parse(alone->ToJSON());
    QStringList keys;
    for (const auto& member : json.Members())
        keys << member.first;
    // Keys come out in the order ToJSON wrote them. Expected order is alphabetical without regard
    // to case, with $type first, which puts DTS between Details and DurationMs.
    EXPECT_EQ(keys, QStringList({"$type", "Action", "ChangesData", "CompPath", "Details", "DTS", "DurationMs", "ID",
                                 "Outcome", "StartDTS", "StepMessage", "SysGenerated", "Tool"}));
    EXPECT_FALSE(alone->SysGenerated()) << "an action is the user's";

    QString finished;
    QString id;
    {
        // The session lives only inside this block, so the finished file is read after it is
        // destroyed; FinishedPath is taken while SessionPath can still be asked.
        TZKSSession session(QStringLiteral("app"));
        TZKSSessionStepAction* step = Statement();
        id = step->IDString();
        session.StepAdd(step);
        finished = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    TZKSSession back(finished, true);
    TZKSSessionStepAction* read = nullptr;
    // The cast skips steps of other kinds in the file; if there were several actions, the last one
    // would be kept.
    for (int i = 0; i < back.StepCount(); ++i)
        if (auto* a = qobject_cast<TZKSSessionStepAction*>(back.Step(i)))
            read = a;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->IDString(), id);
    EXPECT_EQ(read->Details(), kSQL);
    EXPECT_EQ(read->CompPath(), "dmMain|Conn");
    EXPECT_EQ(read->Outcome(), "Records affected = 3");
    EXPECT_TRUE(read->ChangesData());
    EXPECT_EQ(read->StartDTS(), 46000.5);
    EXPECT_EQ(read->DurationMs(), 12);

    // The list and the detail render markup of the host's texts as text.
    for (const QString& shown : {read->DisplayString(), read->DetailString()}) {
        EXPECT_FALSE(shown.contains("<script>")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("&lt;script&gt;")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("Records affected = 3"));
    }
    EXPECT_EQ(ZKSessionReport::TZKSessionReportWriter::KindName(read), "Statement");
    // FormOf gives the part of CompPath before the bar, so "dmMain|Conn" yields "dmMain".
    EXPECT_EQ(ZKSessionReport::TZKSessionReportWriter::FormOf(read), "dmMain");
    // Who acted, by kind: the session marks some of the user's steps as the system's.
    const struct {
        std::unique_ptr<TZKSSessionStepBase> Step;
        const char* Origin;
    } origins[] = {
        {std::make_unique<TZKSSessionStepInspector>(QStringLiteral("Object Inspector Modification"), true), "user"},
        {std::make_unique<TZKSSessionBookmark>(QStringLiteral("note")), "user"},
        {std::make_unique<TZKSSessionStepLog>(QStringLiteral("Session Started"), true), "system"},
        {std::make_unique<TZKSSessionScreenShot>(QStringLiteral("frmMain"), QStringLiteral("start"), true), "system"},
        {std::make_unique<TZKSSessionStepLog>(QStringLiteral("typed"), false), "user"},
    };
    // A log or screenshot made with true counts as the system's, while the inspector step made
    // with true stays the user's.
    for (const auto& o : origins)
        EXPECT_EQ(ZKSessionReport::TZKSessionReportWriter::OriginName(o.Step.get()), o.Origin) << o.Step->ClassName().toStdString();

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ZKSessionReport::TZKSessionReportWriter report(back, out, finished);
    report.Begin();
    // WriteNext is called until it returns false; all the work is in the condition.
    while (report.WriteNext()) {
    }
    report.End();
    const QString html = QString::fromUtf8(out.data());
    // Compared against Escape itself, so the report must use that same escaping for the statement.
    EXPECT_TRUE(html.contains(ZKSessionReport::Escape(kSQL))) << "the statement, escaped";
    EXPECT_FALSE(html.contains("<script>x"));
    // The outcome has no markup, so it must appear verbatim between the dt and dd tags.
    EXPECT_TRUE(html.contains("<dt>Outcome</dt><dd>Records affected = 3</dd>"));
}

}  // namespace
