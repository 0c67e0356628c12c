#pragma once
// The input area of the bookmark dialog: a description and the screens to capture with it.

#include "inspector/core/zklayout.h"
#include "inspector/repository/repository.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncstdctrls.h"

class TZKCVBookmarkPanel : public TZKLayout {
    Q_OBJECT
public:
    explicit TZKCVBookmarkPanel(TComponent* AOwner);
    ~TZKCVBookmarkPanel() override;

    // An empty description and the current screens, none checked.
    void ResetBookmark();
    // Adds the bookmark, then a screenshot step for each checked screen in list order. A screen
    // the repository cannot find raises; what was saved before it stays in the session.
    void SaveBookmark();

    TZKSRepository* SR() const { return FSupportRepository.data(); }
    void SetSR(TZKSRepository* AValue) { FSupportRepository = AValue; }

    TMemo* Memo() const { return FMemo.data(); }
    TTMSFNCCheckedListBox* ScreenList() const { return FScreenList.data(); }

private:
    void InitBookmarkUI();
    void ClearBookmark();
    void LoadScreens();

    QPointer<TMemo> FMemo;
    QPointer<TTMSFNCCheckedListBox> FScreenList;
    QPointer<TZKLayout> FDetailArea;
    QPointer<TZKSRepository> FSupportRepository;
};
