/*
 * Drives the inspector from the sample's command line. RecordEditWhenInspectorOpens runs a 50 ms
 * timer owned by the form's widget and calls TryEdit on each tick until the inspector's view has
 * loaded. It then edits Edit1's Text once through the object inspector's property grid and reports
 * whether the session gained a step. LeakObjects only ticks the form's check box.
 */
#include "app/sampledemo.h"

#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/widgets/fnctreeview.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// One attempt: false while the inspector is not ready yet.
bool TryEdit(TfrmVAMOFMX* AForm, const QString& ANewText)
{
    TZKVAMOKestrinForm* window = TZKVAMOKestrinAPI::FindKestrinForm();
    auto* cv = window ? qobject_cast<TZKCVKestrin*>(window->UITools()) : nullptr;
    if (!cv || !cv->Loaded())
        return false;
    // With no repository there is nothing to edit, so true ends the polling without a report line.
    if (!cv->Repository())
        return true;
    // The view keys each component's tab by the component's hash code written as a decimal string.
    const QString key = QString::number(AForm->Edit1->HashCode());
    cv->SwitchToKey(key);
    TZKCVDetailTab* tab = cv->ComponentTabs().value(key, nullptr);
    TZKVAMOToolInstTObjectInspector* oi = nullptr;
    for (TZKCVToolInstance* inst : tab ? tab->ToolInstances() : QList<TZKCVToolInstance*>())
        if ((oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(inst)))
            break;
    TTMSFNCTreeViewNode* node = oi ? oi->OIProperties()->FindNodeByTextAndColumn(QStringLiteral("Text"), 0) : nullptr;
    TZKSSession* session = cv->Repository()->Session();
    // The edit counts as recorded only if the session's step count grows past this value; with no
    // session it is never recorded.
    const int before = session ? session->StepCount() : 0;
    const bool written = node && oi->OIProperties()->EditNodeValue(node, ANewText);
    const bool recorded = written && session && session->StepCount() > before;
    std::fprintf(stderr, "record-edit: Edit1.Text %s\n", recorded ? "changed and recorded" : "NOT recorded");
    std::fflush(stderr);
    return true;
}

}  // namespace

void SampleDemo::RecordEditWhenInspectorOpens(TfrmVAMOFMX* AForm, const QString& ANewText)
{
    auto* poll = new QTimer(AForm->Widget());
    poll->setInterval(50);
    // The QPointer lets a later tick see that the form has been freed, and then drop the timer.
    QPointer<TfrmVAMOFMX> form(AForm);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, form, ANewText] {
        if (!form) {
            poll->deleteLater();
            return;
        }
        try {
            if (!TryEdit(form.data(), ANewText))
                return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "record-edit: failed: %s\n", e.what());
        }
        // Reached after a finished attempt or an exception, so the edit is tried at most once.
        poll->stop();
        poll->deleteLater();
    });
    poll->start();
}

void SampleDemo::LeakObjects(TfrmVAMOFMX* AForm)
{
    AForm->cbLeakObjects->SetIsChecked(true);
}
