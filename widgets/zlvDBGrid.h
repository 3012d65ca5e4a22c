// The data grid: a read-only table view over the rows of a DataSource.
//
// - Columns name a field of the query and carry a title, a width, visibility,
//   the alignment of title and values, and the font and colour of title and
//   values. With no columns configured, every field of the query is shown,
//   titled by its name.
// - A cell's text is the field's text through its text handler
//   (Field::textAt(row)), read again every time the cell is drawn or its text
//   is asked for (DisplayRole, which is also what the accessibility bus
//   reads), so a CEP column shows the decrypted display form.
// - Before each cell is painted the grid raises drawColumnCell(); a handler
//   (the ...DrawColumnCell handlers) may change, in *cell, the text, font,
//   colour and background of that one cell, and the alignment of the
//   column's values and title (those two stick to the column, as assigning
//   Column.Alignment / Column.Title.Alignment did).
// - Whole-row selection, no editing, columns resizable by the user, no row
//   indicator, title row and grid lines switchable; the selection stays
//   visible when the grid loses the focus.
// - Rows reload when the source's query opens, re-runs or closes
//   (DataSource::layoutChange); the highlighted row follows the query's
//   current row, and choosing a row in the grid moves the query's cursor.
// - setDataSource(nullptr) detaches the grid (it shows no rows).
// - Rows can be selected several at a time (Shift and Ctrl, as usual); the
//   query's cursor follows the current row. What the grid shows can be
//   copied: Ctrl+C copies the current cell when one row is selected and the
//   selected rows otherwise, as tab-separated text under a line of the
//   column titles; the context menu copies the CEP, the rows or everything,
//   and exports every row to a CSV file (UTF-8 with BOM, ";" between
//   fields, a title line, fields quoted as RFC 4180 says).
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVector>
#include <optional>

class QAction;

namespace zlv {

class DataSource;
class DBGridModel;
class Query;

struct DBGridColumn {
    QString fieldName;
    QString title;   // "" = the field name
    int width = 64;  // pixels
    bool visible = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::optional<QFont> font;         // values; the grid's font when unset
    std::optional<QColor> color;       // values' text colour
    std::optional<QColor> background;  // values' background
    std::optional<QFont> titleFont;    // title; the grid's title font when unset
    std::optional<QColor> titleColor;
};

// What a drawColumnCell handler may change for the cell being drawn. text,
// font, color and background hold for this cell only; alignment and
// titleAlignment changed here become the column's from then on.
struct DBGridCell {
    int row = 0;     // 0-based row of the query
    int column = 0;  // 0-based grid column
    QString fieldName;
    QString text;  // what will be drawn; may be replaced
    QFont font;
    QColor color;
    QColor background;
    Qt::Alignment alignment;
    Qt::Alignment titleAlignment;
    bool selected = false;
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;

    // Columns, in grid order.
    void setColumns(const QVector<DBGridColumn> &columns);
    int addColumn(const DBGridColumn &column);
    void clearColumns();
    int columnCount() const;
    const DBGridColumn &column(int index) const;
    void setColumn(int index, const DBGridColumn &column);
    int columnIndex(const QString &fieldName) const;  // -1 when absent (ignores case)
    void setColumnVisible(int index, bool visible);
    // Also while the column is hidden: it shows at this width.
    void resizeColumn(int index, int width);
    void setColumnTitleAlignment(int index, Qt::Alignment alignment);
    void setColumnAlignment(int index, Qt::Alignment alignment);

    // Font of the title row (for columns without their own title font).
    void setTitleFont(const QFont &font);
    QFont titleFont() const { return m_titleFont; }
    void setShowTitles(bool on);
    bool showTitles() const;
    void setGridLines(bool on) { setShowGrid(on); }

    // Rows a query fetched in batches fetches at once (the first of them
    // when it opens): a few screenfuls of a grid.
    static constexpr int kFetchBatch = 64;

    // Number of rows of the result and the text of one cell as drawn (after
    // the text handler; before drawColumnCell). The grid itself holds the
    // rows fetched so far and fetches more as it scrolls (a query fetched in
    // batches); cellText() of a row not yet fetched fetches it.
    int rowCount() const;
    QString cellText(int row, int column) const;

    // Copying and exporting. Texts are what the grid shows: the titles of
    // the visible columns, cells through their fields' text handlers.
    QList<int> selectedRows() const;  // 0-based query rows, in order
    // A title line, then one line per row; fields separated by tabs.
    QString rowsText(const QList<int> &rows) const;
    // The CEP cells of the rows, one line per row; "" without a CEP column.
    QString cepText(const QList<int> &rows) const;
    bool hasCepColumn() const;
    void copySelection();  // Ctrl+C
    void copyCep();        // "Copiar CEP": the selected rows' CEPs
    void copyRows();       // "Copiar linha": the selected rows
    void copyAll();        // "Copiar tudo": every row
    // Writes every row as CSV to the file, whole or not at all; returns ""
    // or the reason it could not.
    QString writeCsv(const QString &fileName) const;
    // "Exportar…": asks for the file (zlv::askSaveFileName) and writes it; a
    // failure is reported in a "Zelvaro - Erro" box.
    void exportRows();

signals:
    void drawColumnCell(zlv::DBGridCell *cell);
    void titleClick(int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Ctrl+End goes to the last row of the result, fetching what is missing.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QList<int> visibleColumns() const;
    QList<int> cepColumns() const;
    QString rowLine(int row, const QList<int> &columns) const;
    void fetchAll() const;  // copying and exporting take every row
    void updateActions();

    friend class DBGridModel;
    friend class DBGridDelegate;
    void reload();
    void followCurrentRow();
    void applyColumnSettings();
    void onCurrentChanged(const QModelIndex &current);

    QPointer<DataSource> m_source;
    QPointer<Query> m_fetching;  // the source's query, whose further rows join the grid's
    QVector<DBGridColumn> m_columns;
    QFont m_titleFont;
    DBGridModel *m_model = nullptr;
    bool m_following = false;
    bool m_movingCursor = false;  // the grid itself is moving the query's cursor
    QAction *m_copyCep = nullptr;
    QAction *m_copyRows = nullptr;
    QAction *m_copyAll = nullptr;
    QAction *m_export = nullptr;
    bool m_autoColumns = true;  // no columns set: one per field of the query
};

}  // namespace zlv
