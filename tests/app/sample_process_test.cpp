// The built sample program itself, started headless and run to its normal end: the inspector
// opens, an edit is recorded through "Object Plus", the main form closes. The process must end
// with exit code 0 and leave a finished session file holding the edit.

#include "common/kestrin_test.h"

#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct TSampleRun {
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Errors;
    QStringList Sessions;
};

TSampleRun RunSample(const QTemporaryDir& ATmp, const QStringList& AArgs)
{
    TSampleRun run;
    const QString binary = qEnvironmentVariable("KESTRIN_SAMPLE_BINARY");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), ATmp.path());
    p.setProcessEnvironment(env);
    p.start(binary, QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + AArgs);
    if (!p.waitForStarted(10000) || !p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        run.Errors = QStringLiteral("did not start or end: ") + p.errorString();
        return run;
    }
    run.ExitCode = p.exitCode();
    run.Status = p.exitStatus();
    run.Errors = QString::fromLocal8Bit(p.readAllStandardError());
    run.Sessions = QDir(ATmp.path() + QStringLiteral("/VAMO")).entryList({QStringLiteral("*.vamosess")}, QDir::Files);
    return run;
}

}  // namespace

TEST(SampleProcess, RecordsAnEditAndEndsCleanlyWithAFinishedSession)
{
    ASSERT_FALSE(qEnvironmentVariable("KESTRIN_SAMPLE_BINARY").isEmpty());
    struct TCase {
        QStringList Args;
        bool LeakReport;
    };
    const TCase cases[] = {
        {{QStringLiteral("--record-edit"), QStringLiteral("Edited by the exit test")}, false},
        {{QStringLiteral("--record-edit"), QStringLiteral("Edited by the exit test"), QStringLiteral("--leak-objects")}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        QTemporaryDir tmp;
        const TSampleRun run = RunSample(tmp, QStringList{QStringLiteral("--quit-after"), QStringLiteral("3000")} + c.Args);
        EXPECT_EQ(run.Status, QProcess::NormalExit) << run.Errors;
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_TRUE(run.Errors.contains(QStringLiteral("record-edit: Edit1.Text changed and recorded"))) << run.Errors;
        EXPECT_EQ(run.Errors.contains(QStringLiteral("Memory leak report:")), c.LeakReport) << run.Errors;
        ASSERT_EQ(run.Sessions.size(), 1) << run.Errors;

        // The finished file reads back with the edit and both of its pictures.
        TZKSSession session(tmp.path() + QStringLiteral("/VAMO/") + run.Sessions.first(), true);
        TZKSSessionStepInspector* edit = nullptr;
        for (int i = 0; i < session.StepCount(); ++i)
            if (auto* s = qobject_cast<TZKSSessionStepInspector*>(session.Step(i)))
                edit = s;
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->PropertyName(), QStringLiteral("Text"));
        EXPECT_EQ(edit->PropertyValue(), QStringLiteral("Edited by the exit test"));
        ASSERT_GE(edit->ScreenDiffs()->Count(), 1);
        EXPECT_FALSE(session.BitmapByGuid(edit->ScreenDiff(0)->BeforeGuid())->isNull());
        EXPECT_FALSE(session.BitmapByGuid(edit->ScreenDiff(0)->AfterGuid())->isNull());
    }
}
