// The grid and its database adapter: a model over the data set (no object per cell, only what is
// in view read), the data set's changes shown at once, picking a row moves the cursor, and the
// three exporters read back by real parsers; a failed export leaves nothing behind.

#include "platform/data/sqlclient.h"
#include "platform/widgets/fncgrid.h"

#include "common/kestrin_test.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Bound by name through MakeMethod in TheCellLayoutEventSetsEachCellsFont; Q_INVOKABLE puts
// CellLayout in the meta-object where a lookup by name can find it, and Q_OBJECT is why the file
// ends by including its moc output.
class TGridEvents : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
    Q_INVOKABLE void CellLayout(TObject*, int ACol, int, TTMSFNCGridCellLayout* ALayout)
    {
        ALayout->Font()->SetName(QStringLiteral("DejaVu Sans Mono"));
        // Column 0 gets 15 points and every other column 9, so the font check can tell the two
        // columns apart and cannot pass by accident.
        ALayout->Font()->SetSize(ACol == 0 ? 15 : 9);
    }
};

// A source of many rows that counts the cells read.
class TCountingSource : public TTMSFNCGridCellSource {
public:
    // With three columns this is 300,000 cells, against which the tests allow fewer than 180 reads
    // per paint.
    int Rows = 100000;
    // Mutable because SourceCell is const yet must count; tests reset it to zero before each paint
    // so only that paint's reads are counted.
    mutable int Reads = 0;
    int SourceColumnCount() const override { return 3; }
    int SourceRowCount() const override { return Rows; }
    QString SourceHeader(int ACol) const override { return QStringLiteral("C%1").arg(ACol); }
    QString SourceCell(int ACol, int ARow) const override
    {
        ++Reads;
        // The text is column and row joined by a colon, e.g. column 2, row 7 gives "2:7", so every
        // cell differs without any storage.
        return QStringLiteral("%1:%2").arg(ACol).arg(ARow);
    }
};

// Builds a five-record memory table "Sales" (Year 2020 to 2024, Note n0 to n4), a data source over
// it, a 400x300 grid and an active adapter joining them, all created with owner, which TearDown
// frees; tmp gives each test its own folder for exports.
class GridTest : public ::testing::Test {
protected:
    TComponent* owner = new TComponent(nullptr);
    TFDMemTable* table = nullptr;
    TDataSource* source = nullptr;
    TTMSFNCGrid* grid = nullptr;
    TTMSFNCGridDatabaseAdapter* adapter = nullptr;
    // QTemporaryDir removes its folder and everything in it when the fixture is destroyed, so
    // export files never outlive a test.
    QTemporaryDir tmp;

    void SetUp() override
    {
        table = new TFDMemTable(owner);
        table->SetName("Sales");
        table->FieldDefs()->AddFieldDef("Year", TFieldTypes::ftInteger);
        table->FieldDefs()->AddFieldDef("Note", TFieldTypes::ftString, 80);
        // The field defs must be in place before CreateDataSet, and the set must exist before
        // AppendRecord.
        table->CreateDataSet();
        for (int i = 0; i < 5; ++i)
            table->AppendRecord({2020 + i, QStringLiteral("n%1").arg(i)});
        // First leaves the cursor on record 1, which the tests expect as focused row 0.
        table->First();
        source = new TDataSource(owner);
        source->SetDataSet(table);
        grid = new TTMSFNCGrid(owner);
        grid->Widget()->resize(400, 300);
        adapter = new TTMSFNCGridDatabaseAdapter(owner);
        adapter->SetGrid(grid);
        adapter->SetDataSource(source);
        // Activated only after SetGrid and SetDataSource, so the grid is filled from both once the
        // fixture is done.
        adapter->SetActive(true);
    }
    void TearDown() override { owner->Free(); }

    // Reads one column through Cells for rows 0 to RowCount()-1; on the fixture's data Column(0)
    // is "2020" through "2024".
    QStringList Column(int ACol) const
    {
        QStringList out;
        for (int r = 0; r < grid->RowCount(); ++r)
            out << grid->Cells(ACol, r);
        return out;
    }
    // Runs python3 with a script and arguments; its standard output.
    static QString Python(const QString& AScript, const QStringList& AArgs)
    {
        QProcess p;
        // -c runs the script text, and AArgs follow as sys.argv[1] onward; Python(script, {file})
        // hands the export's path to the script.
        p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), AScript} + AArgs);
        // A timeout of 30 s or a non-zero exit returns the error text instead of output; callers
        // parse the result as JSON, so a failure shows as a mismatch with the error printed beside
        // it.
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("python failed: ") + QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(GridTest, ShowsAColumnPerFieldAndARowPerRecordFollowingTheCursor)
{
    // One column per field and one row per record, in field and record order.
    EXPECT_EQ(grid->ColumnCount(), 2);
    EXPECT_EQ(grid->ColumnHeader(0), "Year");
    EXPECT_EQ(grid->ColumnHeader(1), "Note");
    EXPECT_EQ(Column(0), QStringList({"2020", "2021", "2022", "2023", "2024"}));
    EXPECT_EQ(grid->FocusedRow(), 0);
    EXPECT_EQ(adapter->ColumnCount(), 2);
    EXPECT_EQ(adapter->Column(1)->FieldName(), "Note");
    // The view's model reports the same.
    EXPECT_EQ(grid->View()->model()->rowCount(), 5);
    EXPECT_EQ(grid->View()->model()->headerData(0, Qt::Horizontal).toString(), "Year");
}

// Each step changes the table directly and checks the grid at once, with no refresh call in
// between.
TEST_F(GridTest, EveryChangeOfTheDataSetShowsAtOnce)
{
    table->Last();
    EXPECT_EQ(grid->FocusedRow(), 4);

    table->Edit();
    table->FieldByName("Note")->SetAsString("edited");
    // Checked before Post: the record still in edit state already shows its new value.
    EXPECT_EQ(grid->Cells(1, 4), "edited") << "the record being edited shows its new value";
    table->Post();
    EXPECT_EQ(grid->Cells(1, 4), "edited");

    table->First();
    table->Next();
    // First then Next puts the cursor on record 2, so Insert adds a blank row at index 1: six
    // rows, focus on row 1, and "2021" moves from row 1 to row 2.
    table->Insert();
    EXPECT_EQ(grid->RowCount(), 6);
    EXPECT_EQ(grid->FocusedRow(), 1);
    EXPECT_EQ(grid->Cells(0, 1), "");
    EXPECT_EQ(grid->Cells(0, 2), "2021") << "rows after the inserted one move down";
    table->FieldByName("Year")->SetAsInteger(1999);
    EXPECT_EQ(grid->Cells(0, 1), "1999");
    // Cancel drops the unposted inserted record, leaving the five original years.
    table->Cancel();
    EXPECT_EQ(Column(0), QStringList({"2020", "2021", "2022", "2023", "2024"}));

    // RecNo counts from 1: record 3 is "2022" at row 2; after the delete the focus stays on row 2,
    // now "2023".
    table->SetRecNo(3);
    table->Delete();
    EXPECT_EQ(Column(0), QStringList({"2020", "2021", "2023", "2024"}));
    EXPECT_EQ(grid->FocusedRow(), 2);

    // Closing empties both the grid and its Qt model.
    table->Close();
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_EQ(grid->View()->model()->rowCount(), 0);
    table->Open();
    EXPECT_EQ(grid->RowCount(), 0) << "a memory table opens empty again";
}

TEST_F(GridTest, PickingARowMovesTheCursorAndSizedColumnsKeepTheirWidth)
{
    QTableView* v = grid->View();
    // Model rows count from 0 and RecNo from 1, so picking row 3 moves the table to record 4.
    v->setCurrentIndex(v->model()->index(3, 1));
    EXPECT_EQ(table->RecNo(), 4);

    // Turning on column sizing makes the header sections Interactive, so the user can drag them.
    grid->Options()->Mouse()->SetColumnSizing(true);
    EXPECT_EQ(v->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // With SyncWithGrid on, a header drag writes the new width back into the adapter's column,
    // checked as 233 on the next line.
    grid->Options()->ColumnSize()->SetSyncWithGrid(true);
    v->horizontalHeader()->resizeSection(1, 233);
    EXPECT_EQ(adapter->Column(1)->Width(), 233);
    table->Close();
    // Close and Open refill the grid; the width kept on the adapter column is applied again.
    table->Open();
    EXPECT_EQ(grid->ColumnWidths(1), 233) << "the width stays with the field when the grid is filled again";
}

// Columns fitted to the first rows widen as later rows arrive (up to the fitted bound); a column
// the user sized keeps its width; a double click on a header edge fits the column to every row
// read so far.
TEST(GridColumns, WidenAsRowsArriveKeepTheUsersWidthAndFitOnDoubleClick)
{
    // The first 60 rows hold short numbers; rows 60 and later hold 30 W's, or 400 in column 2, so
    // only rows that arrive after the first fit are wide.
    class TGrowing : public TTMSFNCGridCellSource {
    public:
        int Rows = 60;
        int SourceColumnCount() const override { return 3; }
        int SourceRowCount() const override { return Rows; }
        QString SourceHeader(int ACol) const override { return QStringLiteral("C%1").arg(ACol); }
        QString SourceCell(int ACol, int ARow) const override
        {
            if (ARow >= 60)
                return QString(ACol == 2 ? 400 : 30, u'W');  // wider than the first rows
            return QString::number(ARow);
        }
    } source;
    auto* owner = new TComponent(nullptr);
    auto* grid = new TTMSFNCGrid(owner);
    grid->Options()->Mouse()->SetColumnSizing(true);
    grid->SetCellSource(&source);
    QTableView* v = grid->View();
    // Taken after the grid fitted its columns to the first 60 rows only.
    const int narrow0 = v->columnWidth(0);
    v->horizontalHeader()->resizeSection(1, 70);  // the user's width

    source.Rows = 200;
    // Tells the grid that rows now run to 200, i.e. 140 new wide rows to fit.
    grid->SourceRowsAppended(source.Rows);
    EXPECT_GT(v->columnWidth(0), narrow0) << "a later, wider value widens its column";
    EXPECT_EQ(v->columnWidth(1), 70) << "the user's width stays";
    // Column 2's 400-character text wants far more than 320 pixels; the fit driven by arriving
    // rows stops at that bound.
    EXPECT_EQ(v->columnWidth(2), 320) << "bounded";

    // Double click on the edge: as wide as the rows need, beyond the fitted bound.
    Q_EMIT v->horizontalHeader()->sectionHandleDoubleClicked(2);
    // The double-click fit is not held to the bound and also overrides the user's 70 in column 1.
    EXPECT_GT(v->columnWidth(2), 320);
    Q_EMIT v->horizontalHeader()->sectionHandleDoubleClicked(1);
    EXPECT_GT(v->columnWidth(1), 70);
    // Detached before Free because source is a local object the grid must not point to after the
    // test body ends.
    grid->SetCellSource(nullptr);
    owner->Free();
}

TEST_F(GridTest, ADataSetFreedOrChangedBehindDisabledControlsNeverBreaksTheGrid)
{
    grid->Widget()->show();
    // With controls disabled, the grid is told nothing of the moves, deletes and close below.
    table->DisableControls();
    table->Last();
    table->Delete();
    table->Delete();
    table->Close();
    // The grid still believes in 5 rows; painting them reads nothing that is gone.
    EXPECT_FALSE(grid->Widget()->grab().isNull());
    EXPECT_EQ(grid->Cells(0, 4), "");
    // EnableControls brings the grid up to date: the set is closed, so it has no rows.
    table->EnableControls();
    EXPECT_EQ(grid->RowCount(), 0);

    table->Open();
    table->AppendRecord({1, "x"});
    // Freed while the adapter still refers to it; the grid empties its rows and columns, and table
    // is set to null so nothing below uses it.
    table->Free();
    table = nullptr;
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_EQ(grid->ColumnCount(), 0);
    EXPECT_FALSE(grid->Widget()->grab().isNull());
}

TEST_F(GridTest, AGridOfManyRowsHoldsNoObjectPerCellAndReadsOnlyWhatItShows)
{
    TCountingSource many;
    // Deactivated so the adapter does not feed the grid while the counting source does.
    adapter->SetActive(false);
    // Counted before the source is attached so the check below can show that 300,000 cells add at
    // most 4 objects.
    const int objectsBefore = grid->Widget()->findChildren<QObject*>().size();
    grid->SetCellSource(&many);
    grid->Widget()->resize(500, 400);
    grid->Widget()->show();
    // Reset after attaching, resizing and showing, so only the paint done by grab is counted.
    many.Reads = 0;
    const QPixmap first = grid->Widget()->grab();
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(grid->View()->model()->rowCount(), 100000);
    EXPECT_GT(many.Reads, 0);
    // The bound is 3 columns times 60 rows, 180 reads, for a 400-pixel-high view that shows about
    // 20 rows.
    EXPECT_LT(many.Reads, 3 * 60) << "a screen of about 20 rows of 3 cells is read, not 300,000 cells";
    EXPECT_LE(grid->Widget()->findChildren<QObject*>().size(), objectsBefore + 4);
    // The last rows are read only once scrolled to, and that paint too stays under 180 reads.
    grid->View()->scrollToBottom();
    many.Reads = 0;
    grid->Widget()->grab();
    EXPECT_LT(many.Reads, 3 * 60);
    // Detached because many is a local object, while the grid lives until TearDown frees owner.
    grid->SetCellSource(nullptr);
}

TEST_F(GridTest, TheCellLayoutEventSetsEachCellsFont)
{
    auto* events = new TGridEvents(owner);
    // MakeMethod binds the handler by its name on the events object.
    grid->SetOnGetCellLayout(MakeMethod(events, "CellLayout"));
    // FontRole is read straight from the model, as a delegate painting the cell would read it.
    const QFont f0 = grid->View()->model()->index(0, 0).data(Qt::FontRole).value<QFont>();
    const QFont f1 = grid->View()->model()->index(0, 1).data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(f0.families().value(0), "DejaVu Sans Mono");
    EXPECT_EQ(f0.pointSizeF(), 15);
    EXPECT_EQ(f1.pointSizeF(), 9);
}

TEST_F(GridTest, CellsAreReachableByRoleAndTextForScreenReaders)
{
    grid->Widget()->show();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid->View());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    // The table's accessible name is "Grid"; cells are reached by row and column below.
    EXPECT_EQ(table->text(QAccessible::Name), "Grid");
    QAccessibleTableInterface* t = table->tableInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rowCount(), 5);
    // cellAt takes row then column: row 2, column 0 is the year 2022.
    QAccessibleInterface* cell = t->cellAt(2, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name), "2022");
}

TEST(GridXMLName, InvalidNamesGetTheStandardEscapedForm)
{
    // Each escape is _x, four uppercase hex digits of the character's code, then _; a space (0x20)
    // becomes _x0020_. A leading digit and a leading "xml" are escaped too, an underscore starting
    // a text that already looks escaped is escaped so it reads back as written, an empty name
    // becomes "_", and letters such as ö and ß stay.
    const QList<QPair<QString, QString>> cases = {
        {"Year", "Year"},
        {"Amount Due", "Amount_x0020_Due"},
        {"2nd", "_x0032_nd"},
        {"a:b", "a_x003A_b"},
        {"xmlData", "_x0078_mlData"},
        {"_x0041_", "_x005F_x0041_"},
        {"", "_"},
        {"Größe", "Größe"},
        {"a&b", "a_x0026_b"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(TTMSFNCGrid::XMLSafeName(name), expected) << name;
}

// Rebuilds the table with a field name holding a space, which XML must escape, and three records:
// a plain note, a note with a comma, quotes, CRLF, a semicolon, non-ASCII text and markup, and a
// NULL note.
class GridExportTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // The set is closed before its field defs change; the five records of the base fixture
        // play no part in the export tests.
        table->Close();
        table->FieldDefs()->Clear();
        table->FieldDefs()->AddFieldDef("Year", TFieldTypes::ftInteger);
        table->FieldDefs()->AddFieldDef("Note Text", TFieldTypes::ftString, 80);
        table->CreateDataSet();
        table->AppendRecord({2021, QStringLiteral("plain")});
        table->AppendRecord({2022, QStringLiteral("comma, \"quote\"\r\nand a break; ünïcødé 東京 <b>&amp;</b>")});
        // An empty QVariant stores NULL; the grid shows it as an empty cell, as ExpectedRows has
        // it.
        table->AppendRecord({2023, QVariant()});
    }
};

// The rows as the grid shows them, header first.
QJsonArray ExpectedRows()
{
    // The header row first, then one row per record, with the NULL note as "".
    return QJsonArray{QJsonArray{"Year", "Note Text"}, QJsonArray{"2021", "plain"},
                      QJsonArray{"2022", QStringLiteral("comma, \"quote\"\r\nand a break; ünïcødé 東京 <b>&amp;</b>")},
                      QJsonArray{"2023", ""}};
}

TEST_F(GridExportTest, CSVReadsBackWithARealParser)
{
    const QString file = tmp.filePath("out.csv");
    grid->SaveToCSV(file);
    // newline='' keeps the CRLF inside the quoted field as data; the script prints the parsed rows
    // as JSON for comparison.
    const QString script = QStringLiteral(
        "import csv,sys,json\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f: print(json.dumps(list(csv.reader(f))))");
    const QString got = Python(script, {file});
    EXPECT_EQ(QJsonDocument::fromJson(got.toUtf8()).array(), ExpectedRows()) << got;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Records end in CRLF, and a field holding a comma or quote is quoted with each quote doubled.
    EXPECT_TRUE(f.readAll().startsWith("Year,Note Text\r\n2021,plain\r\n2022,\"comma, \"\"quote\"\"\r\n"));
}

TEST_F(GridExportTest, XMLParsesWithOneRecordPerRowAndSafeElementNames)
{
    const QString file = tmp.filePath("out.xml");
    QStringList notes;
    // The arguments are root element "exp", record element "rec" and the column names; notes
    // receives one message per renamed column.
    grid->SaveToXML(file, "exp", "rec", {"Year", "Note Text"}, false, &notes);
    EXPECT_EQ(notes, QStringList({"XML name \"Note Text\" written as \"Note_x0020_Text\""}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    int recs = 0;
    QStringList notesRead;
    QString root;
    // The first start element is taken as the root; every "rec" counts as a record and every
    // Note_x0020_Text contributes its text.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root.isEmpty())
            root = xml.name().toString();
        if (xml.name() == QLatin1String("rec"))
            ++recs;
        if (xml.name() == QLatin1String("Note_x0020_Text"))
            notesRead << xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString();
    EXPECT_EQ(root, "exp");
    // Three records, one per table row.
    EXPECT_EQ(recs, 3);
    // The empty cell of the last row has no element; the text, breaks included, is intact.
    EXPECT_EQ(notesRead, QStringList({"plain", ExpectedRows().at(2).toArray().at(1).toString()}));
}

// NULL and an empty text are different values: CSV writes nothing for NULL and "" for the empty
// text; XML leaves a NULL cell out, writes an empty element for the empty text and names every
// column, also one that is NULL in every row.
TEST_F(GridExportTest, NullAndAnEmptyTextAreToldApart)
{
    // A non-null empty string, so record 2023 holds NULL and record 2024 an empty text.
    table->AppendRecord({2024, QString(QLatin1String(""))});
    ASSERT_EQ(grid->RowCount(), 4);
    // CellIsNull takes column then row: column 1, row 2 is the 2023 note.
    ASSERT_TRUE(grid->CellIsNull(1, 2));
    ASSERT_FALSE(grid->CellIsNull(1, 3));
    const QString csv = tmp.filePath("null.csv");
    grid->SaveToCSV(csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file ends with "2023," for NULL and "2024," plus a quoted empty field for the empty
    // text.
    EXPECT_TRUE(f.readAll().endsWith("\r\n2023,\r\n2024,\"\"\r\n"));

    const QString xmlFile = tmp.filePath("null.xml");
    // The names given here are "Year" and "Note", so the note elements are called "Note".
    grid->SaveToXML(xmlFile, "exp", "rec", {"Year", "Note"}, false);
    QFile x(xmlFile);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&x);
    QStringList columns;
    QList<int> notesPerRecord;
    // Each "rec" pushes a zero, so last() is always the current record's count of "Note" elements;
    // "column" elements give the declared names.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("column"))
            columns << xml.attributes().value("name").toString();
        if (xml.name() == QLatin1String("rec"))
            notesPerRecord << 0;
        if (xml.name() == QLatin1String("Note"))
            ++notesPerRecord.last();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString();
    EXPECT_EQ(columns, QStringList({"Year", "Note"}));
    // One Note each for the plain, long and empty-text records and none for the NULL one.
    EXPECT_EQ(notesPerRecord, QList<int>({1, 1, 0, 1})) << "the NULL cell left out, the empty text kept";
}

TEST_F(GridExportTest, HTMLIsOneTableOfEscapedCellsForHTMLAndXMLParsers)
{
    const QString file = tmp.filePath("out.html");
    grid->SaveToHTML(file);
    // Python's HTML parser: the table's rows of header and data cells.
    const QString script = QStringLiteral(
        "import sys,json\n"
        "from html.parser import HTMLParser\n"
        "class P(HTMLParser):\n"
        "  def __init__(s): super().__init__(convert_charrefs=True); s.rows=[]; s.cell=None; s.tables=0\n"
        "  def handle_starttag(s,t,a):\n"
        "    if t=='table': s.tables+=1\n"
        "    if t=='tr': s.rows.append([])\n"
        "    if t in ('td','th'): s.cell=''\n"
        "  def handle_endtag(s,t):\n"
        "    if t in ('td','th'): s.rows[-1].append(s.cell); s.cell=None\n"
        "  def handle_data(s,d):\n"
        "    if s.cell is not None: s.cell+=d\n"
        "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read()); print(json.dumps([p.tables,p.rows]))");
    // The script's output is [number of tables, rows], each row a list of the cell texts in
    // document order.
    const QJsonArray got = QJsonDocument::fromJson(Python(script, {file}).toUtf8()).array();
    // Exactly one table in the file.
    EXPECT_EQ(got.at(0).toInt(), 1);
    QJsonArray expected = ExpectedRows();
    // HTML readers take a carriage return and line feed for one line feed.
    QJsonArray row = expected.at(2).toArray();
    // The expected text swaps its CRLF for LF to match what the HTML parser reports.
    row[1] = row.at(1).toString().replace("\r\n", "\n");
    expected[2] = row;
    EXPECT_EQ(got.at(1).toArray(), expected);
    // Strict readers take it too.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The same file read as XML must be well formed, not only readable by a lenient HTML parser.
    QXmlStreamReader xml(&f);
    int cells = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && (xml.name() == QLatin1String("td") || xml.name() == QLatin1String("th")))
            ++cells;
    EXPECT_FALSE(xml.hasError()) << xml.errorString();
    // Four rows of two cells, header row included: 8.
    EXPECT_EQ(cells, 8);
}

TEST_F(GridExportTest, AnExportThatCannotBeWrittenRaisesAndLeavesNothingBehind)
{
    // "afile" is a plain file, so a path under it has a file where a folder must be;
    // "missing/folder" does not exist at all. Each of the two bases is tried with all three
    // formats, six exports in all.
    QFile blocker(tmp.filePath("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList targets = {tmp.filePath("missing/folder/out"), tmp.filePath("afile/out")};
    for (const QString& base : targets) {
        for (const char* ext : {".csv", ".xml", ".html"}) {
            const QString file = base + QLatin1String(ext);
            try {
                if (QLatin1String(ext) == QLatin1String(".csv"))
                    grid->SaveToCSV(file);
                else if (QLatin1String(ext) == QLatin1String(".xml"))
                    grid->SaveToXML(file, "exp", "rec", {}, false);
                else
                    grid->SaveToHTML(file);
                // Reached only when the save returned without throwing.
                ADD_FAILURE() << "no error for " << file;
            } catch (const ETMSFNCGridExportError& e) {
                // The error message must name the path that could not be written.
                EXPECT_THAT(e.Message().toStdString(), ::testing::HasSubstr(file.toStdString()));
            }
        }
    }
    // Afterwards only the blocking file is left: no partial export and no temporary file.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"afile"}));
}

// A symbolic link at the export's path is replaced by the export; the file it points to stays
// as it was. A file that is there keeps its permissions.
TEST_F(GridExportTest, AnExportReplacesALinkAtItsPathNeverTheFileItPointsTo)
{
    const QString victim = tmp.filePath("victim");
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    for (const char* ext : {".csv", ".xml", ".html"}) {
        const QString file = tmp.filePath(QStringLiteral("linked") + QLatin1String(ext));
        // Each export path starts as a symbolic link to victim.
        ASSERT_TRUE(QFile::link(victim, file));
        if (QLatin1String(ext) == QLatin1String(".csv"))
            grid->SaveToCSV(file);
        else if (QLatin1String(ext) == QLatin1String(".xml"))
            grid->SaveToXML(file, "exp", "rec", {}, false);
        else
            grid->SaveToHTML(file);
        // After the export the path is a regular file of its own holding the export.
        EXPECT_FALSE(QFileInfo(file).isSymLink()) << ext;
        EXPECT_GT(QFileInfo(file).size(), 0) << ext;
    }
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    // The link's target keeps its old bytes.
    EXPECT_EQ(v.readAll(), "keep me");

    const QString kept = tmp.filePath("linked.csv");
    // linked.csv is a regular file by now; it gets owner read/write plus group read before being
    // exported over again.
    ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    grid->SaveToCSV(kept);
    // Only the nine owner, group and other bits are compared; Qt's flags for the current user are
    // masked out.
    const QFileDevice::Permissions modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(kept) & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // victim plus the three linked files make 4; Hidden is included so a temporary file whose name
    // starts with a dot would also be counted.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary file stays";
}

TEST_F(GridExportTest, AWriteFailingHalfwayKeepsTheOldFileWhole)
{
    // 400 rows of about 50 bytes each take the file well past the 4096-byte limit set below.
    for (int i = 0; i < 400; ++i)
        table->AppendRecord({i, QStringLiteral("a longer note to fill the file up quickly, row %1").arg(i)});
    const QString file = tmp.filePath("kept.csv");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old,content\r\n");
    }
    // Files of this process may not grow past 4 KB for a moment: the write fails midway.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // SIGXFSZ is ignored because by default going over RLIMIT_FSIZE ends the process; ignored, the
    // write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    // Only the soft limit is lowered, so the old limit can be restored below.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        grid->SaveToCSV(file);
    } catch (const ETMSFNCGridExportError&) {
        failed = true;
    }
    // Limit and handler are restored before any check, so a failing ASSERT below cannot leave the
    // process limited.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old,content\r\n");
    // Only the original file: the half-written export was not left behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList({"kept.csv"})) << "no temporary file stays";
}

}  // namespace

#include "grid_test.moc"
