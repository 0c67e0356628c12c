// kestrin-attach on programs built without the inspector: a plain Qt Widgets program gets the
// inspector (hidden, or open with KESTRIN_OPEN=1, or opened by Ctrl+Shift+K) and ends with its
// own exit code and a finished session named after it; any other program gets one message and
// runs unchanged.

#include "common/kestrin_test.h"

#include "inspector/session/session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

namespace {

const int kGenerousMs = 90000;

QString Launcher()
{
    return qEnvironmentVariable("KESTRIN_ATTACH_BINARY");
}

QString WidgetsProgram()
{
    return qEnvironmentVariable("KESTRIN_PLAIN_QT_WIDGETS");
}

// A program started through the launcher, with its own session folder.
class TAttached {
public:
    // Started through the launcher, or with ADirect as it is (a program that embeds the inspector).
    TAttached(const QTemporaryDir& ATmp, const QStringList& AProgram, const QMap<QString, QString>& AEnv = {},
              bool ADirect = false)
        : FSessions(ATmp.path() + QStringLiteral("/VAMO"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), ATmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("KESTRIN_OPEN"));
        env.remove(QStringLiteral("LD_PRELOAD"));
        for (auto it = AEnv.begin(); it != AEnv.end(); ++it)
            env.insert(it.key(), it.value());
        FProcess.setProcessEnvironment(env);
        if (ADirect)
            FProcess.start(AProgram.first(), AProgram.mid(1));
        else
            FProcess.start(Launcher(), AProgram);
        FStarted = FProcess.waitForStarted(kGenerousMs);
    }
    ~TAttached()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    bool Started() const { return FStarted; }
    QString Files(const QString& APattern) const
    {
        return FSessions.entryList({APattern}, QDir::Files).join(u',');
    }

    // Waits, as long as the program runs, until ACondition holds.
    bool WaitUntil(const std::function<bool()>& ACondition)
    {
        const QDeadlineTimer deadline(kGenerousMs);
        while (!ACondition()) {
            if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            FProcess.waitForFinished(50);
        }
        return true;
    }

    // Sends a command line and returns the reply lines up to "end" or "ok".
    QStringList Ask(const QByteArray& ACommand)
    {
        FProcess.write(ACommand + '\n');
        QStringList lines;
        const QDeadlineTimer deadline(kGenerousMs);
        while (!deadline.hasExpired()) {
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
                if (line == QLatin1String("end") || line == QLatin1String("ok"))
                    return lines;
                lines.append(line);
            }
            if (!FProcess.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000))) && FProcess.state() == QProcess::NotRunning)
                break;
        }
        lines.append(QStringLiteral("(no reply)"));
        return lines;
    }

    // "1" shown, "0" hidden, "" none: the inspector window among the program's top-level widgets.
    QString InspectorShown()
    {
        for (const QString& line : Ask("windows"))
            if (line.startsWith(QLatin1String("window ZKKestrinToolForm ")))
                return line.right(1);
        return QString();
    }

    // Closes the input (the program closes its window) and waits for the end.
    void Finish()
    {
        FProcess.closeWriteChannel();
        FFinished = FProcess.waitForFinished(kGenerousMs);
        FErrors = QString::fromLocal8Bit(FProcess.readAllStandardError());
        FOutput = QString::fromLocal8Bit(FProcess.readAllStandardOutput());
    }
    bool Finished() const { return FFinished; }
    int ExitCode() const { return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1; }
    QString Errors() const { return FErrors; }
    QString Output() const { return FOutput; }
    QString SessionFolder() const { return FSessions.path(); }

private:
    QProcess FProcess;
    QDir FSessions;
    bool FStarted = false;
    bool FFinished = false;
    QString FErrors;
    QString FOutput;
};

}  // namespace

TEST(Attach, AProgramThatIsNotQtWidgetsRunsUnchangedWithOneMessage)
{
    ASSERT_FALSE(Launcher().isEmpty());
    struct TCase {
        QStringList Program;
        QString Message;
    };
    // Each ends with exit code 3; the shell also prints what LD_PRELOAD its children get.
    const TCase cases[] = {
        {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("printf '%s' \"$LD_PRELOAD\"; exit 3")},
         QStringLiteral("kestrin-attach: sh: is not a Qt program; it runs without the inspector")},
        {{qEnvironmentVariable("KESTRIN_PLAIN_QT_CORE"), QStringLiteral("3")},
         QStringLiteral("kestrin-attach: plain_qt_core: is not a Qt Widgets program; it runs without the inspector")},
        {{WidgetsProgram(), QStringLiteral("--app"), QStringLiteral("gui"), QStringLiteral("--exit-code"), QStringLiteral("3")},
         QStringLiteral("kestrin-attach: plain_qt_widgets: is not a Qt Widgets program (its application object is a "
                        "QGuiApplication); it runs without the inspector")},
        {{WidgetsProgram(), QStringLiteral("--app"), QStringLiteral("core"), QStringLiteral("--exit-code"), QStringLiteral("3")},
         QStringLiteral("kestrin-attach: plain_qt_widgets: is not a Qt Widgets program (its application object is a "
                        "QCoreApplication); it runs without the inspector")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Program.join(u' ').toStdString());
        QTemporaryDir tmp;
        TAttached run(tmp, c.Program);
        ASSERT_TRUE(run.Started());
        run.Finish();
        ASSERT_TRUE(run.Finished());
        EXPECT_EQ(run.ExitCode(), 3) << run.Errors();
        const QStringList said = run.Errors().split(u'\n').filter(QStringLiteral("kestrin-attach"));
        EXPECT_EQ(said, QStringList{c.Message}) << run.Errors();
        EXPECT_EQ(run.Output(), QString()) << "the program's own children are started without the probe";
        EXPECT_FALSE(QDir(run.SessionFolder()).exists()) << "no session without the inspector";
    }
}

TEST(Attach, AWidgetsProgramGetsTheInspectorAndEndsWithItsExitCodeAndAFinishedSession)
{
    ASSERT_FALSE(Launcher().isEmpty());
    struct TCase {
        const char* Name;
        bool OpenAtStart;  // KESTRIN_OPEN=1
        bool PressKeys;    // Ctrl+Shift+K in the program's window
        int ExitCode;
        const char* Ending = nullptr;  // how the program ends when not by QApplication::exec
        bool SessionFinished = true;
    };
    const TCase cases[] = {
        {"hidden until Ctrl+Shift+K", false, true, 3},
        {"open at start", true, false, 0},
        {"never opened", false, false, 3},
        // No aboutToQuit: the session's file is finished all the same.
        {"a local event loop instead of exec", true, false, 3, "--local-loop"},
        // The exit code is kept; the file stays unfinished, for the next session to recover.
        {"exit() from inside the event loop", true, false, 3, "--exit-in-loop", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir tmp;
        QMap<QString, QString> env;
        if (c.OpenAtStart)
            env.insert(QStringLiteral("KESTRIN_OPEN"), QStringLiteral("1"));
        QStringList program{WidgetsProgram(), QStringLiteral("--exit-code"), QString::number(c.ExitCode)};
        if (c.Ending)
            program.append(QString::fromLatin1(c.Ending));
        TAttached run(tmp, program, env);
        ASSERT_TRUE(run.Started());
        // The session starts with the inspector window, shown or not.
        ASSERT_TRUE(run.WaitUntil([&] { return !run.Files(QStringLiteral("*.vamoinsp")).isEmpty(); }));
        EXPECT_EQ(run.InspectorShown(), c.OpenAtStart ? QStringLiteral("1") : QStringLiteral("0"));
        if (c.PressKeys) {
            run.Ask("key");
            EXPECT_EQ(run.InspectorShown(), QStringLiteral("1"));
        }
        run.Finish();
        ASSERT_TRUE(run.Finished()) << "the program ends when its own window closes, the inspector's open or not";
        EXPECT_EQ(run.ExitCode(), c.ExitCode) << run.Errors();
        EXPECT_FALSE(run.Errors().contains(QStringLiteral("kestrin-attach"))) << run.Errors();
        if (!c.SessionFinished)
            continue;
        EXPECT_EQ(run.Files(QStringLiteral("*.vamoinsp")), QString());
        const QString finished = run.Files(QStringLiteral("*.vamosess"));
        ASSERT_TRUE(finished.startsWith(QStringLiteral("PLV.plain_qt_widgets."))) << finished.toStdString();
        ASSERT_FALSE(finished.contains(u',')) << "one session";
        TZKSSession session(run.SessionFolder() + u'/' + finished, true);
        EXPECT_EQ(session.AppInfo()->AppName(), QStringLiteral("plain_qt_widgets"));
        EXPECT_EQ(session.AppInfo()->AppPath(), QFileInfo(WidgetsProgram()).canonicalFilePath());
    }
}

TEST(Attach, AProgramThatEndsWhileTheInspectorIsStillStartingEndsCleanly)
{
    // The input closes at once: the program's window closes on the first turns of its event
    // loop, while the inspector may still be building its repository.
    QTemporaryDir tmp;
    TAttached run(tmp, {WidgetsProgram(), QStringLiteral("--exit-code"), QStringLiteral("3")},
                  {{QStringLiteral("KESTRIN_OPEN"), QStringLiteral("1")}});
    ASSERT_TRUE(run.Started());
    run.Finish();
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.ExitCode(), 3) << run.Errors();
    EXPECT_EQ(run.Files(QStringLiteral("*.vamoinsp")), QString()) << "a session that started is finished";
}

// A real program nobody here wrote: Debian's Qt Designer. A driver preloaded beside the probe
// reads the inspector's navigation tree through Qt alone, opens the main window's node as a
// keyboard user does and types a new window title into Object Plus, then closes the program's
// windows as its user would (its "New Form" dialog, then every window).
TEST(Attach, QtDesignerIsInspectedAndEndsNormallyWhenItsWindowsAreClosed)
{
    const QString designer = qEnvironmentVariable("KESTRIN_DESIGNER");
    if (designer.isEmpty() || !QFileInfo(designer).isExecutable())
        GTEST_SKIP() << "Qt Designer (designer-qt6) is not installed";
    QTemporaryDir tmp;
    const QString rows = tmp.filePath(QStringLiteral("tree.txt"));
    TAttached run(tmp, {designer},
                  {{QStringLiteral("KESTRIN_OPEN"), QStringLiteral("1")},
                   {QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("KESTRIN_TEST_DRIVER")},
                   {QStringLiteral("KESTRIN_TEST_DRIVER_OUT"), rows},
                   {QStringLiteral("KESTRIN_TEST_DRIVER_EDIT"), QStringLiteral("MDIWindow:windowTitle=Edited by Kestrin")},
                   {QStringLiteral("HOME"), tmp.path()}});
    ASSERT_TRUE(run.Started());
    run.Finish();
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
    EXPECT_FALSE(QFileInfo::exists(rows + QStringLiteral(".quit"))) << "closing its windows ended it";

    // The tree: the application, Designer's main window under it, its own widgets below.
    QFile file(rows);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the driver saw the inspector's tree";
    QStringList top;
    QSet<QString> below;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const int depth = line.section(u'\t', 0, 0).toInt();
        const QString text = line.section(u'\t', 1);
        if (depth <= 1)
            top.append(text);
        else
            below.insert(text);
    }
    EXPECT_EQ(top, (QStringList{QStringLiteral("designer"), QStringLiteral("MDIWindow")}));
    for (const char* name : {"QMenuBar1", "fileToolBar", "qt_designer_widgetbox_dock", "qt_toolbar_ext_button"})
        EXPECT_TRUE(below.contains(QString::fromLatin1(name))) << name;
    EXPECT_GT(below.size(), 50);

    // The edit reached the window.
    QFile edit(rows + QStringLiteral(".edit"));
    ASSERT_TRUE(edit.open(QIODevice::ReadOnly));
    EXPECT_EQ(edit.readAll(), "edited\tEdited by Kestrin\n");

    // A finished session named after the program, with the main window's first picture.
    const QString finished = run.Files(QStringLiteral("*.vamosess"));
    ASSERT_TRUE(finished.startsWith(QStringLiteral("PLV.designer."))) << finished.toStdString();
    TZKSSession session(run.SessionFolder() + u'/' + finished, true);
    QStringList pictured;
    for (int i = 0; i < session.StepCount(); ++i)
        if (auto* shot = qobject_cast<TZKSSessionScreenShot*>(session.Step(i)))
            pictured.append(shot->FormName());
    EXPECT_TRUE(pictured.contains(QStringLiteral("MDIWindow"))) << pictured.join(u',').toStdString();
    // The edit is a step with the value before and after.
    QStringList edits;
    for (int i = 0; i < session.StepCount(); ++i)
        if (auto* step = qobject_cast<TZKSSessionStepInspector*>(session.Step(i)))
            edits.append(step->CompPath() + u' ' + step->PropertyName() + QStringLiteral(": ") + step->PreviousValue()
                         + QStringLiteral(" -> ") + step->PropertyValue());
    ASSERT_EQ(edits.size(), 1) << edits.join(u'\n').toStdString();
    EXPECT_TRUE(edits.first().endsWith(QStringLiteral("MDIWindow windowTitle: Qt Designer -> Edited by Kestrin")))
        << edits.first().toStdString();
}

// Embedded by one call: the program links the agent and calls KestrinStart itself; no launcher.
TEST(Attach, AProgramThatEmbedsTheInspectorWithOneCallGetsItWithoutTheLauncher)
{
    const QString embedded = qEnvironmentVariable("KESTRIN_PLAIN_QT_EMBEDDED");
    ASSERT_FALSE(embedded.isEmpty());
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "--open" : "hidden");
        QTemporaryDir tmp;
        QStringList program{embedded, QStringLiteral("--exit-code"), QStringLiteral("4")};
        if (open)
            program.append(QStringLiteral("--open"));
        TAttached run(tmp, program, {}, true);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitUntil([&] { return !run.Files(QStringLiteral("*.vamoinsp")).isEmpty(); }));
        EXPECT_EQ(run.InspectorShown(), open ? QStringLiteral("1") : QStringLiteral("0"));
        run.Ask("key");
        EXPECT_EQ(run.InspectorShown(), QStringLiteral("1"));
        run.Finish();
        ASSERT_TRUE(run.Finished());
        EXPECT_EQ(run.ExitCode(), 4) << run.Errors();
        EXPECT_EQ(run.Files(QStringLiteral("*.vamoinsp")), QString());
        EXPECT_TRUE(run.Files(QStringLiteral("*.vamosess")).startsWith(QStringLiteral("PLV.plain_qt_embedded.")));
    }
}

// The plain test program seen through the inspector's tree from outside: its window with its
// widgets and model, and its SQLite connection with the inspector's own connection under it.
TEST(Attach, ThePlainProgramsWidgetsModelAndDatabaseAreInTheTree)
{
    QTemporaryDir tmp;
    const QString rows = tmp.filePath(QStringLiteral("tree.txt"));
    TAttached run(tmp, {WidgetsProgram()},
                  {{QStringLiteral("KESTRIN_OPEN"), QStringLiteral("1")},
                   {QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("KESTRIN_TEST_DRIVER")},
                   {QStringLiteral("KESTRIN_TEST_DRIVER_OUT"), rows}});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntil([&] { return QFileInfo::exists(rows); }));
    run.Finish();
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
    QFile file(rows);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const char* row : {"1\tmainWindow", "2\tcentral", "3\tbtnGreet", "2\tmdlCities", "1\tSqlConnections",
                            "2\tcities", "3\tConnection"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(row))) << row << "\n" << lines.join(u'\n').toStdString();
}
