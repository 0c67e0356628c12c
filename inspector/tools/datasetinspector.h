#pragma once
// "DataSet Grid": every data set's rows in a grid with a navigator, "Open DS" and the grid's
// exports; its transform also gathers the data set's fields under one "Fields(n)" label of the
// navigation tree, in field order, each with its own "Object Plus".

#include "inspector/views/detailpane.h"
#include "platform/data/bind.h"

#include <QPointer>

#include <memory>

class TZKCVDataGrid;
class TZKSSessionStepAction;

class TZKVAMOTxTDataSet : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTDataSet();

protected:
    void DoTransform() override;

private:
    void TransformFields();
    QPointer<TDataSet> FDS;
};

class TZKVAMOInspTDataSetGrid : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOToolInstTDataSetGrid : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;
    ~TZKVAMOToolInstTDataSetGrid() override;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("DataSet Grid"); }

    // Binds the grid, the navigator and the status line to a data set (or to none).
    void AssignDataSet(TDataSet* ADataSet);
    // "Open DS": opens the inspected data set.
    void OpenDSClick();

    TZKCVDataGrid* DG() const { return FDG; }
    TBindNavigator* Navigator() const { return FNavigator.data(); }
    TBindSourceDB* BindSource() const { return FBindSource.data(); }

    // The name shown in the status line for a data-set state ("Not active", "Browsing", ...).
    static QString StateName(int AState);
    // A record as text: "Name=value" pairs ("NULL" for null), for the session's steps.
    static QString RecordText(const TDataSet* ADataSet, const TRecordValues& AValues);
    // The fields whose values differ, one "Name: old -> new" line each.
    static QString ChangedFields(const TDataSet* ADataSet, const TRecordValues& AOld, const TRecordValues& ANew);

    Q_INVOKABLE void DataSourceStateChange(TObject* Sender);

private:
    void ShowState();
    bool BeforeNavigate(TBindNavigator::TNavigateButton AButton);
    void AfterNavigate(TBindNavigator::TNavigateButton AButton, const QString& AError);
    TDataSet* LiveDataSet() const;
    // The record the cursor is on, or the one being edited (key fields, else its number).
    QString RecordKey(const TDataSet* ADataSet) const;

    TZKCVDataGrid* FDG = nullptr;
    QPointer<TBindNavigator> FNavigator;
    QPointer<TBindSourceDB> FBindSource;
    // The action the navigator is running, with what it must record.
    std::unique_ptr<TZKSSessionStepAction> FNavStep;
    TRecordValues FNavOld;
    QString FNavKey;
    TDataSet::TDataSetState FNavState = TDataSet::dsInactive;
};
