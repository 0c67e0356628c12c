/*
 * Keeps an in-memory data set whose structure comes from persistent fields or field definitions:
 * CreateDataSet reopens it empty, and EmptyDataSet deletes from the first record until none
 * remain.
 */
#include "platform/data/dbclient.h"

REGISTER_CLASS(TClientDataSet, "platform.data.dbclient");

TClientDataSet::TClientDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TClientDataSet::~TClientDataSet()
{
    SetComponentStateFlag(csDestroying, true);
    Close();
}

void TClientDataSet::CreateDataSet()
{
    Close();
    Open();
}

void TClientDataSet::EmptyDataSet()
{
    CheckActive();
    Cancel();
    while (RecordCount() > 0) {
        First();
        Delete();
    }
}

bool TClientDataSet::InternalOpen()
{
    if (HasPersistentFields())
        DefsFromFields();
    // Opening without any definition raises instead of opening an empty structure.
    if (FieldDefs()->Count() == 0)
        throw EDatabaseError(QStringLiteral("%1: No fields or field definitions to create the data set from").arg(Name()));
    SetRecords({});
    return true;
}
