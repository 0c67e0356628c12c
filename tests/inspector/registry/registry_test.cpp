// The transforms as the inspector's modules register them, on the sample host: every data set
// gets "DataSet Grid" after "Object Plus", its fields under "Fields(n)", and the indexed query its
// "Indexes (1)" label. Nothing here replaces the process-wide plugin holder's contents.

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/navtree.h"
#include "platform/widgets/fnctreeview.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"

#include <QTemporaryDir>

namespace {

TEST(Registry, DataTransformsAreRegisteredConnectionThenFDDataSetThenDataSet)
{
    QStringList order;
    for (int i = 0; i < KestrinPlugins().Transforms().Count(); ++i)
        order << KestrinPlugins().Transforms().Items(i)->ClassName();
    const QStringList mine = {"TZKVAMOTxTObject", "TZKVAMOTxTFDConnection", "TZKVAMOTxTFDDataSet", "TZKVAMOTxTDataSet"};
    QStringList seen;
    for (const QString& c : order)
        if (mine.contains(c))
            seen << c;
    EXPECT_EQ(seen, mine) << order.join(", ").toStdString();
    EXPECT_EQ(order.value(0), "TZKVAMOTxTApplication");
}

TEST(Registry, EveryDataSetOfTheSampleGetsItsGridAndItsFields)
{
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    Application()->SetShowErrorDialogs(false);
    auto* dm = new TdmVAMO(Application());
    auto* form = new TfrmVAMOFMX(Application());
    LogCapture log;
    auto* window = new TZKVAMOKestrinForm(Application());
    auto* cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    log.Reattach();  // the window's debug log view took the receiver
    ASSERT_NE(cv, nullptr);
    TZKSRepoRoot* root = cv->Repository()->RootByName("dmVAMO");
    ASSERT_NE(root, nullptr);

    const QList<QPair<TDataSet*, QStringList>> expected = {
        {dm->FDMemTable, {"Fields(3)"}},
        {dm->FDQuerySales, {"Fields(2)"}},
        {dm->FDQuerySalesIndexed, {"Fields(2)", "Indexes (1)"}},
        {dm->ClientDataSetSalesInfo, {"Fields(3)"}},
        {dm->Query(), {"Fields(3)"}},
    };
    for (const auto& [ds, labels] : expected) {
        TZKSupportRepoCompRef* ref = root->Hashes().Value(ds->HashCode());
        ASSERT_NE(ref, nullptr) << ds->Name();
        QStringList tools;
        for (TZKSInspectToolBase* t : ref->Tools())
            tools << t->ClassName();
        EXPECT_EQ(tools, QStringList({"TZKVAMOInspTObject", "TZKVAMOInspTDataSetGrid"})) << ds->Name();
        QStringList texts;
        for (TZKSRepoLabel* l : ref->Labels())
            texts << l->Text1();
        EXPECT_EQ(texts, labels) << ds->Name();
        // The tree shows the label with the fields below it.
        TTMSFNCTreeViewNode* node = nullptr;
        ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(QString::number(ds->HashCode()), node));
        ASSERT_GT(node->GetChildCount(), 0);
        TTMSFNCTreeViewNode* fields = node->Nodes()->Items(0);
        EXPECT_EQ(fields->Text(0), labels.first());
        EXPECT_EQ(fields->GetChildCount(), ds->FieldCount());
    }

    // The indexed query's label and the lines that go with it, in order.
    const QStringList lines = log.Lines();
    const qsizetype label = lines.indexOf("Label Added: Indexes (1)");
    ASSERT_GE(label, 0);
    EXPECT_EQ(lines.mid(label + 1, 2), QStringList({"Indexes Transformed", "Aggregates Transformed"}));
    EXPECT_EQ(lines.count("Indexes Transformed"), 4) << "every FireDAC data set of the sample";

    window->Free();
    form->Free();
    dm->Free();
    qputenv("TMPDIR", oldTmp);
}

}  // namespace
