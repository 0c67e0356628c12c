/*
 * Builds a task dialog owned by AOwner from a change question, runs it modally and returns whether
 * OK was chosen. The "don't ask again" answer is written back only when the user agreed.
 */
#include "inspector/tools/toolconfirm.h"

#include "inspector/core/cvtypes.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"

#include <QPointer>
#include <QWidget>

bool ZKAskBeforeChange(TComponent* AOwner, const TZKChangeQuestion& AQuestion)
{
    // Made for the question and freed after it: a tool closed while the dialog runs leaves
    // nothing behind.
    TZKOneOffDialog one;
    auto* dialog = new TTMSFNCTaskDialog(AOwner);
    one.Dialog = dialog;
    // Guarded, so a checkbox freed while the dialog runs is skipped when the answer is read.
    QPointer<TCheckBox> dontAsk;
    dialog->SetTitle(AQuestion.Title);
    dialog->SetInstruction(AQuestion.Instruction);
    dialog->SetContent(AQuestion.Content);
    dialog->SetOkCaption(AQuestion.OkCaption);
    // A bare Enter cancels rather than applies the change.
    dialog->SetCancelIsDefault(true);
    if (AQuestion.DontAskAgain) {
        dontAsk = new TCheckBox(AOwner);
        one.Input = dontAsk.data();
        dontAsk->SetText(QStringLiteral("Don't ask again for this tab"));
        dontAsk->SetHeight(24);
        if (QWidget* w = dontAsk->Widget())
            w->setAccessibleName(dontAsk->Text());
        dialog->SetCustomInputControl(dontAsk);
    }
    const bool agreed = dialog->Execute() == TTMSFNCTaskDialog::mrOk;
    // Cancelling leaves *DontAskAgain as it was, so declining never turns the question off.
    if (agreed && AQuestion.DontAskAgain && dontAsk)
        *AQuestion.DontAskAgain = dontAsk->IsChecked();
    return agreed;
}
