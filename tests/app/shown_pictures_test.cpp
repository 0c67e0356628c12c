// A shown form's picture taken from what its window has painted already equals the picture
// painted again, pixel for pixel: for the sample's form and the inspector's window, as shown,
// with a change whose repaint still waits, another tab in front, and another window over it.

#include "common/kestrin_test.h"
#include "sample_window_fixture.h"
#include "walkthrough_input.h"

#include "platform/ui/stdctrls.h"
#include "platform/ui/tabcontrol.h"

#include <QWidget>

#include <functional>

TEST(ShownPictures, APictureFromWhatTheWindowPaintedEqualsPaintingItAgain)
{
    TSampleWithInspector S;
    ASSERT_NE(S.Window, nullptr);
    S.Window->Show();
    Pump(50);
    QWidget cover;
    cover.setWindowTitle("Cover");
    cover.resize(150, 120);
    const struct {
        const char* What;
        std::function<void()> Do;
    } cases[] = {
        {"as shown", [] {}},
        {"a caption changed a moment ago, its repaint still waiting", [&] { S.Form->Label1->SetText("Changed just now"); }},
        {"another tab in front", [&] { S.Form->tcWorkSpace->SetActiveTab(S.Form->tiFramed); }},
        {"another window over part of it", [&] {
             cover.move(S.Form->Widget()->pos() + QPoint(40, 60));
             cover.show();
             cover.raise();
             Pump(30);
         }},
    };
    for (const auto& c : cases) {
        c.Do();
        for (TCustomForm* form : {static_cast<TCustomForm*>(S.Form), static_cast<TCustomForm*>(S.Window)}) {
            SCOPED_TRACE(std::string(c.What) + " / " + form->Name().toStdString());
            QImage copied;
            ASSERT_TRUE(form->CopyShownToImage(copied, 1.0f));
            QImage painted;
            form->PaintToImage(painted, 1.0f);
            ASSERT_EQ(copied.size(), painted.size());
            EXPECT_TRUE(copied == painted.convertToFormat(copied.format()));
        }
    }
    // What it cannot copy, it leaves to painting: a hidden window, another scale.
    QImage untouched;
    EXPECT_FALSE(S.Form->CopyShownToImage(untouched, 2.0f));
    S.Form->Hide();
    EXPECT_FALSE(S.Form->CopyShownToImage(untouched, 1.0f));
    EXPECT_TRUE(untouched.isNull());
}
