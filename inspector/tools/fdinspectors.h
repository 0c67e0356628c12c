#pragma once
// Transforms of the SQLite access layer's components: connections, which get a query tool and a
// database browser, and data sets, whose index
// and aggregate definitions are counted in labels of the navigation tree.

#include "inspector/repository/plugintypes.h"

#include <QPointer>

class TFDDataSet;

class TZKVAMOTxTFDConnection : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTFDConnection();

protected:
    // "Query Tool" and "DB Browser".
    void DoTransform() override;
};

class TZKVAMOTxTFDDataSet : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTFDDataSet();

protected:
    // "Indexes (n)" and "Aggregates (n)" labels for a data set that defines any.
    void DoTransform() override;

private:
    QPointer<TFDDataSet> FDS;
};
