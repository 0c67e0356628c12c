#include "attach/agent.h"

#include "inspector/core/kestrin.h"
#include "inspector/core/logger.h"
#include "inspector/session/session.h"
#include "inspector/views/kestrincv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>

#include <errno.h>

#include <cstdio>

namespace {

void Say(const QString& AText)
{
    std::fprintf(stderr, "kestrin-attach: %s: %s\n", program_invocation_short_name, AText.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The Qt the program runs on must be the one the inspector was built for (major and minor).
bool SameQtVersion()
{
    const QString running = QString::fromLatin1(qVersion());
    return running.section(QLatin1Char('.'), 0, 1) == QStringLiteral(QT_VERSION_STR).section(QLatin1Char('.'), 0, 1);
}

QPointer<TZKAttachAgent>& TheAgent()
{
    static QPointer<TZKAttachAgent> agent;
    return agent;
}

// Set by the probe: the library was preloaded, not linked.
bool& ArmedAtStart()
{
    static bool armed = false;
    return armed;
}

// On the thread that makes the application object. Only a QApplication gets the inspector; the
// rest starts on the next turn of its event loop, when the application object is complete and
// the program has made its first windows.
void Attach(bool AOpen)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || TheAgent())
        return;
    if (!SameQtVersion()) {
        Say(QStringLiteral("uses Qt %1, the inspector is built for Qt %2; it runs without the inspector")
                .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
        return;
    }
    if (!qobject_cast<QApplication*>(app)) {
        Say(QStringLiteral("is not a Qt Widgets program (its application object is a %1); it runs without the inspector")
                .arg(QString::fromLatin1(app->metaObject()->className())));
        return;
    }
    auto* agent = new TZKAttachAgent(app);
    TheAgent() = agent;
    const bool open = AOpen || qgetenv("KESTRIN_OPEN") == "1";
    QMetaObject::invokeMethod(agent, [agent, open] { agent->Start(open); }, Qt::QueuedConnection);
}

// Called from the application object's constructor when the probe preloaded the library.
void AttachToApplication()
{
    if (ArmedAtStart())
        Attach(false);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(AttachToApplication)

void KestrinStart(bool AOpen)
{
    if (!QCoreApplication::instance()) {
        Say(QStringLiteral("KestrinStart needs the application object first; it runs without the inspector"));
        return;
    }
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        Say(QStringLiteral("KestrinStart is called on another thread than the application's; it runs without the inspector"));
        return;
    }
    Attach(AOpen);
}

void KestrinAttachAtStart()
{
    ArmedAtStart() = true;
}

TZKAttachAgent::TZKAttachAgent(QObject* AParent) : QObject(AParent)
{
    setObjectName(QStringLiteral("KestrinAttachAgent"));
}

TZKAttachAgent::~TZKAttachAgent()
{
    delete FOptions;
}

void TZKAttachAgent::Start(bool AOpen)
{
    try {
        TApplication* app = Application();
        if (app->Title().isEmpty())
            app->SetTitle(QGuiApplication::applicationDisplayName());
        FOptions = new TZKVAMOKestrinOptions(false);
        FOptions->SetFormWidth(1024);
        FOptions->SetFormHeight(720);
        // The event loop's end, before the program frees its own windows.
        connect(qApp, &QCoreApplication::aboutToQuit, this, &TZKAttachAgent::Finish);
        // Without it (a local loop ended the program): when the application object goes. A
        // program that calls exit() from inside its loop leaves the session's file unfinished
        // (the store's per-thread compressors are gone by the time exit handlers run); the next
        // session of the same program recovers it.
        qAddPostRoutine([] {
            if (TheAgent())
                TheAgent()->FinishSessionOnly();
        });
        qApp->installEventFilter(this);
        if (AOpen)
            TZKVAMOKestrinAPI::ShowKestrin(FOptions);
        else
            TZKVAMOKestrinAPI::StartKestrin(FOptions);
        GlobalLogger().Debug(QStringLiteral("Kestrin attached to ") + QCoreApplication::applicationFilePath());
    } catch (const std::exception& e) {
        Say(QStringLiteral("the inspector did not start: ") + ExceptionMessage(e));
    }
}

void TZKAttachAgent::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    qApp->removeEventFilter(this);
    try {
        if (TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::FindKestrinForm())
            form->Free();
    } catch (const std::exception& e) {
        Say(QStringLiteral("the inspector did not close cleanly: ") + ExceptionMessage(e));
    }
}

void TZKAttachAgent::FinishSessionOnly()
{
    if (FFinished)
        return;
    FFinished = true;
    try {
        TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::FindKestrinForm();
        auto* controller = form ? qobject_cast<TZKCVKestrin*>(form->UITools()) : nullptr;
        if (TZKSSession* session = controller ? controller->Session() : nullptr)
            session->Finish();
    } catch (const std::exception& e) {
        Say(QStringLiteral("the session was not finished: ") + ExceptionMessage(e));
    }
}

bool TZKAttachAgent::IsOpenShortcut(const QEvent* AEvent)
{
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(AEvent);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return !key->isAutoRepeat() && key->key() == Qt::Key_K && mods == (Qt::ControlModifier | Qt::ShiftModifier);
}

bool TZKAttachAgent::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // A key reaches the application's filter once for the window and once for the widget: the
    // widget's turn is the one taken.
    if (FFinished || !AWatched->isWidgetType() || !IsOpenShortcut(AEvent))
        return false;
    try {
        TZKVAMOKestrinAPI::ShowKestrin(FOptions);
    } catch (const std::exception& e) {
        Say(QStringLiteral("the inspector did not open: ") + ExceptionMessage(e));
    }
    return true;
}
