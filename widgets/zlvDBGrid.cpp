// The data grid: a table model over the source's query and a delegate that
// raises the per-cell draw notice before painting.
#include "zlvDBGrid.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <algorithm>

#include "zlvFileDialog.h"
#include "zlvMessages.h"
#include "zlvOutput.h"
#include "zlvQuery.h"

namespace zlv {

// Shows the rows fetched by an active query and keeps the view's current row and the query's
// cursor in step. The model counts only rows already announced to the view; the delegate lets a
// drawColumnCell handler alter each cell before it is drawn. Column settings live in the grid's
// m_columns, which model, delegate and copy code all read, so a new set of columns needs reset()
// first, then the settings applied to the view, then the current row restored. Copying and CSV
// export take their text from the same cellText() and fetch the remaining rows first where they
// cover the whole result.
class DBGridModel : public QAbstractTableModel {
public:
    explicit DBGridModel(DBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    void reset() {
        Query *q = query();
        // A query that waits for its first batch until it is shown: the grid
        // shows it, with its first rows and its current row from the start.
        if (q && q->fetchedCount() == 0 && q->canFetchMore()) {
            m_resetting = true;
            guarded([q] { q->fetchMore(); });
            m_resetting = false;
        }
        beginResetModel();
        // A new layout can arrive with the same query pointer and as many columns, which
        // fieldIndex() could not tell from the old one.
        m_fieldsOf = nullptr;
        m_rows = q ? q->fetchedCount() : 0;
        endResetModel();
    }

    // The query fetched more rows: they join the view's rows.
    void rowsFetched() {
        if (m_resetting) return;  // counted by the reset under way
        Query *q = query();
        const int rows = q ? q->fetchedCount() : 0;
        // Rows are only ever added here; a smaller count reaches the view through reset().
        if (rows <= m_rows) return;
        // With 100 rows known and 150 fetched, rows 100 to 149 are inserted. m_rows must change
        // between the begin and end calls, or the view would see a count that disagrees with the
        // announcement.
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }

    // The view asks for more rows as it scrolls towards the last one fetched.
    bool canFetchMore(const QModelIndex &parent) const override {
        if (parent.isValid()) return false;
        Query *q = query();
        return q && q->canFetchMore();
    }
    // Adds nothing to the model itself: the query's rowsFetched signal, connected in
    // setDataSource(), leads to rowsFetched(), which inserts the new rows.
    void fetchMore(const QModelIndex &parent) override {
        if (parent.isValid()) return;
        if (Query *q = query()) guarded([q] { q->fetchMore(); });
    }

    // The one way to the data for model and grid: null without a source, without a query or while
    // the query is not active, so callers test the result and then show an empty grid.
    Query *query() const {
        DataSource *source = m_grid->m_source.data();
        Query *q = source ? source->dataSet() : nullptr;
        return q && q->active() ? q : nullptr;
    }

    // The rows fetched so far (all of them, unless the query fetches in
    // batches).
    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows;
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_grid->m_columns.size());
    }

    // Reads hidden columns as well. A column out of range or without a field gives an empty
    // string; the row is handed to the field as it is.
    QString text(int row, int column) const {
        Query *q = query();
        if (!q || column < 0 || column >= m_grid->m_columns.size()) return {};
        const int f = fieldIndex(q, column);
        return f >= 0 && f < q->fieldCount() ? q->fields()[f]->textAt(row) : QString();
    }

    // The field of each column is looked up by name once per query and set
    // of columns (the model resets when either changes), not for every
    // painted cell; -1 for a column whose field the query lacks.
    int fieldIndex(Query *q, int column) const {
        // The pointer and the number of columns are all that is compared. A column that changes
        // its field keeps both, which is why setColumn() calls forgetFields().
        if (m_fieldsOf != q || m_fieldIndexes.size() != m_grid->m_columns.size()) {
            m_fieldIndexes.clear();
            for (const DBGridColumn &c : m_grid->m_columns) {
                const Field *f = q->findField(c.fieldName);
                // A missing field keeps its place as -1, so positions match the columns: if the
                // second of three fields is missing, the list may read 0, -1, 1.
                m_fieldIndexes.push_back(f ? f->index() : -1);
            }
            m_fieldsOf = q;
        }
        return m_fieldIndexes.at(column);
    }
    void forgetFields() { m_fieldsOf = nullptr; }

    QVariant data(const QModelIndex &index, int role) const override {
        // The grid replaces m_columns before it resets the model, so an index the view still holds
        // can point past the last column.
        if (!index.isValid() || index.column() >= m_grid->m_columns.size()) return {};
        const DBGridColumn &c = m_grid->m_columns.at(index.column());
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                // A hidden column holds keys for the screen, not for the user:
                // nothing is drawn there, and a screen reader gets nothing to
                // say (cellText() still reads it).
                if (!c.visible) return QString();
                return text(index.row(), index.column());
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(c.alignment);
            case Qt::FontRole:
                // An empty QVariant leaves the choice to the view's own font; the colours below
                // work the same way.
                return c.font ? QVariant(*c.font) : QVariant();
            case Qt::ForegroundRole:
                return c.color ? QVariant(*c.color) : QVariant();
            case Qt::BackgroundRole:
                return c.background ? QVariant(*c.background) : QVariant();
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Row headers and sections outside the columns get Qt's default answer.
        if (orientation != Qt::Horizontal || section < 0 || section >= m_grid->m_columns.size())
            return QAbstractTableModel::headerData(section, orientation, role);
        const DBGridColumn &c = m_grid->m_columns.at(section);
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                if (!c.visible) return QString();
                return c.title.isEmpty() ? c.fieldName : c.title;
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(c.titleAlignment);
            case Qt::FontRole:
                return c.titleFont ? *c.titleFont : m_grid->m_titleFont;
            case Qt::ForegroundRole:
                return c.titleColor ? QVariant(*c.titleColor) : QVariant();
            default:
                return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void titleChanged(int column) { emit headerDataChanged(Qt::Horizontal, column, column); }

private:
    DBGrid *m_grid;
    // Rows announced to the view. This can lag behind the query's fetchedCount() until
    // rowsFetched() or reset() catches up.
    int m_rows = 0;
    bool m_resetting = false;
    mutable QVector<int> m_fieldIndexes;
    // Only compared, never dereferenced; null makes the next fieldIndex() rebuild the list. Both
    // are mutable because the const data() path fills them.
    mutable const Query *m_fieldsOf = nullptr;
};

// Paints a cell from a DBGridCell that is filled from the column and the style option, passed by
// pointer to the drawColumnCell handlers and read back afterwards. Text, font and colours changed
// by a handler last for this one painting; alignments are kept in the column.
class DBGridDelegate : public QStyledItemDelegate {
public:
    explicit DBGridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);  // the text comes through the field's text handler here

        if (index.column() >= m_grid->m_columns.size()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // This reference is used again after the signal, so a drawColumnCell handler must not
        // replace the grid's set of columns.
        DBGridColumn &column = m_grid->m_columns[index.column()];
        DBGridCell cell;
        cell.row = index.row();
        cell.column = index.column();
        cell.fieldName = column.fieldName;
        cell.text = opt.text;
        cell.font = opt.font;
        cell.color = opt.palette.color(QPalette::Text);
        if (column.color) cell.color = *column.color;
        // An invalid colour means no background of its own; only a valid one replaces the option's
        // brush below.
        cell.background = column.background ? *column.background : QColor();
        cell.alignment = column.alignment;
        cell.titleAlignment = column.titleAlignment;
        cell.selected = opt.state & QStyle::State_Selected;
        emit m_grid->drawColumnCell(&cell);

        // An alignment belongs to the whole column, so a handler's choice is stored. The title is
        // announced only on a real change; otherwise every painted cell would make the header
        // repaint.
        if (cell.alignment != column.alignment) column.alignment = cell.alignment;
        if (cell.titleAlignment != column.titleAlignment) {
            column.titleAlignment = cell.titleAlignment;
            m_grid->m_model->titleChanged(index.column());
        }
        opt.text = cell.text;
        opt.font = cell.font;
        // The option carries its metrics apart from its font, so both must change together for the
        // text to be measured correctly.
        opt.fontMetrics = QFontMetrics(cell.font);
        opt.displayAlignment = cell.alignment;
        opt.palette.setColor(QPalette::Text, cell.color);
        if (cell.background.isValid()) opt.backgroundBrush = cell.background;
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        // Drawn by the style directly: QStyledItemDelegate::paint() would run initStyleOption()
        // again and overwrite what the handlers changed.
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    DBGrid *m_grid;
};

DBGrid::DBGrid(QWidget *parent) : QTableView(parent) {
    m_titleFont = font();
    m_model = new DBGridModel(this);
    setModel(m_model);
    setItemDelegate(new DBGridDelegate(this));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(true);
    setSortingEnabled(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionsMovable(false);

    // The chosen row stays highlighted when the grid loses the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::titleClick);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) {
                if (section >= 0 && section < m_columns.size() && newSize > 0)
                    m_columns[section].width = newSize;
            });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current); });

    const auto action = [this](const char *name, const QString &text, void (DBGrid::*slot)()) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, slot] { guarded([&] { (this->*slot)(); }); });
        return a;
    };
    m_copyCep = action("actCopiarCep", QStringLiteral("Copiar CEP"), &DBGrid::copyCep);
    m_copyRows = action("actCopiarLinha", QStringLiteral("Copiar linha"), &DBGrid::copyRows);
    m_copyAll = action("actCopiarTudo", QStringLiteral("Copiar tudo"), &DBGrid::copyAll);
    m_export = action("actExportar", QStringLiteral("Exportar\u2026"), &DBGrid::exportRows);
}

DBGrid::~DBGrid() = default;

// The old source and its query are disconnected before the members change, or their signals would
// go on reaching this grid. A null source leaves no rows, and no columns either when they are
// automatic.
void DBGrid::setDataSource(DataSource *source) {
    if (m_source == source) return;
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    if (m_fetching) disconnect(m_fetching, nullptr, this, nullptr);
    m_source = source;
    m_fetching = source ? source->dataSet() : nullptr;
    if (source) {
        // A new layout rebuilds columns and rows; a data change only follows the cursor and
        // repaints.
        connect(source, &DataSource::layoutChange, this, &DBGrid::reload);
        connect(source, &DataSource::dataChange, this, &DBGrid::followCurrentRow);
    }
    // Connected before reload(), whose reset may already fetch the first batch; a signal raised
    // during that fetch is dropped by m_resetting.
    if (m_fetching)
        connect(m_fetching, &Query::rowsFetched, this, [this] { m_model->rowsFetched(); });
    reload();
}

DataSource *DBGrid::dataSource() const {
    return m_source.data();
}

// The order matters: the columns must be known before the model resets, and the view needs its new
// sections before it can take widths or a current row.
void DBGrid::reload() {
    // With no columns of its own the grid shows every field of the query.
    if (m_autoColumns) {
        m_columns.clear();
        if (Query *q = m_model->query()) {
            for (const auto &f : q->fields()) {
                DBGridColumn c;
                c.fieldName = f->fieldName();
                m_columns.push_back(c);
            }
        }
    }
    m_model->reset();
    applyColumnSettings();
    followCurrentRow();
}

// Copies visibility and width from m_columns to the view's sections, so it has to run after the
// model announced those columns.
void DBGrid::applyColumnSettings() {
    for (int i = 0; i < m_columns.size(); ++i) {
        QTableView::setColumnHidden(i, !m_columns.at(i).visible);
        QTableView::setColumnWidth(i, m_columns.at(i).width);
    }
}

void DBGrid::followCurrentRow() {
    // A row chosen in the grid moved the cursor: the selection made with it
    // (Shift, Ctrl) stays as the user made it.
    if (m_movingCursor) return;
    Query *q = m_model->query();
    // Tells onCurrentChanged() that this move comes from the query, so that it is not sent back as
    // a choice of the user.
    m_following = true;
    // recNo() may be negative or point past the rows the model has announced; both end in the
    // branch that clears the selection.
    if (q && q->recNo() >= 0 && q->recNo() < m_model->rowCount()) {
        int column = 0;
        while (column < m_columns.size() && !m_columns.at(column).visible) ++column;
        // The current cell goes to the first visible column: if column 0 is hidden and 1 is shown,
        // to column 1. With every column hidden it falls back to 0.
        const QModelIndex index =
            m_model->index(q->recNo(), column < m_columns.size() ? column : 0);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        // clear() drops the current index along with the selection, so no row looks chosen.
        selectionModel()->clear();
    }
    m_following = false;
    // The model sends no dataChanged for changed values, so the visible cells are repainted here.
    viewport()->update();
}

// The way from the view to the query: a row chosen by the user moves the query's cursor. A
// dataChange that this raises comes back to followCurrentRow(), which m_movingCursor stops.
void DBGrid::onCurrentChanged(const QModelIndex &current) {
    if (m_following || !current.isValid()) return;
    if (Query *q = m_model->query()) {
        // Moving sideways within a row changes the current cell but not the record.
        if (q->recNo() != current.row()) {
            m_movingCursor = true;
            try {
                q->moveTo(current.row());
            } catch (...) {
                // Left set, the flag would make followCurrentRow() ignore every later move of the
                // cursor.
                m_movingCursor = false;
                throw;
            }
            m_movingCursor = false;
        }
    }
}

// Ends the automatic columns: later reloads keep this set, even when the query's fields change.
void DBGrid::setColumns(const QVector<DBGridColumn> &columns) {
    m_autoColumns = false;
    m_columns = columns;
    m_model->reset();
    applyColumnSettings();
    followCurrentRow();
}

// The first column added replaces the automatic ones instead of joining them: with five automatic
// columns it returns 0, and the next call returns 1.
int DBGrid::addColumn(const DBGridColumn &column) {
    QVector<DBGridColumn> columns = m_autoColumns ? QVector<DBGridColumn>() : m_columns;
    columns.push_back(column);
    setColumns(columns);
    return static_cast<int>(m_columns.size()) - 1;
}

// Back to one column per field of the query, with default settings.
void DBGrid::clearColumns() {
    m_autoColumns = true;
    reload();
}

int DBGrid::columnCount() const {
    return static_cast<int>(m_columns.size());
}

// The index must be in range, unlike in the setters below, which ignore a wrong one. The reference
// lasts only until the columns change.
const DBGridColumn &DBGrid::column(int index) const {
    return m_columns.at(index);
}

// The number of columns stays the same, so no reset is needed and the selection survives.
// Automatic columns become the grid's own here, the untouched ones included.
void DBGrid::setColumn(int index, const DBGridColumn &column) {
    if (index < 0 || index >= m_columns.size()) return;
    m_autoColumns = false;
    m_columns[index] = column;
    m_model->forgetFields();
    m_model->titleChanged(index);
    applyColumnSettings();
    viewport()->update();
}

// Gives the first match when a field appears in several columns, and -1 when there is none.
int DBGrid::columnIndex(const QString &fieldName) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

// This does not end the automatic columns: while they are in use, the next reload() builds them
// anew and drops what was set here. The same holds for the width and alignment setters below.
void DBGrid::setColumnVisible(int index, bool visible) {
    if (index < 0 || index >= m_columns.size()) return;
    m_columns[index].visible = visible;
    QTableView::setColumnHidden(index, !visible);
    m_model->titleChanged(index);  // what the column says depends on it
    viewport()->update();
}

void DBGrid::resizeColumn(int index, int width) {
    if (index < 0 || index >= m_columns.size()) return;
    m_columns[index].width = width;
    QTableView::setColumnWidth(index, width);
}

void DBGrid::setColumnTitleAlignment(int index, Qt::Alignment alignment) {
    if (index < 0 || index >= m_columns.size()) return;
    m_columns[index].titleAlignment = alignment;
    m_model->titleChanged(index);
}

void DBGrid::setColumnAlignment(int index, Qt::Alignment alignment) {
    if (index < 0 || index >= m_columns.size()) return;
    m_columns[index].alignment = alignment;
    viewport()->update();
}

// Applies to titles without a font of their own, since headerData() prefers titleFont. Without
// columns there is no valid range to announce.
void DBGrid::setTitleFont(const QFont &font) {
    m_titleFont = font;
    if (!m_columns.isEmpty())
        emit m_model->headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
}

void DBGrid::setShowTitles(bool on) {
    horizontalHeader()->setVisible(on);
}

// Asks for isHidden() because isVisible() would also be false while the grid itself is not yet on
// screen.
bool DBGrid::showTitles() const {
    return !horizontalHeader()->isHidden();
}

int DBGrid::rowCount() const {
    // Every row of the result, fetched or not: a query fetched in batches
    // counts them without fetching them.
    Query *q = m_model->query();
    // Can exceed the model's count: with 100 of 1000 rows fetched this gives 1000 and
    // m_model->rowCount() 100. Loops over this count call fetchAll() first.
    return q ? q->recordCount() : 0;
}

// Const because only the query changes directly; the rows reach the model through the query's
// signal.
void DBGrid::fetchAll() const {
    if (Query *q = m_model->query()) q->fetchAll();
}

QString DBGrid::cellText(int row, int column) const {
    return m_model->text(row, column);
}

// ---------------------------------------------------------------------------
// Copy and export.

QList<int> DBGrid::visibleColumns() const {
    QList<int> columns;
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns.at(c).visible) columns << c;
    return columns;
}

// Goes by the field name, not the title, and ignores case: NR_CEP and cepFinal both match. Hidden
// columns are left out.
QList<int> DBGrid::cepColumns() const {
    QList<int> columns;
    for (int c : visibleColumns())
        if (m_columns.at(c).fieldName.contains(QLatin1String("CEP"), Qt::CaseInsensitive))
            columns << c;
    return columns;
}

bool DBGrid::hasCepColumn() const {
    return !cepColumns().isEmpty();
}

QList<int> DBGrid::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows()) rows << index.row();
    // A selection of cells (no whole row) still names its rows.
    if (rows.isEmpty())
        for (const QModelIndex &index : selectionModel()->selectedIndexes()) rows << index.row();
    // The selection lists rows in no promised order and, cell by cell, more than once: 5, 3, 3
    // becomes 3, 5, so copied rows follow the grid's order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QString DBGrid::rowLine(int row, const QList<int> &columns) const {
    QStringList cells;
    for (int c : columns) {
        // A tab or line break inside a cell would split it.
        QString text = cellText(row, c);
        // Each character becomes one space, so a CR LF pair leaves two. The line always has one
        // cell per column and stays aligned with the titles.
        text.replace(QLatin1Char('\t'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        cells << text;
    }
    return cells.join(QLatin1Char('\t'));
}

// Starts with a line of titles and ends with a line break, even for an empty list, so the callers
// check for rows first. Two rows give three lines.
QString DBGrid::rowsText(const QList<int> &rows) const {
    const QList<int> columns = visibleColumns();
    QStringList titles;
    for (int c : columns) {
        const DBGridColumn &column = m_columns.at(c);
        titles << (column.title.isEmpty() ? column.fieldName : column.title);
    }
    QStringList lines{titles.join(QLatin1Char('\t'))};
    for (int row : rows) lines << rowLine(row, columns);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Has no titles and no final line break, so that a single CEP can be pasted straight into a field.
// Several CEP columns are separated by tabs.
QString DBGrid::cepText(const QList<int> &rows) const {
    const QList<int> columns = cepColumns();
    if (columns.isEmpty()) return {};
    QStringList lines;
    for (int row : rows) lines << rowLine(row, columns);
    return lines.join(QLatin1Char('\n'));
}

void DBGrid::copySelection() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    const QModelIndex current = currentIndex();
    // With one row chosen, only the current cell is copied, provided it lies in that row and is
    // visible; in other cases whole rows go out with their titles. An empty selection leaves the
    // clipboard alone.
    if (rows.size() == 1 && current.isValid() && current.row() == rows.front() &&
        current.column() < m_columns.size() && m_columns.at(current.column()).visible) {
        QGuiApplication::clipboard()->setText(cellText(current.row(), current.column()));
        return;
    }
    QGuiApplication::clipboard()->setText(rowsText(rows));
}

void DBGrid::copyCep() {
    const QString text = cepText(selectedRows());
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// Unlike copySelection(), a single row is also copied whole, with its titles.
void DBGrid::copyRows() {
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty()) QGuiApplication::clipboard()->setText(rowsText(rows));
}

void DBGrid::copyAll() {
    // rowCount() includes rows not yet fetched, whose text the loop's result would otherwise ask
    // for too early.
    fetchAll();
    QList<int> rows;
    for (int r = 0; r < rowCount(); ++r) rows << r;
    if (!rows.isEmpty()) QGuiApplication::clipboard()->setText(rowsText(rows));
}

// Returns an empty string on success and the reason on failure. Cells are passed on with their
// tabs and line breaks, unlike in rowLine(), and a result without rows still gives a file with
// titles.
QString DBGrid::writeCsv(const QString &fileName) const {
    fetchAll();
    const QList<int> columns = visibleColumns();
    QStringList titles;
    for (int c : columns) {
        const DBGridColumn &column = m_columns.at(c);
        titles << (column.title.isEmpty() ? column.fieldName : column.title);
    }
    QList<QStringList> rows;
    for (int r = 0; r < rowCount(); ++r) {
        QStringList cells;
        for (int c : columns) cells << cellText(r, c);
        rows << cells;
    }
    const QByteArray out = zlv::output::spreadsheetCsv(titles, rows);

    // Written beside the target and renamed over it at the end: a failure
    // part-way leaves no half-written file (and an older file untouched).
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(out) != out.size()) {
        // The reason is taken before cancelling, while it still describes the failed write.
        QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // The target file changes only here, so a failure before this point leaves it as it was.
    if (!file.commit()) return file.errorString();
    return {};
}

void DBGrid::exportRows() {
    QString suggested = accessibleName().trimmed();
    if (suggested.isEmpty()) suggested = QStringLiteral("Zelvaro");
    suggested.replace(QLatin1Char('/'), QLatin1Char('-'));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString chosen = askSaveFileName(
        this, QStringLiteral("Exportar"), QDir(folder).filePath(suggested + QLatin1String(".csv")),
        QStringLiteral("Arquivos CSV (*.csv);;Todos os arquivos (*)"));
    if (chosen.isEmpty()) return;
    QString fileName = chosen;
    if (QFileInfo(fileName).suffix().isEmpty()) fileName += QLatin1String(".csv");
    QString reason = writeCsv(fileName);
    if (reason.isEmpty()) return;
    while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
    showError(QStringLiteral("N\u00E3o foi poss\u00EDvel gravar o arquivo \"%1\": %2.")
                  .arg(QDir::toNativeSeparators(fileName), reason),
              this);
}

// Runs just before the menu opens, so the enabled states are those of the last opening. The
// model's fetched rows are enough to tell whether there is anything to copy.
void DBGrid::updateActions() {
    const bool rows = m_model->rowCount() > 0;
    const bool selected = rows && !selectedRows().isEmpty();
    m_copyCep->setEnabled(selected && hasCepColumn());
    m_copyRows->setEnabled(selected);
    m_copyAll->setEnabled(rows);
    m_export->setEnabled(rows);
}

void DBGrid::keyPressEvent(QKeyEvent *event) {
    // Taken before the base class, whose own copy would put only the current cell on the
    // clipboard.
    if (event == QKeySequence::Copy) {
        guarded([this] { copySelection(); });
        event->accept();
        return;
    }
    // Shift+F10 opens the menu as the menu key does (the window system
    // sends a context-menu event only for the menu key).
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The event can live on the stack because the menu runs to its end inside the call.
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Ctrl+End means the last row of the whole result. Without fetching first, the base class
    // would stop at the last row fetched, such as row 100 of 1000.
    if (action == MoveEnd && modifiers.testFlag(Qt::ControlModifier))
        guarded([this] { fetchAll(); });
    return QTableView::moveCursor(action, modifiers);
}

void DBGrid::contextMenuEvent(QContextMenuEvent *event) {
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        // A right click on a row outside the selection chooses that row.
        const QModelIndex index = indexAt(viewport()->mapFromGlobal(at));
        // A click inside the selection keeps it, so several chosen rows can be copied from the
        // menu. Choosing another row also moves the query's cursor, through onCurrentChanged().
        if (index.isValid() && !selectionModel()->isRowSelected(index.row(), QModelIndex()))
            setCurrentIndex(index);
    } else {
        // From the keyboard (the menu key, Shift+F10): beside the current row.
        const QModelIndex current = currentIndex();
        at = current.isValid() ? viewport()->mapToGlobal(visualRect(current).center())
                               : mapToGlobal(rect().center());
    }
    updateActions();
    // The menu lasts for this call only; its actions belong to the grid and outlive it.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("gridMenu"));
    menu.addAction(m_copyCep);
    menu.addAction(m_copyRows);
    menu.addAction(m_copyAll);
    menu.addSeparator();
    menu.addAction(m_export);
    menu.exec(at);
    event->accept();
}

}  // namespace zlv
