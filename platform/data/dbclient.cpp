#include "platform/data/dbclient.h"

REGISTER_CLASS(TClientDataSet, "Datasnap.DBClient");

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
    if (FieldDefs()->Count() == 0)
        throw EDatabaseError(QStringLiteral("%1: Missing data provider or data packet").arg(Name()));
    SetRecords({});
    return true;
}
