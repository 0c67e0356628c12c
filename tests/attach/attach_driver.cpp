// Preloaded by test_attach beside the probe into a program nobody here wrote, to look at the
// inspector from outside as a user would, through Qt alone (it shares no code with the
// inspector): once the inspector window shows its navigation tree, it writes every row of the
// tree (all levels, one line each: depth, tab, text) to the file KESTRIN_TEST_DRIVER_OUT names,
// then closes every window of the program, as a user closing it would.
// With KESTRIN_TEST_DRIVER_EDIT="NODE:PROPERTY=VALUE" it then opens the tree's first node of that
// text as a keyboard user does (current row, Enter) and types VALUE into PROPERTY's value on the
// tab's "Object Plus" properties, writing "edited\t<the window's title>" beside the rows (".edit").
// With KESTRIN_TEST_DRIVER_FIGURES=1 it writes the figures of TakeFigures below to the file
// named with ".figures" added instead of the rows (KESTRIN_TEST_DRIVER_ALONE=1: a program
// started without the inspector, for comparison).
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {

QWidget* InspectorWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ZKKestrinToolForm") && w->isVisible())
            return w;
    return nullptr;
}

QAbstractItemView* NavigationTree(QWidget* AWindow)
{
    for (QAbstractItemView* view : AWindow->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* model = view->model();
        if (model && model->headerData(0, Qt::Horizontal).toString() == QLatin1String("Components to Inspect"))
            return view;
    }
    return nullptr;
}

void WriteRows(QAbstractItemModel* AModel, const QModelIndex& AParent, int ADepth, QFile& AOut)
{
    while (AModel->canFetchMore(AParent))
        AModel->fetchMore(AParent);
    for (int r = 0; r < AModel->rowCount(AParent); ++r) {
        const QModelIndex index = AModel->index(r, 0, AParent);
        AOut.write(QByteArray::number(ADepth) + '\t' + index.data().toString().toUtf8() + '\n');
        WriteRows(AModel, index, ADepth + 1, AOut);
    }
}

// Figures of one run, from the application object's making: when the program's first window
// showed ("shown_ms"), when the inspector's tree was filled ("ready_ms", attached only), the
// longest wait of the event loop until a second after that (between the ticks of a 1 ms timer,
// "max_gap_ms", with every wait over 20 ms listed in "waits"), and, attached, how long
// Ctrl+Shift+K then took to show the inspector with its tree ("open_ms"). True once written.
bool TakeFigures(const QString& AOutName, bool AAttached)
{
    static QElapsedTimer sinceStart;
    static QElapsedTimer sinceTick;
    static qint64 maxGapNs = 0;
    static QByteArray waits;
    static qint64 shownMs = -1;
    static qint64 readyMs = -1;
    static qint64 pressNs = -1;
    if (!sinceStart.isValid()) {
        sinceStart.start();
        sinceTick.start();
        auto* ticker = new QTimer(QCoreApplication::instance());
        ticker->setTimerType(Qt::PreciseTimer);
        ticker->setInterval(1);
        QObject::connect(ticker, &QTimer::timeout, ticker, [] {
            const qint64 gap = sinceTick.nsecsElapsed();
            if (pressNs < 0 && gap > 20000000)
                waits += QByteArray::number((sinceStart.nsecsElapsed() - gap) / 1000000) + '+' + QByteArray::number(gap / 1000000) + ' ';
            if (pressNs < 0)
                maxGapNs = qMax(maxGapNs, gap);
            sinceTick.start();
        });
        ticker->start();
        return false;
    }
    if (shownMs < 0) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() != QLatin1String("ZKKestrinToolForm") && !w->inherits("QDialog"))
                shownMs = sinceStart.elapsed();
        return false;
    }
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ZKKestrinToolForm"))
            window = w;
    QAbstractItemView* tree = window ? NavigationTree(window) : nullptr;
    const bool filled = tree && tree->model()->rowCount() > 0 && tree->model()->rowCount(tree->model()->index(0, 0)) > 0;
    if (AAttached && readyMs < 0) {
        if (!filled)
            return false;
        readyMs = sinceStart.elapsed();
    }
    const qint64 settled = qMax(shownMs, readyMs) + 1000;
    if (sinceStart.elapsed() < settled)
        return false;
    if (AAttached && pressNs < 0) {
        QWidget* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window && !w->inherits("QDialog"))
                main = w;
        if (!main)
            return false;
        pressNs = sinceStart.nsecsElapsed();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));
        QApplication::sendEvent(main->focusWidget() ? main->focusWidget() : main, &press);
        return false;
    }
    if (AAttached && !(window && window->isVisible() && filled))
        return false;
    QByteArray text = "shown_ms\t" + QByteArray::number(shownMs) + "\nmax_gap_ms\t" + QByteArray::number(maxGapNs / 1e6, 'f', 1)
                      + "\nwaits\t" + waits.trimmed() + '\n';
    if (AAttached)
        text += "ready_ms\t" + QByteArray::number(readyMs) + "\nopen_ms\t"
                + QByteArray::number((sinceStart.nsecsElapsed() - pressNs) / 1e6, 'f', 1) + '\n';
    QFile figures(AOutName + QStringLiteral(".figures"));
    if (figures.open(QIODevice::WriteOnly | QIODevice::Truncate))
        figures.write(text);
    return true;
}

QModelIndex FindRow(QAbstractItemModel* AModel, const QModelIndex& AParent, const QString& AText)
{
    while (AModel->canFetchMore(AParent))
        AModel->fetchMore(AParent);
    for (int r = 0; r < AModel->rowCount(AParent); ++r) {
        const QModelIndex index = AModel->index(r, 0, AParent);
        if (index.data().toString() == AText)
            return index;
        if (const QModelIndex found = FindRow(AModel, index, AText); found.isValid())
            return found;
    }
    return {};
}

QAbstractItemView* ViewNamed(QWidget* AWindow, const QString& AName)
{
    for (QAbstractItemView* view : AWindow->findChildren<QAbstractItemView*>())
        if (view->accessibleName() == AName && view->isVisible())
            return view;
    return nullptr;
}

// One turn of the edit: false until it is done (or given up after 100 turns).
bool EditTurn(const QString& AOutName)
{
    static int turn = 0;
    static bool opened = false;
    const QString spec = qEnvironmentVariable("KESTRIN_TEST_DRIVER_EDIT");
    const QString node = spec.section(u':', 0, 0);
    const QString property = spec.section(u':', 1).section(u'=', 0, 0);
    const QString value = spec.section(u'=', 1);
    QWidget* window = InspectorWindow();
    QAbstractItemView* tree = window ? NavigationTree(window) : nullptr;
    if (!tree)
        return true;
    if (++turn > 100) {
        // Given up: what the inspector showed instead, for the test's message.
        QFile out(AOutName + QStringLiteral(".edit"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(opened ? "no property row; views:" : "no node;");
            for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
                out.write(" [" + view->accessibleName().toUtf8() + (view->isVisible() ? "]" : " hidden]"));
            out.write("\n");
        }
        return true;
    }
    QAbstractItemView* props = ViewNamed(window, QStringLiteral("Object Plus properties"));
    // Pressed again while no tab shows its properties (the tree may still have been filling).
    if (!opened || (!props && turn % 10 == 0)) {
        const QModelIndex row = FindRow(tree->model(), QModelIndex(), node);
        if (!row.isValid())
            return false;
        tree->setFocus();
        tree->setCurrentIndex(row);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(tree, &enter);
        opened = true;
        return false;
    }
    const QModelIndex name = props ? FindRow(props->model(), QModelIndex(), property) : QModelIndex();
    if (!name.isValid())
        return false;
    props->model()->setData(name.siblingAtColumn(1), value, Qt::EditRole);
    QFile out(AOutName + QStringLiteral(".edit"));
    if (out.open(QIODevice::WriteOnly)) {
        QString title;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window && !w->inherits("QDialog") && w->objectName() == node)
                title = w->windowTitle();
        out.write("edited\t" + title.toUtf8() + '\n');
    }
    return true;
}

void Drive()
{
    const QString outName = qEnvironmentVariable("KESTRIN_TEST_DRIVER_OUT");
    if (outName.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_FIGURES") ? 5 : 100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, outName] {
        QFile out(outName);
        if (qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_FIGURES")) {
            if (!TakeFigures(outName, !qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_ALONE")))
                return;
            timer->stop();
        } else if (qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_ALONE")) {
            // Without the inspector: the program's own windows only, after a second.
            static int turns = 0;
            if (++turns < 10)
                return;
            timer->stop();
        } else {
            QWidget* window = InspectorWindow();
            QAbstractItemView* tree = window ? NavigationTree(window) : nullptr;
            if (!tree || tree->model()->rowCount() == 0 || tree->model()->rowCount(tree->model()->index(0, 0)) == 0)
                return;
            static bool written = false;
            if (!written) {
                written = true;
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    WriteRows(tree->model(), QModelIndex(), 0, out);
                out.close();
            }
            if (qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_EDIT") && !EditTurn(outName))
                return;
            timer->stop();
        }
        // The user closes the program's windows; a program still running a while later is told
        // to quit (a window that refuses to close).
        // Dialogs the program shows (Designer's "New Form") are closed first, then the rest.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QDialog"))
                w->close();
        if (QWidget* inspector = InspectorWindow(); inspector && qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_INSPECTOR_X"))
            inspector->move(qEnvironmentVariableIntValue("KESTRIN_TEST_DRIVER_INSPECTOR_X"), 0);
        // KESTRIN_TEST_DRIVER_HOLD_MS keeps the windows open a while longer (pictures by hand).
        const int hold = qEnvironmentVariableIntValue("KESTRIN_TEST_DRIVER_HOLD_MS");
        QTimer::singleShot(500 + hold, QCoreApplication::instance(), [] { QApplication::closeAllWindows(); });
        QTimer::singleShot(5000 + hold, QCoreApplication::instance(), [] {
            // Told to quit: the windows still open are noted beside the rows.
            QFile left(qEnvironmentVariable("KESTRIN_TEST_DRIVER_OUT") + QStringLiteral(".quit"));
            if (left.open(QIODevice::WriteOnly)) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible())
                        left.write(w->objectName().toUtf8() + ' ' + w->metaObject()->className() + '\n');
            }
            QCoreApplication::quit();
        });
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)
