#pragma once
// Transforms of the SQLite access layer's components: connections, and data sets, whose index
// and aggregate definitions are counted in labels of the navigation tree.

#include "inspector/repository/plugintypes.h"

#include <QPointer>

class TFDDataSet;

class TZKVAMOTxTFDConnection : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTFDConnection();

protected:
    // Connections get their tools from the connection inspectors; none are attached here yet.
    void DoTransform() override {}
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
