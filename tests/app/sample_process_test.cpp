// The built sample program itself, started headless and run to its normal end: the inspector
// opens, an edit is recorded through "Object Plus", the main form closes. The process must end
// with exit code 0 and leave a finished session file holding the edit.

#include "common/kestrin_test.h"

#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionsteps.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct TSampleRun {
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Errors;
    QStringList Sessions;
};

// Started by its full path, or by its bare name through PATH from another folder (as a shell
// user does), where argv[0] names no file.
TSampleRun RunSample(const QTemporaryDir& ATmp, const QStringList& AArgs, bool AThroughPath, bool AMaskAllText = false)
{
    TSampleRun run;
    const QString binary = qEnvironmentVariable("KESTRIN_SAMPLE_BINARY");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), ATmp.path());
    if (AMaskAllText)
        env.insert(QStringLiteral("KESTRIN_MASK_ALL_TEXT"), QStringLiteral("1"));
    const QStringList args = QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + AArgs;
    if (AThroughPath) {
        env.insert(QStringLiteral("PATH"), QFileInfo(binary).absolutePath() + u':' + env.value(QStringLiteral("PATH")));
        p.setWorkingDirectory(ATmp.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""),
                                                        QFileInfo(binary).fileName()} + args);
    } else {
        p.setProcessEnvironment(env);
        p.start(binary, args);
    }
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
        bool ThroughPath;
        bool MaskAllText = false;  // KESTRIN_MASK_ALL_TEXT=1: Edit1's text is masked too
    };
    const TCase cases[] = {
        {{QStringLiteral("--record-edit"), QStringLiteral("Edited by the exit test")}, false, false},
        {{QStringLiteral("--record-edit"), QStringLiteral("Edited by the exit test"), QStringLiteral("--leak-objects")}, true, true},
        {{QStringLiteral("--record-edit"), QStringLiteral("Edited by the exit test")}, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        QTemporaryDir tmp;
        const TSampleRun run =
            RunSample(tmp, QStringList{QStringLiteral("--quit-after"), QStringLiteral("3000")} + c.Args, c.ThroughPath, c.MaskAllText);
        EXPECT_EQ(run.Status, QProcess::NormalExit) << run.Errors;
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_TRUE(run.Errors.contains(QStringLiteral("record-edit: Edit1.Text changed and recorded"))) << run.Errors;
        EXPECT_EQ(run.Errors.contains(QStringLiteral("Memory leak report:")), c.LeakReport) << run.Errors;
        ASSERT_EQ(run.Sessions.size(), 1) << run.Errors;

        // The finished file reads back with the edit and both of its pictures.
        TZKSSession session(tmp.path() + QStringLiteral("/VAMO/") + run.Sessions.first(), true);
        EXPECT_EQ(session.AppInfo()->AppPath(), QFileInfo(qEnvironmentVariable("KESTRIN_SAMPLE_BINARY")).canonicalFilePath())
            << "the program file, however it was started";
        TZKSSessionStepInspector* edit = nullptr;
        for (int i = 0; i < session.StepCount(); ++i)
            if (auto* s = qobject_cast<TZKSSessionStepInspector*>(session.Step(i)))
                edit = s;
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->PropertyName(), QStringLiteral("Text"));
        EXPECT_EQ(edit->PropertyValue(), c.MaskAllText ? ZKPrivacy::MaskText() : QStringLiteral("Edited by the exit test"));
        ASSERT_GE(edit->ScreenDiffs()->Count(), 1);
        EXPECT_FALSE(session.BitmapByGuid(edit->ScreenDiff(0)->BeforeGuid())->isNull());
        EXPECT_FALSE(session.BitmapByGuid(edit->ScreenDiff(0)->AfterGuid())->isNull());
    }
}
