// Preloaded by test_attach beside the probe into a program nobody here wrote, to look at the
// inspector from outside as a user would, through Qt alone (it shares no code with the
// inspector): once the inspector window shows its navigation tree, it writes every row of the
// tree (all levels, one line each: depth, tab, text) to the file KESTRIN_TEST_DRIVER_OUT names,
// then closes every window of the program, as a user closing it would.
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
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

void Drive()
{
    const QString outName = qEnvironmentVariable("KESTRIN_TEST_DRIVER_OUT");
    if (outName.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, outName] {
        QFile out(outName);
        if (qEnvironmentVariableIsSet("KESTRIN_TEST_DRIVER_ALONE")) {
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
            timer->stop();
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                WriteRows(tree->model(), QModelIndex(), 0, out);
            out.close();
        }
        // The user closes the program's windows; a program still running a while later is told
        // to quit (a window that refuses to close).
        // Dialogs the program shows (Designer's "New Form") are closed first, then the rest.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QDialog"))
                w->close();
        QTimer::singleShot(500, QCoreApplication::instance(), [] { QApplication::closeAllWindows(); });
        QTimer::singleShot(5000, QCoreApplication::instance(), [] {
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
