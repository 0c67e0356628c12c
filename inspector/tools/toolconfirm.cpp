#include "inspector/tools/toolconfirm.h"

#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"

#include <QPointer>
#include <QWidget>

bool ZKAskBeforeChange(TComponent* AOwner, const TZKChangeQuestion& AQuestion)
{
    // Made for the question and freed after it: a tool closed while the dialog runs leaves
    // nothing behind.
    QPointer<TTMSFNCTaskDialog> dialog = new TTMSFNCTaskDialog(AOwner);
    QPointer<TCheckBox> dontAsk;
    dialog->SetTitle(AQuestion.Title);
    dialog->SetInstruction(AQuestion.Instruction);
    dialog->SetContent(AQuestion.Content);
    dialog->SetOkCaption(AQuestion.OkCaption);
    dialog->SetCancelIsDefault(true);
    if (AQuestion.DontAskAgain) {
        dontAsk = new TCheckBox(AOwner);
        dontAsk->SetText(QStringLiteral("Don't ask again for this tab"));
        dontAsk->SetHeight(24);
        if (QWidget* w = dontAsk->Widget())
            w->setAccessibleName(dontAsk->Text());
        dialog->SetCustomInputControl(dontAsk);
    }
    int answer = TTMSFNCTaskDialog::mrCancel;
    try {
        answer = dialog->Execute();
    } catch (...) {
        delete dialog.data();
        delete dontAsk.data();
        throw;
    }
    const bool agreed = answer == TTMSFNCTaskDialog::mrOk;
    if (agreed && AQuestion.DontAskAgain && dontAsk)
        *AQuestion.DontAskAgain = dontAsk->IsChecked();
    delete dialog.data();
    delete dontAsk.data();
    return agreed;
}
