#pragma once
// The data grid view: a grid filled from a data set through its adapter and a data source, with
// a pop-up menu that exports the grid to CSV, XML or HTML and opens the temporary folder.

#include "inspector/views/detailpane.h"
#include "platform/data/db.h"
#include "platform/widgets/fncgrid.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

class TZKCVDataGrid : public TObject {
    Q_OBJECT
public:
    // Builds the grid in ALayout (which owns the widgets). A failure is logged ("Error creating
    // grid " + message) and leaves the object without a grid.
    TZKCVDataGrid(TZKLayout* ALayout, TZKCVToolPageStatusMessage AStatusMessage);
    ~TZKCVDataGrid() override;

    // Binds the grid to a data set, or to none; says "Grid Connected".
    void AssignGrid(TDataSet* ADataSet);
    // Binds the grid to cells of another kind (not owned), or to none; says "Grid Connected".
    void AssignSource(TTMSFNCGridCellSource* ASource);
    void SaveToCSV();
    void SaveToXML();
    void SaveToHTML();
    // "Export...": one dialog for the three formats, in the folder of the last export (the
    // temporary folder at first); the format follows the chosen file's extension.
    void ExportChoosingFormat();
    void OpenTempDir();

    TDataSource* DataSource() const { return FDataSource.data(); }
    TTMSFNCGrid* Grid() const { return FDataGrid.data(); }
    TTMSFNCGridDatabaseAdapter* GridAdapter() const { return FGridAdapter.data(); }
    TZKPopupMenu* GridPopMenu() const { return FGridPopMenu.data(); }

    // The proposed export file: the temporary folder, "GridExport_" and the time
    // "yyyy_mm_dd_hh_nn_ss", then "." and the extension.
    static QString ExportFileName(const QString& AExt, const QDateTime& ANow = QDateTime::currentDateTime());
    // "CSV Files (*.csv)|*.CSV" for "csv".
    static QString ExportFilter(const QString& AExt);
    // The folder of the last export made in this process; empty before the first.
    static QString LastExportFolder();

    // Told after every export the user confirmed: the format, the file, the rows written and
    // the error ("" when written), with the time the export started.
    using TExportedEvent = std::function<void(const QString& AExt, const QString& AFile, int ARows, const QString& AError,
                                              TDateTime AStarted)>;
    void SetOnExported(TExportedEvent A) { FOnExported = std::move(A); }
    // Records every export as a step of ATool ("Export CSV" with the file and the rows written).
    void RecordExportsThrough(TZKCVToolInstance* ATool);

    Q_INVOKABLE void GridGetCellLayout(TObject* Sender, int ACol, int ARow, TTMSFNCGridCellLayout* ALayout);

private:
    void Export(const QString& AExt);
    // Writes the grid to AFile as AExt, says so and tells FOnExported.
    void WriteExport(const QString& AExt, const QString& AFile);
    void Status(const QString& AText) const;

    QPointer<TTMSFNCGrid> FDataGrid;
    QPointer<TTMSFNCGridDatabaseAdapter> FGridAdapter;
    QPointer<TDataSource> FDataSource;
    QPointer<TZKPopupMenu> FGridPopMenu;
    TZKCVToolPageStatusMessage FStatusMessage;
    TExportedEvent FOnExported;
};
