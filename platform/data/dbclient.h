#pragma once
// A client data set: an in-memory data set made from its fields or field definitions.

#include "platform/data/db.h"

class TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(TComponent* AOwner);
    ~TClientDataSet() override;

    // Creates the empty in-memory data set from the persistent fields (or the field
    // definitions) and opens it.
    void CreateDataSet();
    // Removes every record.
    void EmptyDataSet();

protected:
    bool InternalOpen() override;
};
