#pragma once
// The kit's grid: a table view over a model of its cells (no object per cell; only the cells in
// view are painted), the database adapter that fills it from a data source, and the exporters
// of its cells to CSV, HTML and XML.

#include "platform/data/db.h"
#include "platform/widgets/fnccustomcontrol.h"
#include "platform/widgets/fnctreeview.h"

#include <QHash>
#include <QSet>

class QTableView;
class TGridModel;
class TTMSFNCGrid;
class TTMSFNCGridDatabaseAdapter;

// An export that could not be written; the message names the file and the system's reason.
DECLARE_EXCEPTION(ETMSFNCGridExportError, ETMSFNCException)

class TTMSFNCGridMouseOptions : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(bool ColumnSizing READ ColumnSizing WRITE SetColumnSizing)
public:
    bool ColumnSizing() const { return FColumnSizing; }
    void SetColumnSizing(bool A);
    std::function<void()> OnChange;

private:
    bool FColumnSizing = false;
};

class TTMSFNCGridColumnSizeOptions : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(bool SyncWithGrid READ SyncWithGrid WRITE SetSyncWithGrid)
public:
    // The adapter's columns take the widths the user gives the grid's columns.
    bool SyncWithGrid() const { return FSyncWithGrid; }
    void SetSyncWithGrid(bool A) { FSyncWithGrid = A; }

private:
    bool FSyncWithGrid = false;
};

class TTMSFNCGridOptions : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCGridMouseOptions* Mouse READ Mouse)
    Q_PROPERTY(TTMSFNCGridColumnSizeOptions* ColumnSize READ ColumnSize)
public:
    TTMSFNCGridOptions();
    ~TTMSFNCGridOptions() override;
    TTMSFNCGridMouseOptions* Mouse() const { return FMouse; }
    TTMSFNCGridColumnSizeOptions* ColumnSize() const { return FColumnSize; }

private:
    TTMSFNCGridMouseOptions* FMouse;
    TTMSFNCGridColumnSizeOptions* FColumnSize;
};

// What the per-cell layout event may set for one cell.
class TTMSFNCGridCellLayout : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCGraphicsFont* Font READ Font)
public:
    TTMSFNCGridCellLayout();
    ~TTMSFNCGridCellLayout() override;
    TTMSFNCGraphicsFont* Font() const { return FFont; }
    void Reset();

private:
    TTMSFNCGraphicsFont* FFont;
};

// Handler signature: (TObject* Sender, int ACol, int ARow, TTMSFNCGridCellLayout* ALayout)
DECLARE_EVENT_TYPE(TTMSFNCGridCellLayoutEvent)

// Where a bound grid's cells come from (its database adapter). Rows count from 0 without the
// header row; a row or column outside the source reads as empty.
class TTMSFNCGridCellSource {
public:
    virtual ~TTMSFNCGridCellSource() = default;
    virtual int SourceColumnCount() const = 0;
    virtual int SourceRowCount() const = 0;
    virtual QString SourceHeader(int ACol) const = 0;
    virtual QString SourceCell(int ACol, int ARow) const = 0;
    // True when the cell holds no value (NULL), as opposed to an empty text.
    virtual bool SourceCellIsNull(int ACol, int ARow) const { Q_UNUSED(ACol) Q_UNUSED(ARow) return false; }
    // The width the source asks for a column; 0 for the grid's own choice.
    virtual int SourceColumnWidth(int ACol) const { Q_UNUSED(ACol) return 0; }
    // The user made ARow the current row.
    virtual void SourceRowSelected(int ARow) { Q_UNUSED(ARow) }
    // The user gave a column a width.
    virtual void SourceColumnSized(int ACol, int AWidth) { Q_UNUSED(ACol) Q_UNUSED(AWidth) }
    // Rows the source can still deliver beyond SourceRowCount (fetched on demand), and the
    // request for them; the source announces them with SourceRowsAppended.
    virtual bool SourceCanFetchMore() const { return false; }
    virtual void SourceFetchMore() {}
};

// A grid of text cells with a header row. Unbound, it shows cells of its own (ColumnCount,
// RowCount, Cells); bound to a source (SetCellSource), it shows the source's.
class TTMSFNCGrid : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(int ColumnCount READ ColumnCount WRITE SetColumnCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(TTMSFNCGridOptions* Options READ Options)
    Q_PROPERTY(TTMSFNCGridCellLayoutEvent OnGetCellLayout READ OnGetCellLayout WRITE SetOnGetCellLayout)
public:
    explicit TTMSFNCGrid(TComponent* AOwner);
    ~TTMSFNCGrid() override;

    QTableView* View() const;
    TTMSFNCGridOptions* Options() const { return FOptions; }

    // Shown cells (the source's when bound).
    int ColumnCount() const;
    int RowCount() const;
    QString ColumnHeader(int ACol) const;
    QString Cells(int ACol, int ARow) const;
    // True for a cell of a bound source that holds no value (NULL); an own cell never is.
    bool CellIsNull(int ACol, int ARow) const;
    // The grid's own cells (used while unbound).
    void SetColumnCount(int A);
    void SetRowCount(int A);
    void SetColumnHeader(int ACol, const QString& AText);
    void SetCells(int ACol, int ARow, const QString& AText);

    int ColumnWidths(int ACol) const;
    void SetColumnWidths(int ACol, int AWidth);
    // The row shown as current; -1 for none.
    int FocusedRow() const;

    // Changes made between these two are shown once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    TTMSFNCGridCellLayoutEvent OnGetCellLayout() const { return FOnGetCellLayout; }
    void SetOnGetCellLayout(const TTMSFNCGridCellLayoutEvent& A) { FOnGetCellLayout = A; }
    // The font of a cell after the layout event.
    QFont CellFont(int ACol, int ARow) const;

    // The source: not owned; the adapter sets and clears it.
    TTMSFNCGridCellSource* CellSource() const { return FSource; }
    void SetCellSource(TTMSFNCGridCellSource* ASource);
    // The source tells the grid: everything changed / these rows changed / this row is current.
    void SourceReset();
    void SourceRowsChanged(int AFirst, int ALast);
    // Rows were added at the end (the source now has ARowCount); the view keeps its place.
    void SourceRowsAppended(int ARowCount);
    void SourceFocusRow(int ARow);

    // Exports of the shown cells. Each is written to a temporary file in the target's folder
    // and renamed over the target when complete; a failure raises ETMSFNCGridExportError and
    // leaves the target as it was. Text is UTF-8 (AUnicode is accepted for compatibility).
    // CSV: RFC 4180 (comma, quotes doubled, CRLF), the header row first.
    void SaveToCSV(const QString& AFileName, bool AUnicode = true) const;
    // HTML: one table, header cells then a row per grid row; every text escaped. AShowHTML
    // opens the file in the system's browser afterwards.
    void SaveToHTML(const QString& AFileName, bool AShowHTML = false, bool AUnicode = true) const;
    // XML: a list element, one record element per row, inside it one element per cell named by
    // AFieldDescr (the column headers where it has no entry); empty cells only when asked. A
    // name that is not a valid XML name is written in its safe form (XMLSafeName) and the
    // change is added to ANotes.
    void SaveToXML(const QString& AFileName, const QString& AListDescr, const QString& ARecordDescr,
                   const QStringList& AFieldDescr, bool AExportEmptyCells, QStringList* ANotes = nullptr) const;

    // A valid XML element name for any text: every character that may not stand at its place
    // becomes "_xHHHH_" (its code in hexadecimal; an underscore that would read as such an escape
    // becomes "_x005F_", a colon "_x003A_", the leading "x" of a name beginning with "xml"
    // "_x0078_"); an empty name becomes "_".
    static QString XMLSafeName(const QString& AName);
    // Text for XML and HTML: characters that XML 1.0 cannot carry become U+FFFD.
    static QString XMLSafeText(const QString& AText);

protected:
    QPoint PopupKeyPosition() const override;
    void UpdateAccessibleName() override;

private:
    friend class TGridModel;
    void ApplyOptions();
    void FitColumns();
    // Widens the columns the new rows need (from AFirst on, at most kGrowRows of them), never
    // beyond the fitted bound; a column the user sized or the source sizes keeps its width.
    void GrowColumns(int AFirst);
    // The width a column's header and the rows [AFirst, ALast) need.
    int NeededWidth(int ACol, int AFirst, int ALast) const;
    // A double click on a header edge: the column as wide as the rows read so far need.
    void FitColumnToContents(int ACol);
    void ReportFocus(int ARow);

    TTMSFNCGridOptions* FOptions;
    TGridModel* FModel;
    TTMSFNCGridCellSource* FSource = nullptr;
    TTMSFNCGridCellLayoutEvent FOnGetCellLayout;
    TTMSFNCGridCellLayout* FCellLayout;
    int FUpdateCount = 0;
    bool FResetPending = false;
    int FPendingFocus = -2;
    bool FSyncing = false;
    // Set while the grid sizes columns itself; a resize outside it is the user's.
    bool FSizing = false;
    QSet<int> FUserSized;
    int FOwnColumns = 0;
    int FOwnRows = 0;
    QHash<quint64, QString> FOwnCells;
    QHash<int, QString> FOwnHeaders;
};

class TTMSFNCGridDatabaseAdapterColumn : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString Header READ Header WRITE SetHeader)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
public:
    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& A) { FFieldName = A; Changed(); }
    // Empty: the field's display label.
    QString Header() const { return FHeader; }
    void SetHeader(const QString& A) { FHeader = A; Changed(); }
    // 0: the grid's own width.
    int Width() const { return FWidth; }
    void SetWidth(int A) { FWidth = A; }
    QString DisplayName() const override { return FFieldName; }

private:
    QString FFieldName, FHeader;
    int FWidth = 0;
};

// Fills a grid from a data source: a column per visible field (made anew whenever the data
// set's fields change, unless AutoCreateColumns is off), a row per record, the data set's state
// changes (open, close, scroll, edit, insert, post, delete) shown at once; the grid's current
// row follows the cursor and picking a row moves it. Cells are read from the records in place.
class TTMSFNCGridDatabaseAdapter : public TTMSFNCCustomControl, public TTMSFNCGridCellSource {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCGrid* Grid READ Grid WRITE SetGrid)
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool AutoCreateColumns READ AutoCreateColumns WRITE SetAutoCreateColumns)
    Q_PROPERTY(TCollection* Columns READ Columns)
public:
    explicit TTMSFNCGridDatabaseAdapter(TComponent* AOwner);
    ~TTMSFNCGridDatabaseAdapter() override;

    TTMSFNCGrid* Grid() const { return FGrid.data(); }
    void SetGrid(TTMSFNCGrid* AGrid);
    TDataSource* DataSource() const { return FDataSource.data(); }
    void SetDataSource(TDataSource* ASource);
    bool Active() const { return FActive; }
    void SetActive(bool A);
    bool AutoCreateColumns() const { return FAutoCreateColumns; }
    void SetAutoCreateColumns(bool A);
    TCollection* Columns() const { return FColumns; }
    int ColumnCount() const { return FColumns->Count(); }
    TTMSFNCGridDatabaseAdapterColumn* Column(int AIndex) const
    {
        return FColumns->ItemAs<TTMSFNCGridDatabaseAdapterColumn>(AIndex);
    }
    // Reads the data set again into the grid.
    void LoadAllCells();

    int SourceColumnCount() const override;
    int SourceRowCount() const override;
    QString SourceHeader(int ACol) const override;
    QString SourceCell(int ACol, int ARow) const override;
    bool SourceCellIsNull(int ACol, int ARow) const override;
    int SourceColumnWidth(int ACol) const override;
    void SourceRowSelected(int ARow) override;
    void SourceColumnSized(int ACol, int AWidth) override;
    bool SourceCanFetchMore() const override;
    void SourceFetchMore() override;

    bool SupportsPersistence() const override { return false; }

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    // A cell's value as the data set holds it (the edit buffer on the row being edited).
    QVariant SourceValue(int ACol, int ARow) const;
    TDataSet* ShownDataSet() const;
    void Listen();
    void Unlisten();
    void Bind();
    void Unbind();
    void Sync();
    void BuildColumns(TDataSet* ADataSet);
    // The row the cursor is on, in grid rows; -1 for none.
    int CursorRow(TDataSet* ADataSet) const;

    QPointer<TTMSFNCGrid> FGrid;
    QPointer<TDataSource> FDataSource;
    QPointer<TDataSource> FListened;
    QList<int> FListenerIds;
    TCollection* FColumns;
    bool FActive = false;
    bool FAutoCreateColumns = true;
    bool FSyncing = false;
    // What the grid shows now.
    struct TShownColumn {
        QPointer<TField> Field;
        QString Header;
        bool Bound;  // a field was found for the column
    };
    QList<TShownColumn> FShown;
    // Widths the user gave, by field name: kept while the data set closes and opens again.
    QHash<QString, int> FSizedWidths;
    QList<TField*> FShownFields;
    QPointer<TDataSet> FShownDataSet;
    int FShownRows = 0;
    int FShownVersion = -1;
    TDataSet::TDataSetState FShownState = TDataSet::dsInactive;
};
