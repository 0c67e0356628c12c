/*
 * Checks the order in which the transform lookup hands a data set its transforms. Transforms
 * registered as object, FD data set, data set reach a TFDQuery as TObject, TDataSet, TFDDataSet,
 * which is not the order they were registered in.
 */
#include "repo_fixtures.h"

#include "platform/data/sqlclient.h"

#include "common/kestrin_test.h"

namespace {

class DataRegistryTest : public ::testing::Test {
protected:
    TKestrinPlugins holder;
    QStringList seen;
};

TEST_F(DataRegistryTest, AQueryGetsTheObjectThenDataSetThenFDDataSetTransforms)
{
    // Registered in the table's order: object, FD data set, data set.
    holder.AddTransform(new TFxTransform(&TObject::staticMetaObject, &seen));
    holder.AddTransform(new TFxTransform(&TFDDataSet::staticMetaObject, &seen));
    holder.AddTransform(new TFxTransform(&TDataSet::staticMetaObject, &seen));
    // The lookup reads the transforms from the fixture's own holder.
    TZKVAMOTransformClasses lookup(&holder);
    TFxContainer owner(nullptr);
    auto* query = new TFDQuery(&owner);
    const TZKVAMOClassTransforms* list = nullptr;
    lookup.GetTransforms(query, list);
    ASSERT_NE(list, nullptr);
    QStringList order;
    for (auto* t : *list)
        order.append(t->TransClassName());
    EXPECT_EQ(order, (QStringList{"TObject", "TDataSet", "TFDDataSet"}));
}

}  // namespace
