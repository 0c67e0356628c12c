// A plain Qt Widgets program that knows nothing of the inspector: a main window with named
// widgets and an item model in a view, and an SQLite connection ("cities", a file in the
// temporary folder, with a table of the same cities) when Qt's SQLite driver is there. Tests start it through kestrin-attach and drive it by
// lines on standard input:
//   windows      one line per top-level widget: "window <objectName> <class> <shown 0|1>", then "end"
//   key          Ctrl+Shift+K to the main window's focus widget, then "ok"
//   quit         closes the main window (the last window: the program ends)
// End of input closes the main window too.
//   --exit-code N   the program's exit code once its event loop has ended (default 0)
//   --app gui|core  makes a QGuiApplication or QCoreApplication instead (quits at once)
//   --local-loop    runs a local event loop, ended by "quit" or the end of input, instead of
//                   QApplication::exec (so no aboutToQuit)
//   --exit-in-loop  "quit" or the end of input calls exit() with the exit code from inside the
//                   event loop
// Built a second time as plain_qt_embedded, linked with the inspector's agent: it calls
// KestrinStart itself once its application object exists (--open: the inspector opens at once).
#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QDir>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#ifdef KESTRIN_EMBEDDED
#include "attach/agent.h"
#endif

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

void Reply(const QByteArray& ALine)
{
    std::fwrite(ALine.constData(), 1, size_t(ALine.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OpenDatabase()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cities"));
    db.setDatabaseName(QDir::temp().filePath(QStringLiteral("plain_qt_widgets.db")));
    if (!db.open())
        return;
    QSqlQuery q(db);
    q.exec(QStringLiteral("create table if not exists city(name text, population integer)"));
    q.exec(QStringLiteral("delete from city"));
    q.exec(QStringLiteral("insert into city values('Lisbon', 545000), ('Porto', 232000), ('Braga', 193000)"));
}

QMainWindow* BuildMainWindow()
{
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("Plain Qt Sample"));
    auto* central = new QWidget(window);
    central->setObjectName(QStringLiteral("central"));
    auto* layout = new QVBoxLayout(central);
    auto* name = new QLineEdit(QStringLiteral("Ada"), central);
    name->setObjectName(QStringLiteral("edtName"));
    auto* greet = new QPushButton(QStringLiteral("Greet"), central);
    greet->setObjectName(QStringLiteral("btnGreet"));
    auto* status = new QLabel(QStringLiteral("Ready"), central);
    status->setObjectName(QStringLiteral("lblStatus"));
    QObject::connect(greet, &QPushButton::clicked, status, [name, status] { status->setText(QStringLiteral("Hello, ") + name->text()); });
    auto* model = new QStandardItemModel(3, 2, window);
    model->setObjectName(QStringLiteral("mdlCities"));
    model->setHorizontalHeaderLabels({QStringLiteral("City"), QStringLiteral("Population")});
    const char* rows[][2] = {{"Lisbon", "545000"}, {"Porto", "232000"}, {"Braga", "193000"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            model->setItem(r, c, new QStandardItem(QString::fromLatin1(rows[r][c])));
    auto* view = new QTableView(central);
    view->setObjectName(QStringLiteral("grdCities"));
    view->setModel(model);
    view->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(name);
    layout->addWidget(greet);
    layout->addWidget(status);
    layout->addWidget(view);
    window->setCentralWidget(central);
    window->resize(420, 320);
    return window;
}

void Command(QMainWindow* AWindow, const QByteArray& ALine, const std::function<void()>& AQuit)
{
    if (ALine == "windows") {
        for (QWidget* w : QApplication::topLevelWidgets())
            Reply("window " + (w->objectName().isEmpty() ? QByteArray("-") : w->objectName().toUtf8()) + ' '
                  + w->metaObject()->className() + ' ' + (w->isVisible() ? '1' : '0'));
        Reply("end");
    } else if (ALine == "key") {
        QWidget* target = AWindow->focusWidget() ? AWindow->focusWidget() : AWindow;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));
        QApplication::sendEvent(target, &release);
        Reply("ok");
    } else if (ALine == "quit") {
        AQuit();
    } else if (!ALine.isEmpty()) {
        Reply("unknown " + ALine);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int exitCode = 0;
    const char* kind = "widgets";
    bool useLocalLoop = false;
    bool exitInLoop = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exit-code") == 0 && i + 1 < argc)
            exitCode = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc)
            kind = argv[++i];
        else if (std::strcmp(argv[i], "--local-loop") == 0)
            useLocalLoop = true;
        else if (std::strcmp(argv[i], "--exit-in-loop") == 0)
            exitInLoop = true;
    }
    if (std::strcmp(kind, "gui") == 0 || std::strcmp(kind, "core") == 0) {
        std::unique_ptr<QCoreApplication> app(std::strcmp(kind, "gui") == 0 ? new QGuiApplication(argc, argv)
                                                                           : new QCoreApplication(argc, argv));
        QTimer::singleShot(0, app.get(), [] { QCoreApplication::quit(); });
        app->exec();
        return exitCode;
    }

    QApplication app(argc, argv);
#ifdef KESTRIN_EMBEDDED
    bool open = false;
    for (int i = 1; i < argc; ++i)
        open = open || std::strcmp(argv[i], "--open") == 0;
    KestrinStart(open);
#endif
    OpenDatabase();
    QMainWindow* window = BuildMainWindow();
    window->show();

    QEventLoop localLoop;
    const std::function<void()> quit = [&] {
        if (exitInLoop)
            std::exit(exitCode);
        window->close();
        if (localLoop.isRunning())
            localLoop.quit();
    };
    // Commands arrive a line at a time; a partial line waits for the rest.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            quit();
            return;
        }
        pending.append(buffer, int(n));
        for (int at = pending.indexOf('\n'); at >= 0; at = pending.indexOf('\n')) {
            const QByteArray line = pending.left(at).trimmed();
            pending.remove(0, at + 1);
            Command(window, line, quit);
        }
    });
    int rc = 0;
    if (useLocalLoop)
        localLoop.exec();
    else
        rc = app.exec();
    delete window;
    return rc != 0 ? rc : exitCode;
}
