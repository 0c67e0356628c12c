// A password in the sample: after its text is changed through "Object Plus" and the component and
// its form are exported, the old and the new secret are nowhere in the session (a table of the
// places one could leak), the change is recorded with masked values, and the password edit's
// area is filled in every picture of the form.

#include "common/kestrin_test.h"
#include "common/log_capture.h"
#include "sample_window_fixture.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionredaction.h"
#include "inspector/session/sessionreport.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/session/zkzip.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

namespace {

TZKVAMOToolInstTObjectInspector* ObjectPlus(TZKCVDetailTab* ATab)
{
    for (TZKCVToolInstance* t : ATab ? ATab->ToolInstances() : QList<TZKCVToolInstance*>())
        if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            return oi;
    return nullptr;
}

// Every entry of the (running) session file: name and bytes.
QList<QPair<QString, QByteArray>> Entries(const QString& APath)
{
    QList<QPair<QString, QByteArray>> out;
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    TZKZipReader zip(&f, TZKZipReader::zoRecover);
    for (const QString& name : zip.Names())
        out.append({name, zip.Read(name)});
    return out;
}

// True when a block of ASize in the mask's fill is somewhere in the picture. The form's layout
// may differ between pictures, so the block is found rather than assumed in one place.
bool HasFilledBlock(const QImage& APicture, const QSize& ASize)
{
    const QRgb fill = ZKPrivacy::MaskFill;
    auto solid = [&](int AX, int AY) {
        for (int y = AY; y < AY + ASize.height(); ++y)
            for (int x = AX; x < AX + ASize.width(); ++x)
                if (APicture.pixel(x, y) != fill)
                    return false;
        return true;
    };
    for (int y = 0; y + ASize.height() <= APicture.height(); ++y)
        for (int x = 0; x + ASize.width() <= APicture.width(); ++x)
            if (APicture.pixel(x, y) == fill && solid(x, y))
                return true;
    return false;
}

}  // namespace

TEST(Privacy, APasswordEditedInObjectPlusLeaksNowhereInTheSession)
{
    TSampleWithInspector sample;
    ASSERT_NE(sample.CV, nullptr);
    TfrmVAMOFMX* form = sample.Form;
    TEdit* password = form->EditPassword;
    ASSERT_TRUE(password->Password());
    const QString oldSecret = password->Text();
    const QString secret = QStringLiteral("Hunter2-Zebra");
    ASSERT_FALSE(oldSecret.isEmpty());
    TZKSSession* session = sample.CV->Repository()->Session();
    LogCapture log;

    TZKVAMOToolInstTObjectInspector* oi = ObjectPlus(sample.OpenTab(password));
    ASSERT_NE(oi, nullptr);
    TTMSFNCTreeViewNode* textNode = oi->OIProperties()->FindPropertyNode(QStringLiteral("Text"));
    ASSERT_NE(textNode, nullptr);
    EXPECT_EQ(textNode->Text(TTMSFNCObjectInspector::ValueColumn), ZKPrivacy::MaskText()) << "Object Plus masks it";
    const int before = session->StepCount();
    ASSERT_TRUE(oi->OIProperties()->EditNodeValue(textNode, secret));
    EXPECT_EQ(password->Text(), secret) << "the edit itself works";
    EXPECT_EQ(textNode->Text(TTMSFNCObjectInspector::ValueColumn), ZKPrivacy::MaskText());
    oi->ExportComponentText();
    TZKVAMOToolInstTObjectInspector* formOi = ObjectPlus(sample.OpenTab(form));
    ASSERT_NE(formOi, nullptr);
    formOi->ExportComponentText();

    // The change is a step, its values the fixed mask (not the text, not its length).
    TZKSSessionStepInspector* change = nullptr;
    QStringList exports;
    QString stepRecords;
    for (int i = before; i < session->StepCount(); ++i) {
        stepRecords += session->Step(i)->ToJSON();
        if (auto* s = qobject_cast<TZKSSessionStepInspector*>(session->Step(i)); s && s->PropertyName() == "Text")
            change = s;
        if (auto* e = qobject_cast<TZKSSessionCompExport*>(session->Step(i)))
            exports.append(e->TxtExport());
    }
    ASSERT_NE(change, nullptr) << "the change is still recorded";
    EXPECT_EQ(change->PreviousValue(), ZKPrivacy::MaskText());
    EXPECT_EQ(change->PropertyValue(), ZKPrivacy::MaskText());
    ASSERT_EQ(exports.size(), 2);
    for (const QString& e : exports) {
        EXPECT_TRUE(e.contains(QStringLiteral("object EditPassword: TEdit"))) << e;
        EXPECT_TRUE(e.contains(QStringLiteral("Password = True"))) << "the rest of the component is there";
    }

    // Every place, read back from the session file as a reader gets it.
    const auto entries = Entries(session->SessionPath());
    ASSERT_FALSE(entries.isEmpty());
    QString records, infoItems;
    QList<QImage> pictures;
    for (const auto& [name, bytes] : entries) {
        if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            pictures.append(QImage::fromData(bytes, "PNG"));
            continue;
        }
        records += QString::fromUtf8(bytes);
        if (name.endsWith(QLatin1String("info.json"), Qt::CaseInsensitive) || name.contains(QLatin1String("stream"), Qt::CaseInsensitive))
            infoItems += QString::fromUtf8(bytes);
    }
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("r.html"));
    {
        std::unique_ptr<TZKSSession> read = ZKSessionReport::OpenSession(session->SessionPath());
        ZKSessionReport::WriteReportFile(*read, session->SessionPath(), reportPath);
    }
    QFile report(reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const struct {
        const char* Place;
        QString Text;
    } places[] = {
        {"step values", change->PreviousValue() + change->PropertyValue() + change->DisplayString() + change->ReportHtmlText()},
        {"step records", stepRecords},
        {"component encoding (every record of the file)", records},
        {"info items", infoItems + session->AppInfo()->ToJSON() + session->PathInfo()->ToJSON()},
        {"log lines", log.Lines().join(u'\n')},
        {"export", exports.join(u'\n')},
        {"report", QString::fromUtf8(report.readAll())},
    };
    for (const auto& p : places) {
        EXPECT_FALSE(p.Text.isEmpty()) << p.Place;
        EXPECT_FALSE(p.Text.contains(secret)) << p.Place;
        EXPECT_FALSE(p.Text.contains(oldSecret)) << p.Place;
    }

    // Pictures: the password's area is one solid block in every picture of its form (a picture
    // of the edit shows dots and its frame).
    ASSERT_TRUE(password->Widget()->isVisibleTo(form->Widget()));
    int ofForm = 0;
    for (const QImage& picture : std::as_const(pictures)) {
        if (picture.size() != form->Widget()->size())
            continue;  // another form's
        ++ofForm;
        EXPECT_TRUE(HasFilledBlock(picture, password->Widget()->size())) << "picture " << ofForm;
    }
    EXPECT_GE(ofForm, 3) << "the start picture and the change's before and after";

    // A redacted copy fills a component named by the end of its path in every picture of the
    // form, where the form's layout had it then (the list box's scroll bar comes and goes):
    // filling the password edit's area again changes no picture, and Edit1 becomes a block.
    const QSize edit1 = form->Edit1->Widget()->size();
    QHash<QString, QImage> originals;
    for (const auto& [name, bytes] : entries)
        if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            originals.insert(name, QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32));
    for (const QString& component : {QStringLiteral("EditPassword"), QStringLiteral("ListBoxItem2|Edit1")}) {
        SCOPED_TRACE(component.toStdString());
        ZKRedaction::TRedactRequest request;
        request.Components = {component};
        request.OutPath = dir.filePath(QStringLiteral("copy.vamosess"));
        const ZKRedaction::TRedactResult redacted = ZKRedaction::RedactStore(session->SessionPath(), request);
        EXPECT_TRUE(redacted.Unplaced.isEmpty());
        EXPECT_EQ(redacted.Pictures, ofForm);
        for (const auto& [name, bytes] : Entries(redacted.Path)) {
            const QImage picture = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
            if (picture.size() != form->Widget()->size())
                continue;
            if (component == QLatin1String("EditPassword"))
                EXPECT_TRUE(picture == originals.value(name)) << "picture " << name;
            else
                EXPECT_TRUE(HasFilledBlock(picture, edit1)) << name;
        }
    }
}

TEST(Privacy, MarksFromTheHostTheTreeAndTheStrictSettingMaskTheirComponentsUntilTakenAway)
{
    TSampleWithInspector sample;
    ASSERT_NE(sample.CV, nullptr);
    TfrmVAMOFMX* form = sample.Form;
    TZKSSession* session = sample.CV->Repository()->Session();
    TZKCVNavTree* tree = sample.CV->TreeDisp();
    TTMSFNCTreeViewNode* node = nullptr;
    ASSERT_TRUE(tree->NodeByDBKey(QString::number(form->Edit1->HashCode()), node));
    TZKVAMOToolInstTObjectInspector* oi = ObjectPlus(sample.OpenTab(form->Edit1));
    ASSERT_NE(oi, nullptr);
    int n = 0;
    // One recorded edit of Edit1's text: the value the session kept.
    auto recordedEdit = [&] {
        const QString text = QStringLiteral("Plain text %1").arg(++n);
        const int before = session->StepCount();
        oi->OIProperties()->EditNodeValue(oi->OIProperties()->FindPropertyNode(QStringLiteral("Text")), text);
        auto* step = session->StepCount() > before ? qobject_cast<TZKSSessionStepInspector*>(session->Step(session->StepCount() - 1)) : nullptr;
        return !step ? QStringLiteral("(not recorded)") : step->PropertyValue() == text ? QStringLiteral("clear") : step->PropertyValue();
    };
    auto menu = [&](const QString& AItem) {
        tree->TVNodeMouseEnter(nullptr, node);
        return tree->PopOption(AItem)->Visible();
    };
    const struct {
        const char* How;
        std::function<void(bool)> Mark;
    } ways[] = {
        {"the host, the component", [&](bool AOn) { TZKVAMOKestrinAPI::MaskInSession(form->Edit1, AOn); }},
        {"the host, its class", [&](bool AOn) { TZKVAMOKestrinAPI::MaskInSession(QStringLiteral("TEdit"), AOn); }},
        {"the tree's menu", [&](bool AOn) {
             EXPECT_EQ(menu(QStringLiteral("Mask in Session")), AOn);
             EXPECT_EQ(menu(QStringLiteral("Unmask")), !AOn);
             tree->PopMenuClick(AOn ? 3 : 4);
         }},
        {"the strict setting", [&](bool AOn) { ZKPrivacy::SetMaskAllText(AOn); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.How);
        EXPECT_EQ(recordedEdit(), QStringLiteral("clear"));
        w.Mark(true);
        EXPECT_TRUE(node->Text(0).contains(QStringLiteral("(masked)"))) << "the tree shows it: " << node->Text(0);
        EXPECT_EQ(recordedEdit(), ZKPrivacy::MaskText());
        w.Mark(false);
        EXPECT_FALSE(node->Text(0).contains(QStringLiteral("(masked)"))) << node->Text(0);
        EXPECT_EQ(recordedEdit(), QStringLiteral("clear")) << "until the mark is taken away";
    }
    // The strict setting covers memos and grids; a password edit stays masked whatever is taken away.
    ZKPrivacy::SetMaskAllText(true);
    EXPECT_TRUE(ZKPrivacy::IsPrivate(form->memoRTCompFooter));
    EXPECT_TRUE(ZKPrivacy::IsPrivate(form->StringGrid1));
    ASSERT_GT(form->memoRTCompFooter->Lines()->Count(), 0);
    const QString memoExport = ZKPrivacy::ComponentText(form->memoRTCompFooter);
    EXPECT_FALSE(memoExport.contains(form->memoRTCompFooter->Lines()->List().first())) << memoExport;
    EXPECT_TRUE(memoExport.contains(QStringLiteral("Lines.Strings = ("))) << "the lines are there, masked";
    ZKPrivacy::SetMaskAllText(false);
    EXPECT_FALSE(ZKPrivacy::IsPrivate(form->StringGrid1));
    TZKVAMOKestrinAPI::MaskInSession(form->EditPassword, false);
    EXPECT_TRUE(ZKPrivacy::IsPrivate(form->EditPassword));
}
