/*
 * Builds the bookmark dialog's input area and turns what it holds into session entries. A
 * word-wrapped description memo sits on top, and the checked list of the repository's screens sits
 * on the left of the detail area. ResetBookmark empties both and refills the list. SaveBookmark
 * needs a repository with a session: it adds the description as an info bookmark, then one
 * screenshot step per checked screen. The controls are owned by the panel's owner and held through
 * guarded pointers, so each method checks them before use.
 */
#include "inspector/views/bookmarkpanel.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"

REGISTER_CLASS(TZKCVBookmarkPanel, "FMX.ZK.CV.BookmarkPanel");

TZKCVBookmarkPanel::TZKCVBookmarkPanel(TComponent* AOwner) : TZKLayout(AOwner)
{
    InitBookmarkUI();
}

TZKCVBookmarkPanel::~TZKCVBookmarkPanel() = default;

void TZKCVBookmarkPanel::InitBookmarkUI()
{
    // Owned by Owner(), not by the panel: freeing the owner frees the controls, and the guarded
    // fields then read as null.
    FMemo = new TMemo(Owner());
    FMemo->SetParent(this);
    FMemo->SetAlign(TAlignLayout::Top);
    FMemo->SetHeight(80);
    FMemo->Margins()->SetLeft(2);
    FMemo->Margins()->SetBottom(2);
    FMemo->SetWordWrap(true);
    FMemo->Widget()->setAccessibleName(QStringLiteral("Bookmark description"));

    FDetailArea = new TZKLayout(Owner());
    FDetailArea->SetParent(this);
    FDetailArea->SetAlignment(caClient);

    FScreenList = new TTMSFNCCheckedListBox(Owner());
    FScreenList->SetParent(FDetailArea.data());
    FScreenList->SetAlign(TAlignLayout::Left);
    FScreenList->SetWidth(260);
    FScreenList->Margins()->SetLeft(2);
    FScreenList->SetHeaderText(QStringLiteral("Screens to Capture"));
    FScreenList->SetHeaderVisible(true);
}

void TZKCVBookmarkPanel::ClearBookmark()
{
    if (FScreenList)
        FScreenList->ClearItems();
    if (FMemo)
        FMemo->Lines()->Clear();
}

void TZKCVBookmarkPanel::LoadScreens()
{
    if (!FScreenList)
        return;
    // Without a repository the list is simply emptied.
    const QStringList screens = FSupportRepository ? FSupportRepository->ScreenList() : QStringList();
    FScreenList->BeginUpdate();
    FScreenList->ClearItems();
    for (const QString& name : screens) {
        TTMSFNCCheckedListBoxItem* item = FScreenList->AddItem(name);
        // The name is kept as item data; SaveBookmark reads it back from there when capturing.
        item->SetDataString(name);
    }
    FScreenList->EndUpdate();
}

void TZKCVBookmarkPanel::ResetBookmark()
{
    ClearBookmark();
    LoadScreens();
}

void TZKCVBookmarkPanel::SaveBookmark()
{
    // Raises before anything is added, so a missing session leaves no partial bookmark.
    if (!FSupportRepository || !FSupportRepository->Session())
        throw ESupportSessionException(QStringLiteral("No session to add the bookmark to"));
    TZKSSession* session = FSupportRepository->Session();
    // Every line followed by a line break, the last one too.
    auto* bookmark = new TZKSSessionBookmark(FMemo ? FMemo->Lines()->Text() : QString());
    bookmark->SetLevel(TZKSSessionBookmark::sblInfo);
    bookmark->SetSysGenerated(true);
    session->AddBookmark(bookmark);

    // Without the list the bookmark is saved with no screenshots.
    if (!FScreenList)
        return;
    // The names first: capturing a screen may run code that changes the list.
    QStringList checked;
    for (int i = 0; i < FScreenList->ItemCount(); ++i)
        if (FScreenList->Item(i)->Checked())
            checked.append(FScreenList->Item(i)->DataString());
    for (const QString& name : checked) {
        // A screen that cannot be captured raises here: the loop stops and the bookmark and
        // earlier steps stay in the session.
        const TGUID guid = FSupportRepository->ScreenShot(name);
        // For a screen named "Main" the step is captioned "Img Capture of Main".
        auto* step = new TZKSSessionScreenShot(name, QStringLiteral("Img Capture of ") + name, true);
        step->SetBitmapGuid(guid);
        session->StepAdd(step);
    }
}
