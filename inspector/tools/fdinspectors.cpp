/*
 * Registers two transforms by class name and with the transform registry under their own numbers,
 * then adds behaviour to each inspected component. A connection gains two inspection tools. A data
 * set gains navigation labels counting its index and aggregate definitions, and each label appears
 * only when its count is above zero.
 */
#include "inspector/tools/fdinspectors.h"

#include "inspector/core/logger.h"
#include "inspector/tools/fdconninspectors.h"
#include "platform/data/sqlclient.h"

REGISTER_CLASS(TZKVAMOTxTFDConnection, "FMX.ZK.FDInspectors");
REGISTER_CLASS(TZKVAMOTxTFDDataSet, "FMX.ZK.FDInspectors");
KESTRIN_REGISTER_TRANSFORM(3, TZKVAMOTxTFDConnection);
KESTRIN_REGISTER_TRANSFORM(4, TZKVAMOTxTFDDataSet);

TZKVAMOTxTFDConnection::TZKVAMOTxTFDConnection() : TZKVAMOPluginTransform(&TFDConnection::staticMetaObject) {}

void TZKVAMOTxTFDConnection::DoTransform()
{
    // Returns without adding tools when there is no repository component or its application
    // component is not a connection.
    if (!FRepoComponent || !qobject_cast<TFDConnection*>(FRepoComponent->AppComponent()))
        return;
    FRepoComponent->ToolAdd(new TZKVAMOInspTFDConnQuery(FRepoComponent));
    FRepoComponent->ToolAdd(new TZKVAMOInspTFDConnBrowse(FRepoComponent));
}

TZKVAMOTxTFDDataSet::TZKVAMOTxTFDDataSet() : TZKVAMOPluginTransform(&TFDDataSet::staticMetaObject) {}

void TZKVAMOTxTFDDataSet::DoTransform()
{
    auto* ds = qobject_cast<TFDDataSet*>(FRepoComponent ? FRepoComponent->AppComponent() : nullptr);
    if (!ds)
        return;
    FDS = ds;
    // Any standard exception while reading the counts is logged and swallowed, so a data set whose
    // definitions cannot be read keeps only the labels added before the failure.
    try {
        const int indexes = ds->Indexes()->Count();
        if (indexes > 0)
            AddRepoLabel(QStringLiteral("Indexes (") + QString::number(indexes) + u')');
        GlobalLogger().Debug(QStringLiteral("Indexes Transformed"));
        const int aggregates = ds->Aggregates()->Count();
        if (aggregates > 0)
            AddRepoLabel(QStringLiteral("Aggregates (") + QString::number(aggregates) + u')');
        GlobalLogger().Debug(QStringLiteral("Aggregates Transformed"));
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("failed in transform TFDDataSet"));
    }
}
