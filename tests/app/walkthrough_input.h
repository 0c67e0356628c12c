#pragma once
// Input as a user gives it, for the walk-through tests: time for the event loop, and clicks.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

// Runs the event loop for AMs milliseconds.
inline void Pump(int AMs)
{
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (t.elapsed() < AMs);
}

// A left click on the middle of a cell.
inline void ClickCell(QAbstractItemView* AView, const QModelIndex& AIndex)
{
    AView->scrollTo(AIndex);
    Pump(10);
    const QPointF at = AView->visualRect(AIndex).center();
    QWidget* vp = AView->viewport();
    const QPointF global = vp->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    Pump(10);
}
