// Pictures of the object inspector for a person to look at: set KESTRIN_WIDGET_SHOTS to a folder
// and run under a real display server (Xvfb); skipped otherwise.

#include "common/kestrin_test.h"
#include "oi_fixtures.h"

#include "platform/ui/stdctrls.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTreeView>

namespace {

void Save(QWidget* AWidget, const QString& AName)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QString dir = qEnvironmentVariable("KESTRIN_WIDGET_SHOTS");
    QDir().mkpath(dir);
    EXPECT_TRUE(AWidget->grab().save(QDir(dir).filePath(AName + QStringLiteral(".png"))));
}

}  // namespace

TEST(ObjectInspectorScreens, PropertiesEditorsAndEvents)
{
    if (qEnvironmentVariableIsEmpty("KESTRIN_WIDGET_SHOTS"))
        GTEST_SKIP() << "set KESTRIN_WIDGET_SHOTS to a folder to take the pictures";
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
    Save(oi->Widget(), QStringLiteral("oi_properties"));

    oi->StartEdit(oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size")));
    Save(oi->Widget(), QStringLiteral("oi_edit_number"));
    oi->View()->setFocus();
    oi->StartEdit(oi->FindPropertyNode(QStringLiteral("TextSettings.HorzAlign")));
    Save(oi->Widget(), QStringLiteral("oi_edit_enum"));
    auto* combo = qobject_cast<QComboBox*>(oi->View()->indexWidget(oi->View()->currentIndex()));
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();

    // The live control before and after two edits through the inspector.
    edit->Widget()->resize(260, 40);
    edit->Widget()->show();
    Save(edit->Widget(), QStringLiteral("oi_live_before"));
    EXPECT_TRUE(oi->EditNodeValue(oi->FindPropertyNode(QStringLiteral("Text")), QStringLiteral("Edited live")));
    EXPECT_TRUE(oi->EditNodeValue(oi->FindPropertyNode(QStringLiteral("TextSettings.Font.Size")), QStringLiteral("22")));
    Save(edit->Widget(), QStringLiteral("oi_live_after"));

    auto* events = new TTMSFNCObjectInspector(&owner);
    events->SetMode(TTMSFNCObjectInspector::oimEvents);
    events->SetObject(edit);
    events->Widget()->resize(440, 260);
    events->Widget()->show();
    Save(events->Widget(), QStringLiteral("oi_events"));
}
