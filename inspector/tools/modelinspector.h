#pragma once
// "Model Grid": any item model of a plain Qt program (a QAbstractItemModel, with its subclasses:
// tables, lists, standard item models, SQL models) shown in a grid, its top-level rows and their
// columns with the model's own header texts, with the grid's exports (CSV, XML, HTML), each
// recorded as a session step.

#include "inspector/views/detailpane.h"
#include "platform/widgets/fncgrid.h"

#include <QPointer>

#include <memory>

class QAbstractItemModel;
class TZKCVDataGrid;

// The cells of a model's top-level rows, for a grid: the display text of each, NULL where the
// model holds no value. Follows the model's changes; answers as empty once the model is gone.
class TZKSModelCellSource : public QObject, public TTMSFNCGridCellSource {
    Q_OBJECT
public:
    TZKSModelCellSource(QAbstractItemModel* AModel, TTMSFNCGrid* AGrid);

    QAbstractItemModel* Model() const { return FModel.data(); }
    int SourceColumnCount() const override;
    int SourceRowCount() const override;
    QString SourceHeader(int ACol) const override;
    QString SourceCell(int ACol, int ARow) const override;
    bool SourceCellIsNull(int ACol, int ARow) const override;
    bool SourceCanFetchMore() const override;
    void SourceFetchMore() override;

private:
    void Reset();

    QPointer<QAbstractItemModel> FModel;
    QPointer<TTMSFNCGrid> FGrid;
};

class TZKVAMOTxTItemModel : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTItemModel();

protected:
    void DoTransform() override;
};

class TZKVAMOInspItemModel : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOToolInstItemModel : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;
    ~TZKVAMOToolInstItemModel() override;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("Model Grid"); }

    TZKCVDataGrid* DG() const { return FDG; }
    TZKSModelCellSource* Source() const { return FSource.get(); }

private:
    TZKCVDataGrid* FDG = nullptr;
    std::unique_ptr<TZKSModelCellSource> FSource;
};
