/*
 * Shows a data set or a cell source in a grid built inside a given layout, with a hidden database
 * adapter, a data source that starts disabled, and a popup menu whose items export the grid or
 * open the temporary folder. AssignGrid routes a data set through the source and adapter;
 * AssignSource gives the grid a cell source with the adapter switched off. Export and
 * ExportChoosingFormat pick a file and hand it to WriteExport, which writes by extension, reports
 * through the status callback, remembers the folder in a static shared by every grid, and calls
 * the OnExported handler. RecordExportsThrough makes that handler record a session action.
 */
#include "inspector/tools/datagrid.h"

#include "inspector/session/sessionsteps.h"

#include "inspector/core/logger.h"
#include "platform/data/db.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncutils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

REGISTER_CLASS(TZKCVDataGrid, "FMX.ZK.CVDataGrid");

// Everything is built inside one try: with no layout, or when any step throws, the error is logged
// and the members not yet reached are not assigned, which is why the other methods test them.
TZKCVDataGrid::TZKCVDataGrid(TZKLayout* ALayout, TZKCVToolPageStatusMessage AStatusMessage)
    : FStatusMessage(std::move(AStatusMessage))
{
    try {
        if (!ALayout)
            throw Exception(QStringLiteral("no layout"));
        // The layout is both owner and parent of every widget made here.
        auto* grid = new TTMSFNCGrid(ALayout);
        FDataGrid = grid;
        grid->SetParent(ALayout);
        grid->SetAlign(TAlignLayout::Client);
        grid->Options()->Mouse()->SetColumnSizing(true);
        grid->Options()->ColumnSize()->SetSyncWithGrid(true);

        // The cell layout handler is bound by its method name.
        grid->SetOnGetCellLayout(MakeMethod(this, "GridGetCellLayout"));

        auto* adapter = new TTMSFNCGridDatabaseAdapter(ALayout);
        FGridAdapter = adapter;
        adapter->SetParent(ALayout);
        adapter->SetGrid(grid);
        // The adapter is never shown; the data source stays disabled until AssignGrid enables it.
        adapter->SetVisible(false);
        auto* source = new TDataSource(ALayout);
        FDataSource = source;
        source->SetEnabled(false);
        adapter->SetDataSource(source);

        auto* menu = new TZKPopupMenu(ALayout);
        FGridPopMenu = menu;
        menu->SetParent(ALayout);
        // The items' callbacks capture this; the destructor clears them, since the menu belongs to
        // the layout and is not deleted here.
        menu->AddMenuItem(QStringLiteral("Save To CSV"), [this] { SaveToCSV(); });
        menu->AddMenuItem(QStringLiteral("Save To XML"), [this] { SaveToXML(); });
        menu->AddMenuItem(QStringLiteral("Save To HTML"), [this] { SaveToHTML(); });
        menu->AddMenuItem(QStringLiteral("Open Temp Dir"), [this] { OpenTempDir(); });
        grid->SetPopupMenu(menu);
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Error creating grid ") + ExceptionMessage(E));
    }
}

// The adapter is switched off before the data set is let go of; then the cell layout handler and
// the menu callbacks are cleared so nothing left in the layout calls into this object.
TZKCVDataGrid::~TZKCVDataGrid()
{
    // The widgets stay with their layout; the host's data set is let go of now.
    if (FGridAdapter)
        FGridAdapter->SetActive(false);
    if (FDataSource)
        FDataSource->SetDataSet(nullptr);
    if (FDataGrid)
        FDataGrid->SetOnGetCellLayout(TTMSFNCGridCellLayoutEvent());
    for (TMenuItem* item : FGridPopMenu ? FGridPopMenu->Items() : QList<TMenuItem*>())
        item->OnClickFunc = nullptr;
}

void TZKCVDataGrid::Status(const QString& AText) const
{
    // Without a status callback, messages are dropped.
    if (FStatusMessage)
        FStatusMessage(AText);
}

void TZKCVDataGrid::GridGetCellLayout(TObject*, int, int, TTMSFNCGridCellLayout* ALayout)
{
    if (!ALayout)
        return;
    // Every cell, whatever its column and row, is drawn in Consolas at size 12.
    ALayout->Font()->SetName(QStringLiteral("Consolas"));
    ALayout->Font()->SetSize(12);
}

void TZKCVDataGrid::AssignSource(TTMSFNCGridCellSource* ASource)
{
    if (!FDataGrid)
        return;
    // The adapter is switched off so it no longer feeds the grid from the data set; a null source
    // clears the grid's source without a status message.
    if (FGridAdapter)
        FGridAdapter->SetActive(false);
    FDataGrid->SetCellSource(ASource);
    if (ASource)
        Status(QStringLiteral("Grid Connected"));
}

void TZKCVDataGrid::AssignGrid(TDataSet* ADataSet)
{
    if (FDataGrid && FDataSource && FGridAdapter) {
        // BeginUpdate is paired with EndUpdate on both paths: on a throw the grid is released
        // before the exception is passed on.
        FDataGrid->BeginUpdate();
        try {
            FDataSource->SetDataSet(ADataSet);
            FDataSource->SetEnabled(true);
            FGridAdapter->SetActive(true);
        } catch (...) {
            FDataGrid->EndUpdate();
            throw;
        }
        FDataGrid->EndUpdate();
    }
    Status(QStringLiteral("Grid Connected"));
}

// The name holds the time to the second, so two exports in one second get the same name.
QString TZKCVDataGrid::ExportFileName(const QString& AExt, const QDateTime& ANow)
{
    return QDir(TTMSFNCUtils::GetTempPath())
        .filePath(QStringLiteral("GridExport_") + ANow.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")) + u'.' + AExt);
}

QString TZKCVDataGrid::ExportFilter(const QString& AExt)
{
    // For "csv" this gives "CSV Files (*.csv)|*.CSV".
    return AExt.toUpper() + QStringLiteral(" Files (*.") + AExt.toLower() + QStringLiteral(")|*.") + AExt.toUpper();
}

void TZKCVDataGrid::SaveToCSV()
{
    Export(QStringLiteral("csv"));
}

void TZKCVDataGrid::SaveToXML()
{
    Export(QStringLiteral("xml"));
}

void TZKCVDataGrid::SaveToHTML()
{
    Export(QStringLiteral("html"));
}

namespace {

QString& LastFolder()
{
    // One folder for every grid in the process, empty until the first export that succeeds.
    static QString folder;
    return folder;
}

}  // namespace

QString TZKCVDataGrid::LastExportFolder()
{
    return LastFolder();
}

void TZKCVDataGrid::Export(const QString& AExt)
{
    const QString proposed = ExportFileName(AExt);
    const QFileInfo info(proposed);
    // The Documents folder is offered only when the proposed name has no directory part; otherwise
    // the proposed file's own folder.
    const QString folder = info.path() == QLatin1String(".") && !proposed.contains(u'/')
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : info.absolutePath();
    QString chosen;
    const bool confirmed = TTMSFNCUtils::SaveFile(
        folder, proposed, ExportFilter(AExt), [&chosen](const QString& AFileName, bool) { chosen = AFileName; }, AExt);
    // A cancelled or failed dialog is only logged, and nothing is written.
    if (!confirmed) {
        GlobalLogger().Debug(QStringLiteral("Failed export to ") + proposed);
        return;
    }
    WriteExport(AExt, chosen);
}

void TZKCVDataGrid::ExportChoosingFormat()
{
    const QFileInfo fresh(ExportFileName(QStringLiteral("csv")));
    // The dialog opens where the last successful export went, else in the folder of a fresh name;
    // the file name is fresh either way.
    const QString folder = LastFolder().isEmpty() ? fresh.absolutePath() : LastFolder();
    const QString proposed = QDir(folder).filePath(fresh.fileName());
    QString chosen;
    const bool confirmed = TTMSFNCUtils::SaveFile(
        folder, proposed,
        QStringLiteral("CSV Files (*.csv)|*.CSV|XML Files (*.xml)|*.XML|HTML Files (*.html)|*.HTML;*.HTM"),
        [&chosen](const QString& AFileName, bool) { chosen = AFileName; }, QStringLiteral("csv"));
    if (!confirmed) {
        GlobalLogger().Debug(QStringLiteral("Failed export to ") + proposed);
        return;
    }
    // The format comes from the chosen name's extension with case ignored: "Report.HTM" is written
    // as HTML.
    QString ext = QFileInfo(chosen).suffix().toLower();
    if (ext == QLatin1String("htm"))
        ext = QStringLiteral("html");
    if (ext != QLatin1String("csv") && ext != QLatin1String("xml") && ext != QLatin1String("html")) {
        // Nothing is written in a format the name does not say.
        Status(QStringLiteral("Export failed: %1 does not end in .csv, .xml or .html").arg(chosen));
        return;
    }
    WriteExport(ext, chosen);
}

void TZKCVDataGrid::WriteExport(const QString& AExt, const QString& AFile)
{
    const QString chosen = AFile;
    // The handler is copied and the row count taken before writing; status and handler calls after
    // the write are skipped if this grid is gone by then.
    QPointer<TZKCVDataGrid> self(this);
    const TDateTime started = Now();
    const TExportedEvent exported = FOnExported;
    const int rows = FDataGrid ? FDataGrid->RowCount() : 0;
    try {
        // Without a grid the error takes the same failure path as any write error.
        if (!FDataGrid)
            throw Exception(QStringLiteral("Could not write %1: there is no grid").arg(chosen));
        if (AExt == QLatin1String("csv")) {
            FDataGrid->SaveToCSV(chosen, true);
        } else if (AExt == QLatin1String("html")) {
            FDataGrid->SaveToHTML(chosen, false, true);
        } else {
            // The XML uses the adapter's field name for each column; with no adapter the list is
            // empty.
            QStringList fields;
            if (FGridAdapter)
                for (int i = 0; i < FGridAdapter->ColumnCount(); ++i)
                    fields << FGridAdapter->Column(i)->FieldName();
            QStringList notes;
            FDataGrid->SaveToXML(chosen, QStringLiteral("exp"), QStringLiteral("rec"), fields, false, &notes);
            // Notes from the XML writer go only to the log.
            for (const QString& n : std::as_const(notes))
                GlobalLogger().Debug(n);
        }
    } catch (const std::exception& E) {
        // The user is told that nothing was written, and why; the log keeps the message.
        const QString message = ExceptionMessage(E);
        GlobalLogger().Debug(message);
        if (self)
            Status(QStringLiteral("Export failed: ") + message);
        // A failed export is reported with 0 rows and its message.
        if (self && exported)
            exported(AExt, chosen, 0, message, started);
        return;
    }
    // The folder is remembered only after a successful write.
    LastFolder() = QFileInfo(chosen).absolutePath();
    if (self)
        Status(QStringLiteral("Exported @ ") + chosen);
    if (self && exported)
        exported(AExt, chosen, rows, QString(), started);
}

void TZKCVDataGrid::RecordExportsThrough(TZKCVToolInstance* ATool)
{
    // The tool is held weakly: once it is destroyed, later exports record nothing.
    QPointer<TZKCVToolInstance> tool(ATool);
    SetOnExported([tool](const QString& AExt, const QString& AFile, int ARows, const QString& AError, TDateTime AStarted) {
        if (!tool)
            return;
        // The action is named after the format, e.g. "Export CSV", for the file; it starts at the
        // export's start time and ends with the row count or the failure message.
        std::unique_ptr<TZKSSessionStepAction> step = tool->NewAction(QStringLiteral("Export ") + AExt.toUpper(), AFile);
        step->SetStartDTS(AStarted);
        tool->RecordAction(std::move(step), AError.isEmpty() ? QStringLiteral("Rows written = ") + QString::number(ARows)
                                                             : QStringLiteral("Export failed: ") + AError);
    });
}

void TZKCVDataGrid::OpenTempDir()
{
    const QString folder = TTMSFNCUtils::GetTempPath();
    // When the folder cannot be opened, the status line names it.
    if (!TTMSFNCUtils::OpenFolder(folder))
        Status(QStringLiteral("The temporary folder could not be opened: ") + folder);
}
