// Pictures of "Pick" for a person to look at: the sample with its inspector on a real X server,
// the pointer moved over a few controls while picking (the X server delivers the motion), the
// layout frame (Shift), and "Show on Screen". Writes PNGs of the whole screen into the folder
// given. Run by scripts/pick-shots under Xvfb.

#include "app/frmVamoFMXU.h"
#include "app/samplehooks.h"
#include "inspector/core/kestrin.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/screenpicker.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

void Pump(int AMs)
{
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (t.elapsed() < AMs);
}

bool WaitFor(const std::function<bool()>& ACondition, int AMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!ACondition() && t.elapsed() < AMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return ACondition();
}

int Failures = 0;

void Shot(const QDir& ADir, const QString& AName)
{
    Pump(150);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = ADir.filePath(AName + QStringLiteral(".png"));
    if (!screen.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++Failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The real pointer over the middle of a control; the X server sends the motion.
void PointAt(TControl* AControl)
{
    QWidget* w = AControl->Widget();
    QCursor::setPos(w->mapToGlobal(w->rect().center()));
    Pump(150);
}

void Shift(QWidget* AWindow, bool ADown)
{
    QKeyEvent e(ADown ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Shift, ADown ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(AWindow->windowHandle(), &e);
    Pump(50);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    qtApp.setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    QDir out(args.value(1, QStringLiteral(".")));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out.path()));
        return 2;
    }
    TApplication* app = Application();
    app->SetTitle(QStringLiteral("VAMO FMX Sample"));
    app->SetShowErrorDialogs(false);
    if (const auto& makeDataModule = SampleHooks::DataModuleFactory())
        makeDataModule(app);
    TfrmVAMOFMX* form = nullptr;
    app->CreateForm(form);
    form->Show();
    // The sample's start-up component opens the inspector.
    TZKCVKestrin* cv = nullptr;
    if (!WaitFor([&] {
            TZKVAMOKestrinForm* window = TZKVAMOKestrinAPI::FindKestrinForm();
            cv = window ? qobject_cast<TZKCVKestrin*>(window->UITools()) : nullptr;
            return cv && cv->Loaded();
        })) {
        std::fprintf(stderr, "the inspector did not open\n");
        return 1;
    }
    Pump(300);
    TZKCVScreenPicker* picker = cv->Picker();
    QWidget* host = form->Widget();
    auto pick = [&](TTabItem* ATab) {
        form->tcWorkSpace->SetActiveTab(ATab);
        form->BringToFront();
        Pump(100);
        cv->PickOnScreen(true);
    };

    pick(form->tiLabel);
    PointAt(form->Edit1);
    if (!picker->Overlay()->Framing())
        ++Failures, std::fprintf(stderr, "Edit1 not framed by the pointer\n");
    Shot(out, QStringLiteral("pick_edit_in_list_box_item"));
    Shift(host, true);
    Shot(out, QStringLiteral("pick_edit_in_list_box_item_layout"));
    Shift(host, false);
    PointAt(form->ListBoxItem1);
    Shift(host, true);
    Shot(out, QStringLiteral("pick_list_box_item_layout"));
    Shift(host, false);
    picker->Cancel();

    pick(form->tiFramed);
    PointAt(form->FramedFMX1->Button1);
    Shot(out, QStringLiteral("pick_frame_button"));
    PointAt(form->FramedFMX1->FrameSubFramedFXM1->Edit1);
    Shift(host, true);
    Shot(out, QStringLiteral("pick_inner_frame_edit_layout"));
    Shift(host, false);
    picker->Cancel();

    form->tcWorkSpace->SetActiveTab(form->tiRunTimeComp);
    form->btnAddMemoClick(nullptr);
    pick(form->tiRunTimeComp);
    PointAt(form->RuntimeMemo());
    Shot(out, QStringLiteral("pick_runtime_memo"));
    picker->Cancel();

    // A control with a margin.
    pick(form->tiIfDef);
    PointAt(form->lblAppHelp);
    Shift(host, true);
    Shot(out, QStringLiteral("pick_label_with_margin_layout"));
    Shift(host, false);
    picker->Cancel();

    cv->ShowOnScreen(form->btnKestrin);
    Shot(out, QStringLiteral("show_on_screen_button"));

    app->DestroyComponents();
    return Failures ? 1 : 0;
}
