// The data grid: a table model over the source's query and a delegate that
// raises the per-cell draw notice before painting.
#include "zlvDBGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "zlvQuery.h"

namespace zlv {

class DBGridModel : public QAbstractTableModel {
public:
    explicit DBGridModel(DBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    void reset() {
        beginResetModel();
        m_fieldsOf = nullptr;
        endResetModel();
    }

    Query *query() const {
        DataSource *source = m_grid->m_source.data();
        Query *q = source ? source->dataSet() : nullptr;
        return q && q->active() ? q : nullptr;
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        if (parent.isValid()) return 0;
        Query *q = query();
        return q ? q->recordCount() : 0;
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_grid->m_columns.size());
    }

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
        if (m_fieldsOf != q || m_fieldIndexes.size() != m_grid->m_columns.size()) {
            m_fieldIndexes.clear();
            for (const DBGridColumn &c : m_grid->m_columns) {
                const Field *f = q->findField(c.fieldName);
                m_fieldIndexes.push_back(f ? f->index() : -1);
            }
            m_fieldsOf = q;
        }
        return m_fieldIndexes.at(column);
    }
    void forgetFields() { m_fieldsOf = nullptr; }

    QVariant data(const QModelIndex &index, int role) const override {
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
    mutable QVector<int> m_fieldIndexes;
    mutable const Query *m_fieldsOf = nullptr;
};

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
        DBGridColumn &column = m_grid->m_columns[index.column()];
        DBGridCell cell;
        cell.row = index.row();
        cell.column = index.column();
        cell.fieldName = column.fieldName;
        cell.text = opt.text;
        cell.font = opt.font;
        cell.color = opt.palette.color(QPalette::Text);
        if (column.color) cell.color = *column.color;
        cell.background = column.background ? *column.background : QColor();
        cell.alignment = column.alignment;
        cell.titleAlignment = column.titleAlignment;
        cell.selected = opt.state & QStyle::State_Selected;
        emit m_grid->drawColumnCell(&cell);

        if (cell.alignment != column.alignment) column.alignment = cell.alignment;
        if (cell.titleAlignment != column.titleAlignment) {
            column.titleAlignment = cell.titleAlignment;
            m_grid->m_model->titleChanged(index.column());
        }
        opt.text = cell.text;
        opt.font = cell.font;
        opt.fontMetrics = QFontMetrics(cell.font);
        opt.displayAlignment = cell.alignment;
        opt.palette.setColor(QPalette::Text, cell.color);
        if (cell.background.isValid()) opt.backgroundBrush = cell.background;
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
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
    setSelectionMode(QAbstractItemView::SingleSelection);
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
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource *source) {
    if (m_source == source) return;
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::layoutChange, this, &DBGrid::reload);
        connect(source, &DataSource::dataChange, this, &DBGrid::followCurrentRow);
    }
    reload();
}

DataSource *DBGrid::dataSource() const {
    return m_source.data();
}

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

void DBGrid::applyColumnSettings() {
    for (int i = 0; i < m_columns.size(); ++i) {
        QTableView::setColumnHidden(i, !m_columns.at(i).visible);
        QTableView::setColumnWidth(i, m_columns.at(i).width);
    }
}

void DBGrid::followCurrentRow() {
    Query *q = m_model->query();
    m_following = true;
    if (q && q->recNo() >= 0 && q->recNo() < m_model->rowCount()) {
        int column = 0;
        while (column < m_columns.size() && !m_columns.at(column).visible) ++column;
        const QModelIndex index =
            m_model->index(q->recNo(), column < m_columns.size() ? column : 0);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clear();
    }
    m_following = false;
    viewport()->update();
}

void DBGrid::onCurrentChanged(const QModelIndex &current) {
    if (m_following || !current.isValid()) return;
    if (Query *q = m_model->query()) {
        if (q->recNo() != current.row()) q->moveTo(current.row());
    }
}

void DBGrid::setColumns(const QVector<DBGridColumn> &columns) {
    m_autoColumns = false;
    m_columns = columns;
    m_model->reset();
    applyColumnSettings();
    followCurrentRow();
}

int DBGrid::addColumn(const DBGridColumn &column) {
    QVector<DBGridColumn> columns = m_autoColumns ? QVector<DBGridColumn>() : m_columns;
    columns.push_back(column);
    setColumns(columns);
    return static_cast<int>(m_columns.size()) - 1;
}

void DBGrid::clearColumns() {
    m_autoColumns = true;
    reload();
}

int DBGrid::columnCount() const {
    return static_cast<int>(m_columns.size());
}

const DBGridColumn &DBGrid::column(int index) const {
    return m_columns.at(index);
}

void DBGrid::setColumn(int index, const DBGridColumn &column) {
    if (index < 0 || index >= m_columns.size()) return;
    m_autoColumns = false;
    m_columns[index] = column;
    m_model->forgetFields();
    m_model->titleChanged(index);
    applyColumnSettings();
    viewport()->update();
}

int DBGrid::columnIndex(const QString &fieldName) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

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

void DBGrid::setTitleFont(const QFont &font) {
    m_titleFont = font;
    if (!m_columns.isEmpty())
        emit m_model->headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
}

void DBGrid::setShowTitles(bool on) {
    horizontalHeader()->setVisible(on);
}

bool DBGrid::showTitles() const {
    return !horizontalHeader()->isHidden();
}

int DBGrid::rowCount() const {
    return m_model->rowCount();
}

QString DBGrid::cellText(int row, int column) const {
    return m_model->text(row, column);
}

}  // namespace zlv
