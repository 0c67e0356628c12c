// The object inspector as the user sees it: each picture is checked in every run, and saved for
// a person to look at when KESTRIN_VIEW_SHOTS names a folder (scripts/shots).

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "oi_fixtures.h"

#include "platform/ui/stdctrls.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTreeView>

// An edit with markup in its text and an OnChange bound to a form handler is shown in an inspector
// with TextSettings, Font and Style expanded. Pictures are checked for the property list, a number
// editor, an enumeration editor, the live control before and after two edits, and the events view.
TEST(ObjectInspectorScreens, PropertiesEditorsAndEvents)
{
    TfrmOITest form(nullptr);
    form.SetName(QStringLiteral("frmOITest"));
    auto* edit = new TEdit(&form);
    edit->SetName(QStringLiteral("Edit1"));
    edit->SetParent(&form);
    edit->SetText(QStringLiteral("Hello <b>world</b>"));
    edit->SetOnChange(MakeMethod(&form, "btnGoClick"));

    TComponent owner(nullptr);
    auto* oi = new TTMSFNCObjectInspector(&owner);
    oi->Columns()->Items(0)->SetWidth(250);
    oi->SetObject(edit);
    oi->FindPropertyNode(QStringLiteral("TextSettings"))->Expand();
    oi->FindPropertyNode(QStringLiteral("TextSettings.Font"))->Expand();
    oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Style"))->Expand();
    oi->Widget()->resize(440, 760);
    oi->Widget()->show();
    oi->SelectNode(oi->FindPropertyNode(QStringLiteral("Text")));
    CheckPicture(oi->Widget(), QStringLiteral("oi_properties"));

    // Opens the value editor of a nested number property for its own picture.
    oi->StartEdit(oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size")));
    CheckPicture(oi->Widget(), QStringLiteral("oi_edit_number"));
    oi->View()->setFocus();
    oi->StartEdit(oi->FindPropertyNode(QStringLiteral("TextSettings.HorzAlign")));
    CheckPicture(oi->Widget(), QStringLiteral("oi_edit_enum"));
    auto* combo = qobject_cast<QComboBox*>(oi->View()->indexWidget(oi->View()->currentIndex()));
    ASSERT_NE(combo, nullptr);
    // Closes the enumeration list before the live control's pictures are taken.
    combo->hidePopup();

    // The live control before and after two edits through the inspector.
    edit->Widget()->resize(260, 40);
    edit->Widget()->show();
    // The picture is kept so it can be compared with the one after the edits.
    const QImage before = CheckPicture(edit->Widget(), QStringLiteral("oi_live_before"));
    EXPECT_TRUE(oi->EditNodeValue(oi->FindPropertyNode(QStringLiteral("Text")), QStringLiteral("Edited live")));
    EXPECT_TRUE(oi->EditNodeValue(oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size")), QStringLiteral("22")));
    // The two edits are a new text and font size 22; the control's picture must change.
    EXPECT_NE(CheckPicture(edit->Widget(), QStringLiteral("oi_live_after")), before) << "the edits show on the control";

    auto* events = new TTMSFNCObjectInspector(&owner);
    // A second inspector in events mode on the same edit shows its bound OnChange handler.
    events->SetMode(TTMSFNCObjectInspector::oimEvents);
    events->SetObject(edit);
    events->Widget()->resize(440, 260);
    events->Widget()->show();
    CheckPicture(events->Widget(), QStringLiteral("oi_events"));
}
