/*
 * Tests the inspector's view parts: a tool area and a tool bar whose buttons are found by caption,
 * a popup menu whose items run a callback, and a display view that takes its session from the
 * repository it is given. Each test builds a Window, a 600 by 200 form holding a client-aligned
 * layout, and places controls on that layout.
 */
#include "inspector/core/cvtypes.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "platform/widgets/fncutils.h"

#include "common/kestrin_test.h"

#include <QTemporaryDir>
#include <QToolButton>

namespace {

struct Window {
    // The form has no owner, so Window's destructor frees it.
    TForm* Form = new TForm(nullptr);
    TZKLayout* Layout;
    Window()
    {
        Form->SetBounds(0, 0, 600, 200);
        Layout = new TZKLayout(Form);
        Layout->SetParent(Form);
        Layout->SetAlignment(caClient);
    }
    ~Window() { Form->Free(); }
};

TEST(ToolArea, ButtonsByNameDisableOneAndHelpAtTheRightEdge)
{
    Window w;
    auto* area = new TZKCVToolArea(w.Layout);
    area->SetParent(w.Layout);
    area->SetAlign(TAlignLayout::Top);
    // Although created with the layout, the area's owner is expected to be the form, and its
    // height 32.
    EXPECT_EQ(area->Owner(), w.Form);
    EXPECT_EQ(area->Height(), 32);
    int reloads = 0;
    // The caption passed to NewButton is the name ButtonByName finds. An unknown name gives
    // nullptr there, and ButtonDisable simply ignores it.
    TTMSFNCToolBarButton* reload = area->NewButton("Reload", [&] { ++reloads; });
    TTMSFNCToolBarButton* exportButton = area->NewButton("Export");
    EXPECT_EQ(area->ButtonByName("Export"), exportButton);
    EXPECT_EQ(area->ButtonByName("Nope"), nullptr);
    area->ButtonDisable("Export");
    area->ButtonDisable("Nope");
    EXPECT_FALSE(exportButton->Enabled());
    EXPECT_TRUE(reload->Enabled());
    reload->Click();
    EXPECT_EQ(reloads, 1);

    QStringList opened;
    // The hook records the URL instead of opening it and returns true; it is cleared afterwards so
    // later tests open links normally.
    TTMSFNCUtils::SetOpenURLHook([&](const QString& AUrl) {
        opened.append(AUrl);
        return true;
    });
    const QString link = KestrinHelpLink("/kestrin/inspectors/object-plus.html");
    EXPECT_TRUE(link.endsWith("/kestrin/inspectors/object-plus.html"));
    // The link must not contain "//kestrin", so joining the base and the path keeps a single
    // slash.
    EXPECT_FALSE(link.contains("//kestrin"));
    TTMSFNCToolBarButton* help = area->HelpLinkSet(link);
    EXPECT_EQ(help->Text(), "Help");
    EXPECT_EQ(help->Align(), TAlignLayout::Right);
    EXPECT_EQ(help->Parent(), area) << "beside the inner tool bar, not on it";
    // Showing and realigning computes positions, so the right-aligned Help button can be checked
    // to lie right of the inner tool bar.
    w.Form->Show();
    area->Realign();
    EXPECT_GT(help->Position()->X(), area->ToolBar()->Position()->X());
    help->Click();
    EXPECT_EQ(opened, QStringList{link});
    TTMSFNCUtils::SetOpenURLHook(nullptr);

    auto* custom = new TButton(w.Form);
    area->AddCustomControl(custom, 5);
    EXPECT_EQ(custom->Align(), TAlignLayout::Left);
    EXPECT_EQ(custom->Parent(), area);
    w.Form->Hide();
}

TEST(ToolBar, NamedButtonsAndPopupMenu)
{
    Window w;
    auto* bar = new TZKCVToolBar(w.Layout);
    EXPECT_EQ(bar->Parent(), w.Layout);
    EXPECT_EQ(bar->Align(), TAlignLayout::Client);
    EXPECT_EQ(bar->Margins()->Left(), 2);
    TTMSFNCToolBarButton* a = bar->NewButton("Show Session");
    bar->NewButton("Bookmark");
    EXPECT_EQ(bar->ButtonByName("Show Session"), a);
    EXPECT_EQ(a->Width(), 80);
    bar->ColorSet(0xFFFAEBD7);

    auto* menu = new TZKPopupMenu(w.Form);
    int hits = 0;
    TMenuItem* item = menu->AddMenuItem("Refresh", [&] { ++hits; });
    EXPECT_EQ(item->Text(), "Refresh");
    item->Click();
    EXPECT_EQ(hits, 1);
}

TEST(ViewBases, SettingTheRepositoryHandsDownItsSession)
{
    QTemporaryDir tmp;
    // TMPDIR points at a fresh directory during the inner block and is restored after it; the
    // braces make the repository and view go before the restore.
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    {
        TKestrinPlugins holder;
        TZKSRepository repo(&holder);
        Window w;
        TZKCVDisplayBase view(w.Layout, w.Form);
        EXPECT_FALSE(view.RepositoryAssigned());
        view.SetSR(&repo);
        EXPECT_TRUE(view.RepositoryAssigned());
        EXPECT_EQ(view.Session(), repo.Session());
        EXPECT_EQ(view.Layout(), w.Layout);
        EXPECT_EQ(view.Owner(), w.Form);
    }
    qputenv("TMPDIR", old);
}

}  // namespace
