/*
 * Checks how controls are placed by Align, Margins and Padding inside a 300x200 client area, how
 * children are freed with their parent, and how property edits and clicks reach the Qt widgets
 * behind the controls. The UiTest fixture turns error dialogs off, so exceptions from handlers are
 * only counted. It creates a fresh TTestHostForm for each test and frees it in TearDown. Add
 * creates a control owned by that form but parented to any container, so the owner and the layout
 * parent can differ.
 */
#include "common/kestrin_test.h"
#include "tests/ui/ui_fixtures.h"

#include "platform/rtl/typinfo.h"
#include "platform/ui/stdctrls.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

struct UiTest : ::testing::Test {
    TTestHostForm* Form = nullptr;
    void SetUp() override
    {
        // With dialogs off, an exception raised by a handler is recorded in ErrorCount and
        // LastErrorMessage instead of being shown.
        Application()->SetShowErrorDialogs(false);
        Form = new TTestHostForm(Application());
        Form->SetClientWidth(300);
        Form->SetClientHeight(200);
    }
    void TearDown() override
    {
        // FreeAndNil frees the form, and with it every control Add created, since they are all
        // owned by it.
        FreeAndNil(Form);
    }
    // Size and Align are set before SetParent, so the control joins its parent already sized and
    // aligned.
    template <class T> T* Add(TFmxObject* AParent, TAlignLayout AAlign, float W, float H)
    {
        auto* c = new T(Form);
        c->SetSize(W, H);
        c->SetAlign(AAlign);
        c->SetParent(AParent);
        return c;
    }
};

QRectF R(TControl* C)
{
    return C->BoundsRect();
}

}  // namespace

// Strips first (in the order added), then sides, then client and centred controls.
TEST_F(UiTest, AlignmentPlacesStripsThenSidesThenClient)
{
    // The client control is added first, yet it still receives only the space left over once the
    // strips and sides are placed.
    auto* client = Add<TLayout>(Form, TAlignLayout::Client, 10, 10);
    auto* left = Add<TLayout>(Form, TAlignLayout::Left, 50, 10);
    auto* top = Add<TLayout>(Form, TAlignLayout::Top, 10, 24);
    auto* bottom = Add<TLayout>(Form, TAlignLayout::Bottom, 10, 30);
    auto* right = Add<TLayout>(Form, TAlignLayout::Right, 40, 10);
    auto* top2 = Add<TLayout>(Form, TAlignLayout::Top, 10, 10);
    auto* center = Add<TLayout>(client, TAlignLayout::Center, 20, 10);
    auto* loose = Add<TLayout>(Form, TAlignLayout::None, 33, 44);
    loose->SetPosition(7, 9);

    // Top strips stack in the order they were added: top takes y 0 to 24 and top2 takes 24 to 34.
    // Bottom takes the last 30 rows, 170 to 200.
    EXPECT_EQ(R(top), QRectF(0, 0, 300, 24));
    EXPECT_EQ(R(top2), QRectF(0, 24, 300, 10));
    EXPECT_EQ(R(bottom), QRectF(0, 170, 300, 30));
    // Left and right span the 136 rows between the strips, from y 34 to 170. Client gets the rest:
    // x 50 to 260, a width of 300 - 50 - 40 = 210.
    EXPECT_EQ(R(left), QRectF(0, 34, 50, 136));
    EXPECT_EQ(R(right), QRectF(260, 34, 40, 136));
    EXPECT_EQ(R(client), QRectF(50, 34, 210, 136));
    // center is positioned within client's 210x136 area: x = (210 - 20) / 2 = 95 and y = (136 -
    // 10) / 2 = 63, in client's coordinates. The widget geometry must agree.
    EXPECT_EQ(R(center), QRectF(95, 63, 20, 10));
    EXPECT_EQ(R(loose), QRectF(7, 9, 33, 44));
    EXPECT_EQ(center->Widget()->geometry(), QRect(95, 63, 20, 10));

    // Resizing the window, hiding a strip and freeing one realign the rest.
    Form->SetClientWidth(400);
    // A width of 400 widens client by 100, to 310.
    EXPECT_EQ(R(client), QRectF(50, 34, 310, 136));
    top->SetVisible(false);
    // With top hidden, top2 moves up to y 0.
    EXPECT_EQ(R(top2), QRectF(0, 0, 400, 10));
    left->Free();
    // Once left is freed, client begins at x 0.
    EXPECT_EQ(R(client).left(), 0);
}

TEST_F(UiTest, AlignmentRespectsMarginsAndPadding)
{
    auto* panel = Add<TPanel>(Form, TAlignLayout::Client, 10, 10);
    // SetAll takes left, top, right and bottom, so the panel's inner area starts at x 5 and y 6
    // and is 300 - 5 - 7 = 288 wide.
    panel->Padding()->SetAll(5, 6, 7, 8);
    auto* top = Add<TLabel>(panel, TAlignLayout::Top, 10, 17);
    top->Margins()->SetTop(24);
    auto* client = Add<TLayout>(panel, TAlignLayout::Client, 10, 10);
    client->Margins()->SetAll(1, 2, 3, 4);

    // The label sits at padding top 6 plus its own top margin 24, which gives y 30.
    EXPECT_EQ(R(top), QRectF(5, 30, 300 - 12, 17));
    // Client's margins (left 1, top 2, right 3, bottom 4) are taken from the area below the label:
    // x 5 + 1 = 6, y 6 + 24 + 17 + 2, width 288 - 4, and height 200 minus padding, the label with
    // its margin, and 6 for client's vertical margins.
    EXPECT_EQ(R(client), QRectF(6, 6 + 24 + 17 + 2, 300 - 12 - 4, 200 - 6 - 8 - 24 - 17 - 6));
    // Margins larger than the room left never give negative sizes.
    client->Margins()->SetAll(500, 500, 500, 500);
    // Width and height must be clamped at zero.
    EXPECT_GE(client->Width(), 0);
    EXPECT_GE(client->Height(), 0);
}

TEST_F(UiTest, ChildrenAreFreedWithTheirParentAndLeaveTheOwner)
{
    auto* panel = Add<TPanel>(Form, TAlignLayout::Client, 10, 10);
    auto* button = Add<TButton>(panel, TAlignLayout::Top, 10, 10);
    QPointer<TButton> guard(button);
    QPointer<QWidget> widget(button->Widget());
    // The form owns both the panel and the button, so it counts two, even though the button's
    // parent is the panel.
    EXPECT_EQ(Form->ComponentCount(), 2);
    EXPECT_EQ(button->GetParentComponent(), panel);
    EXPECT_EQ(button->Owner(), Form);
    // Freeing the panel must also destroy the button and its widget, and remove the button from
    // the form's components. The QPointer guards observe both deletions.
    panel->Free();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(Form->ComponentCount(), 0);
}

TEST_F(UiTest, ControlSurvivesItsWidgetBeingDestroyed)
{
    auto* label = Add<TLabel>(Form, TAlignLayout::Top, 10, 10);
    // The widget is deleted directly, behind the control. Widget() must then be null, and the
    // setters, the font change and the realign that follow must all run without it.
    delete label->Widget();
    EXPECT_EQ(label->Widget(), nullptr);
    label->SetText(QStringLiteral("still fine"));
    label->TextSettings()->Font()->SetSize(20);
    label->SetVisible(false);
    label->SetHeight(30);
    Form->SetClientWidth(250);
    label->Free();
}

TEST_F(UiTest, PropertyEditsShowOnTheWidget)
{
    auto* label = Add<TLabel>(Form, TAlignLayout::None, 120, 48);
    label->SetText(QStringLiteral("Fox"));
    // SetPropText walks dotted paths, so nested objects such as TextSettings.Font are reached by
    // name from strings alone.
    SetPropText(label, QStringLiteral("TextSettings.Font.Size"), QStringLiteral("24"));
    // Trailing is expected to become right alignment on the QLabel.
    SetPropText(label, QStringLiteral("TextSettings.HorzAlign"), QStringLiteral("Trailing"));
    SetPropText(label, QStringLiteral("Position.X"), QStringLiteral("12"));
    auto* ql = qobject_cast<QLabel*>(label->Widget());
    ASSERT_NE(ql, nullptr);
    EXPECT_EQ(ql->text(), QStringLiteral("Fox"));
    EXPECT_EQ(ql->font().pixelSize(), 24);
    EXPECT_TRUE(ql->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(ql->x(), 12);
    // The RTTI for Align reports the name of its enum type.
    EXPECT_EQ(GetPropInfo(label->ClassType(), QStringLiteral("Align"))->TypeName(), QStringLiteral("TAlignLayout"));
}

TEST_F(UiTest, WidgetClicksRunHandlersAndErrorsReachTheErrorDisplay)
{
    auto* button = Add<TButton>(Form, TAlignLayout::Top, 10, 10);
    // MakeMethod binds ControlClick by name; it counts the click and records the sender.
    button->SetOnClick(MakeMethod(Form, "ControlClick"));
    qobject_cast<QAbstractButton*>(button->Widget())->click();
    EXPECT_EQ(Form->Clicks, 1);
    EXPECT_EQ(Form->LastSender, button);

    // Fail throws EConvertError. The click must add exactly one error to the application's count
    // and keep its message.
    button->SetOnClick(MakeMethod(Form, "Fail"));
    const int errors = Application()->ErrorCount();
    qobject_cast<QAbstractButton*>(button->Widget())->click();
    EXPECT_EQ(Application()->ErrorCount(), errors + 1);
    EXPECT_EQ(Application()->LastErrorMessage(), QStringLiteral("'x' is not a valid integer value"));
}
