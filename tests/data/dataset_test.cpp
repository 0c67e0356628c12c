/*
 * Tests the data-set layer over memory and client data sets: ownership and parenting of persistent
 * fields, cursor movement and edit states, required-field and conversion checks on post,
 * data-source state notices and disabled controls, indexes and aggregates, copying between data
 * sets, and a client data set's need for a structure. Most tests build a MemFixture, whose three
 * persistent fields are owned by a plain owner but attached to the table.
 */
#include "common/kestrin_test.h"
#include "tests/data/data_fixtures.h"

#include "platform/data/dbclient.h"

#include <memory>

namespace {

// A memory table with persistent fields owned by a plain owner, as a data module holds them.
struct MemFixture {
    std::unique_ptr<TComponent, void (*)(TComponent*)> Owner{new TComponent(nullptr), [](TComponent* c) { c->Free(); }};
    TFDMemTable* Table;
    TIntegerField* Year;
    TStringField* Name;
    TBCDField* Amount;

    MemFixture()
    {
        Table = new TFDMemTable(Owner.get());
        Table->SetName(QStringLiteral("Mem"));
        Year = new TIntegerField(Owner.get());
        Year->SetFieldName(QStringLiteral("Year"));
        // Year is required, so a post without it fails unless CheckRequired is switched off.
        Year->SetRequired(true);
        Year->SetDataSet(Table);
        Name = new TStringField(Owner.get());
        Name->SetFieldName(QStringLiteral("Name"));
        Name->SetDataSet(Table);
        Amount = new TBCDField(Owner.get());
        Amount->SetFieldName(QStringLiteral("Amount"));
        // Precision 6 with size 2 allows six digits, two of them after the point, so 12.345 rounds
        // to 12.35 and 12345.6 is rejected.
        Amount->SetPrecision(6);
        Amount->SetSize(2);
        Amount->SetDataSet(Table);
    }

    // Appends one record through the fields and posts it; the table must be open, and the cursor
    // ends on the new record.
    void Add(int AYear, const QString& AName, double AAmount)
    {
        Table->Append();
        Year->SetAsInteger(AYear);
        Name->SetAsString(AName);
        Amount->SetAsFloat(AAmount);
        Table->Post();
    }
};

}  // namespace

TEST(DataSet, PersistentFieldsAreOwnedByTheOwnerAndParentedByTheDataSet)
{
    MemFixture f;
    EXPECT_EQ(f.Year->Owner(), f.Owner.get());
    EXPECT_TRUE(f.Year->HasParent());
    EXPECT_EQ(f.Year->GetParentComponent(), f.Table);
    EXPECT_EQ(f.Amount->Index(), 2);
    EXPECT_EQ(ClassAncestry(f.Table->ClassType()).size(), 6);  // TFDMemTable .. TObject
    EXPECT_EQ(ClassRegistry::Find(QStringLiteral("TFDDataSet"))->UnitName, QStringLiteral("platform.data.sqlclient"));
    EXPECT_EQ(ClassRegistry::Find(QStringLiteral("TDataSet"))->UnitName, QStringLiteral("platform.data.db"));
    EXPECT_TRUE(f.Table->HasPersistentFields());
    // No field can join or leave an open data set.
    f.Table->Open();
    auto* extra = new TIntegerField(f.Owner.get());
    EXPECT_THROW(extra->SetDataSet(f.Table), EDatabaseError);
    // A data set freed before its fields leaves them detached, not dangling.
    f.Table->Free();
    EXPECT_EQ(f.Year->DataSet(), nullptr);
    EXPECT_EQ(f.Year->GetParentComponent(), nullptr);
    // A detached field has no record to read from, so it reports null.
    EXPECT_TRUE(f.Year->IsNull());
}

TEST(DataSet, CursorEditingAndStates)
{
    MemFixture f;
    EXPECT_EQ(f.Table->State(), TDataSet::dsInactive);
    EXPECT_THROW(f.Table->Append(), EDatabaseError);
    f.Table->Open();
    // An empty open table is at both ends at once, with RecNo 0.
    EXPECT_TRUE(f.Table->Eof());
    EXPECT_TRUE(f.Table->Bof());
    EXPECT_EQ(f.Table->RecNo(), 0);
    f.Add(2018, QStringLiteral("a"), 1.5);
    f.Add(2019, QStringLiteral("b"), 2.25);
    f.Add(2020, QStringLiteral("c"), 3);
    EXPECT_EQ(f.Table->RecordCount(), 3);
    EXPECT_EQ(f.Table->RecNo(), 3);

    f.Table->First();
    EXPECT_TRUE(f.Table->Bof());
    EXPECT_EQ(f.Year->AsInteger(), 2018);
    f.Table->Next();
    f.Table->Next();
    EXPECT_FALSE(f.Table->Eof());
    f.Table->Next();
    // Eof turns true only on a Next that finds no further record; the cursor stays on 2020, the
    // last one.
    EXPECT_TRUE(f.Table->Eof());
    EXPECT_EQ(f.Year->AsInteger(), 2020);
    f.Table->Prior();
    EXPECT_EQ(f.Name->AsString(), QStringLiteral("b"));

    // Writing outside edit mode is refused; Cancel restores the record.
    EXPECT_THROW(f.Name->SetAsString(QStringLiteral("x")), EDatabaseError);
    f.Table->Edit();
    EXPECT_EQ(f.Table->State(), TDataSet::dsEdit);
    f.Name->SetAsString(QStringLiteral("x"));
    EXPECT_EQ(f.Name->AsString(), QStringLiteral("x"));
    f.Table->Cancel();
    EXPECT_EQ(f.Name->AsString(), QStringLiteral("b"));

    f.Table->Edit();
    f.Name->SetAsString(QStringLiteral("y"));
    f.Table->Post();
    EXPECT_EQ(f.Name->AsString(), QStringLiteral("y"));

    // Delete keeps the cursor on the following record, or the last one.
    f.Table->Delete();
    EXPECT_EQ(f.Table->RecordCount(), 2);
    // Deleting the 2019 record leaves the cursor on 2020, the record after it.
    EXPECT_EQ(f.Year->AsInteger(), 2020);
    f.Table->Last();
    f.Table->Delete();
    // Deleting the last record, 2020, moves the cursor back to 2018, now the last one.
    EXPECT_EQ(f.Year->AsInteger(), 2018);
    f.Table->Delete();
    EXPECT_TRUE(f.Table->IsEmpty());
    EXPECT_THROW(f.Table->Delete(), EDatabaseError);

    f.Table->Close();
    EXPECT_EQ(f.Table->RecordCount(), 0);
    EXPECT_EQ(f.Table->State(), TDataSet::dsInactive);
}

TEST(DataSet, PostChecksRequiredFieldsAndFieldsConvertValues)
{
    MemFixture f;
    f.Table->Open();
    f.Table->Append();
    f.Name->SetAsString(QStringLiteral("no year"));
    // The failed post keeps the table in insert mode, so the record can still be completed and
    // posted again.
    EXPECT_THROW(f.Table->Post(), EDatabaseError);
    EXPECT_EQ(f.Table->State(), TDataSet::dsInsert);
    // Not enforced when the data set is told so.
    f.Table->UpdateOptions()->SetCheckRequired(false);
    f.Table->Post();
    EXPECT_EQ(f.Table->RecordCount(), 1);

    f.Table->Edit();
    f.Amount->SetAsFloat(12.345);  // rounded to the scale
    EXPECT_DOUBLE_EQ(f.Amount->AsFloat(), 12.35);
    EXPECT_THROW(f.Amount->SetAsFloat(12345.6), EConvertError);  // 6 digits, 2 of them after the point
    EXPECT_THROW(f.Year->SetAsString(QStringLiteral("abc")), EConvertError);
    // 2 to the 40th is out of the integer field's range and is refused with EConvertError.
    EXPECT_THROW(f.Year->SetValue(QVariant(qint64(1) << 40)), EConvertError);
    // A numeric string is converted, so AsString gives it back as 2021.
    f.Year->SetAsString(QStringLiteral("2021"));
    f.Table->Post();
    EXPECT_EQ(f.Year->AsInteger(), 2021);
    EXPECT_EQ(f.Year->AsString(), QStringLiteral("2021"));
    EXPECT_EQ(f.Amount->AsString(), QStringLiteral("12.35"));
}

TEST(DataSet, DataSourceFollowsStateAndControlsCanBeDisabled)
{
    MemFixture f;
    auto* rec = new TEventRecorder(f.Owner.get());
    auto* ds = new TDataSource(f.Owner.get());
    // The handler is bound by name; the recorder writes "State:" plus each new state of the
    // source.
    ds->SetOnStateChange(MakeMethod(rec, "StateChange"));
    int dataChanges = 0;
    ds->AddDataListener([&] { ++dataChanges; });
    ds->SetDataSet(f.Table);
    EXPECT_EQ(ds->State(), TDataSet::dsInactive);
    f.Table->Open();
    f.Add(2018, QStringLiteral("a"), 1);
    f.Table->Close();
    // Open passes through dsOpening before dsBrowse, and Append then Post goes through dsInsert
    // and back to dsBrowse.
    EXPECT_EQ(rec->Events, QStringList({QStringLiteral("State:dsOpening"), QStringLiteral("State:dsBrowse"),
                                        QStringLiteral("State:dsInsert"), QStringLiteral("State:dsBrowse"),
                                        QStringLiteral("State:dsInactive")}));
    EXPECT_GT(dataChanges, 0);

    rec->Events.clear();
    f.Table->Open();
    // Opening and browse are recorded before DisableControls; the insert and post made while
    // disabled produce neither state notices nor data notices.
    f.Table->DisableControls();
    dataChanges = 0;
    f.Add(2019, QStringLiteral("b"), 2);
    EXPECT_EQ(dataChanges, 0);
    EXPECT_EQ(rec->Events, QStringList({QStringLiteral("State:dsOpening"), QStringLiteral("State:dsBrowse")}));
    f.Table->EnableControls();
    // EnableControls sends a single data notice for everything changed while disabled.
    EXPECT_EQ(dataChanges, 1);

    // A disabled source reports an inactive data set; a freed data set leaves it empty.
    ds->SetEnabled(false);
    EXPECT_EQ(ds->State(), TDataSet::dsInactive);
    ds->SetEnabled(true);
    f.Table->Free();
    EXPECT_EQ(ds->DataSet(), nullptr);
    EXPECT_EQ(ds->State(), TDataSet::dsInactive);
}

TEST(DataSet, IndexOrdersRecordsAndAggregatesSummarise)
{
    MemFixture f;
    TFDIndex* idx = f.Table->Indexes()->Add();
    idx->SetName(QStringLiteral("ByYearDescName"));
    // Fields are separated by ";". Year sorts descending and Name ignores case, so 2019a comes
    // first, then 2018A before 2018b.
    idx->SetFields(QStringLiteral("Year;Name"));
    idx->SetDescFields(QStringLiteral("Year"));
    idx->SetCaseInsFields(QStringLiteral("Name"));
    idx->SetActive(true);
    TFDAggregate* sum = f.Table->Aggregates()->Add();
    sum->SetName(QStringLiteral("Total"));
    sum->SetExpression(QStringLiteral("SUM(Amount)"));
    sum->SetActive(true);
    TFDAggregate* bad = f.Table->Aggregates()->Add();
    // Reading this aggregate's value raises EFDException, while the plain SUM works.
    bad->SetExpression(QStringLiteral("SUM(Amount) * 2"));
    bad->SetActive(true);

    f.Table->Open();
    f.Add(2018, QStringLiteral("b"), 1);
    f.Add(2019, QStringLiteral("a"), 2);
    f.Add(2018, QStringLiteral("A"), 4);
    f.Table->SetIndexName(QStringLiteral("ByYearDescName"));
    QStringList order;
    for (f.Table->First(); !f.Table->Eof(); f.Table->Next())
        order << f.Year->AsString() + f.Name->AsString();
    EXPECT_EQ(order, QStringList({QStringLiteral("2019a"), QStringLiteral("2018A"), QStringLiteral("2018b")}));
    // A posted record takes its place in the order and stays current.
    f.Add(2020, QStringLiteral("z"), 8);
    // The 2020 record sorts first under descending Year, so RecNo is 1 right after its post.
    EXPECT_EQ(f.Table->RecNo(), 1);
    // SUM(Amount) over 1 + 2 + 4 + 8 gives 15.
    EXPECT_DOUBLE_EQ(sum->Value().toDouble(), 15.0);
    EXPECT_THROW(bad->Value(), EFDException);
    EXPECT_THROW(f.Table->SetIndexName(QStringLiteral("Missing")), EDatabaseError);
    // A missing index name is refused and the previous index stays active.
    EXPECT_EQ(f.Table->IndexName(), QStringLiteral("ByYearDescName"));
}

TEST(DataSet, CopyDataSetKeepsPersistentFieldsOrBuildsTheStructure)
{
    MemFixture f;
    f.Table->Open();
    f.Add(2018, QStringLiteral("a"), 1);
    f.Add(2019, QStringLiteral("b"), 2);
    f.Table->Last();

    // Without persistent fields the structure comes from the source.
    TComponent* owner = f.Owner.get();
    auto* copy = new TFDMemTable(owner);
    // The source cursor is on its last record, yet both records are copied.
    copy->CopyDataSet(f.Table, TFDDataSet::TFDCopyOptions(TFDDataSet::coStructure | TFDDataSet::coRestart | TFDDataSet::coAppend));
    ASSERT_EQ(copy->FieldCount(), 3);
    EXPECT_EQ(copy->Fields()->Fields(0)->Owner(), copy);  // fields made on open belong to the data set
    EXPECT_EQ(copy->Fields()->Fields(2)->DataType(), TFieldTypes::ftBCD);
    EXPECT_EQ(copy->RecordCount(), 2);
    copy->First();
    // Field lookup ignores case, so "name" finds the Name field.
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("a"));

    // With persistent fields only the matching columns are copied; coAppend adds to what is there.
    auto* target = new TClientDataSet(owner);
    auto* y = new TLargeintField(owner);
    y->SetFieldName(QStringLiteral("YEAR"));
    // The client data set's only persistent field is YEAR, so its structure is that one field.
    y->SetDataSet(target);
    target->CreateDataSet();
    target->AppendRecord({1999});
    auto* fd = new TFDMemTable(owner);
    auto* y2 = new TIntegerField(owner);
    y2->SetFieldName(QStringLiteral("year"));
    y2->SetDataSet(fd);
    fd->CopyDataSet(f.Table, TFDDataSet::TFDCopyOptions(TFDDataSet::coStructure | TFDDataSet::coRestart | TFDDataSet::coAppend));
    // Only fd's persistent year column is filled, matched to Year although the case differs; Name
    // and Amount from the source are not added.
    EXPECT_EQ(fd->FieldCount(), 1);
    EXPECT_EQ(fd->RecordCount(), 2);
    // Persistent fields keep their own owner; only fields made on open belong to the data set.
    EXPECT_EQ(y2->Owner(), owner);
    target->Close();
    // Closing keeps the persistent field, so the count is still one.
    EXPECT_EQ(target->FieldCount(), 1);
}

TEST(DataSet, ClientDataSetNeedsAStructure)
{
    auto* cds = new TClientDataSet(nullptr);
    cds->SetName(QStringLiteral("Cds"));
    // With neither field defs nor fields, creating the data set fails and it stays inactive.
    EXPECT_THROW(cds->CreateDataSet(), EDatabaseError);
    EXPECT_EQ(cds->State(), TDataSet::dsInactive);
    cds->FieldDefs()->AddFieldDef(QStringLiteral("Id"), TFieldTypes::ftInteger);
    cds->CreateDataSet();
    cds->AppendRecord({1});
    cds->AppendRecord({2});
    EXPECT_EQ(cds->RecordCount(), 2);
    cds->EmptyDataSet();
    EXPECT_EQ(cds->RecordCount(), 0);
    // Created with no owner, so the test frees it itself.
    cds->Free();
}
