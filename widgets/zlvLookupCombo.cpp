// The lookup combo. The box is painted by the style as a read-only combo box;
// the list is a Qt::Popup frame holding a table view over the list query.
#include "zlvLookupCombo.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlv_Global.h"

namespace zlv {

// ---------------------------------------------------------------------------
// The list's rows: the list query's rows, one column per list field, text
// through each field's text handler. A closed query gives no rows.

class LookupListModel : public QAbstractTableModel {
public:
    explicit LookupListModel(LookupCombo *combo) : QAbstractTableModel(combo), m_combo(combo) {}

    void reload() {
        beginResetModel();
        endResetModel();
    }

    Query *query() const {
        DataSource *source = m_combo->listSource();
        Query *q = source ? source->dataSet() : nullptr;
        return q && q->active() ? q : nullptr;
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        if (parent.isValid()) return 0;
        Query *q = query();
        return q ? q->recordCount() : 0;
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override {
        if (parent.isValid()) return 0;
        return std::max<int>(1, static_cast<int>(m_combo->listFields().size()));
    }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        Query *q = query();
        const QStringList fields = m_combo->listFields();
        if (!q || index.column() >= fields.size()) return {};
        Field *f = q->findField(fields.at(index.column()));
        if (!f) return {};
        return f->textAt(index.row());
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    LookupCombo *m_combo;
};

// ---------------------------------------------------------------------------
// The list widget: a table view (one column per list field) that tells the
// accessibility bus about rows, not cells, as a list does. Its accessible
// interface (below) is a list whose children are the rows.

class LookupListView : public QTableView {
public:
    explicit LookupListView(QWidget *parent) : QTableView(parent) {}

protected:
    // The table view would number the focused and selected cell as a table
    // cell; the list interface numbers its rows.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override {
        if (QAccessible::isActive() && current.isValid() && hasFocus()) {
            QAccessibleEvent event(this, QAccessible::Focus);
            event.setChild(current.row());
            QAccessible::updateAccessibility(&event);
        }
        QTableView::currentChanged(current, previous);
    }

    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override {
        if (QAccessible::isActive()) {
            const QModelIndex added = selected.indexes().value(0);
            if (added.isValid()) {
                QAccessibleEvent event(this, QAccessible::SelectionAdd);
                event.setChild(added.row());
                QAccessible::updateAccessibility(&event);
            }
            const QModelIndex removed = deselected.indexes().value(0);
            if (removed.isValid()) {
                QAccessibleEvent event(this, QAccessible::SelectionRemove);
                event.setChild(removed.row());
                QAccessible::updateAccessibility(&event);
            }
        }
        QTableView::selectionChanged(selected, deselected);
    }
};

// ---------------------------------------------------------------------------
// The drop-down list.

class LookupComboPopup : public QFrame {
public:
    explicit LookupComboPopup(LookupCombo *combo) : QFrame(combo, Qt::Popup), m_combo(combo) {
        setObjectName(QStringLiteral("lookupList"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
        // The list is exactly as high as its rows: no minimum of the view's own.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        m_view = new LookupListView(this);
        m_view->setObjectName(QStringLiteral("lookupListView"));
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->horizontalHeader()->hide();
        m_view->verticalHeader()->hide();
        m_view->setShowGrid(false);
        m_view->setWordWrap(false);
        m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view->setTabKeyNavigation(false);
        m_view->setMouseTracking(true);
        m_view->horizontalHeader()->setStretchLastSection(true);
        m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_view->setMinimumSize(1, 1);
        m_view->installEventFilter(this);
        m_view->viewport()->installEventFilter(this);
        layout->addWidget(m_view);
        setFocusProxy(m_view);

        QObject::connect(m_view, &QAbstractItemView::clicked, combo,
                         [this](const QModelIndex &index) {
                             if (index.isValid()) m_combo->pickRow(index.row());
                         });
    }

    QTableView *view() const { return m_view; }

    // Called as the list opens: a pointer resting where the list appears has
    // not moved, and a typed search starts afresh.
    void resetInput() {
        m_lastPointer = QCursor::pos();
        m_search.clear();
        m_searchTime.invalidate();
    }

    // A key for the list that reached the box instead (typed while the list
    // was still being shown).
    void forwardKey(QKeyEvent *event) {
        if (!handleKey(event)) QCoreApplication::sendEvent(m_view, event);
        event->accept();
    }

    int rowHeight() const { return m_view->verticalHeader()->defaultSectionSize(); }

    void setRowHeight(int height) {
        m_view->verticalHeader()->setMinimumSectionSize(1);
        m_view->verticalHeader()->setDefaultSectionSize(height);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_view && event->type() == QEvent::KeyPress)
            return handleKey(static_cast<QKeyEvent *>(event));
        if (watched == m_view->viewport() && event->type() == QEvent::MouseMove)
            pointerMoved(static_cast<QMouseEvent *>(event));
        return QFrame::eventFilter(watched, event);
    }

    // Keys sent to the frame itself go to the list; keys the list ignores
    // come back here and stop.
    void keyPressEvent(QKeyEvent *event) override {
        if (!handleKey(event) && !m_forwarding) {
            m_forwarding = true;
            QCoreApplication::sendEvent(m_view, event);
            m_forwarding = false;
        }
        event->accept();
    }

    void mousePressEvent(QMouseEvent *event) override {
        // A click on the box itself closes the list; do not let Qt replay it
        // to the box, which would open the list again.
        const QPoint inCombo = m_combo->mapFromGlobal(event->globalPosition().toPoint());
        if (m_combo->rect().contains(inCombo)) setAttribute(Qt::WA_NoMouseReplay);
        QFrame::mousePressEvent(event);
    }

    void hideEvent(QHideEvent *event) override {
        QFrame::hideEvent(event);
        setAttribute(Qt::WA_NoMouseReplay, false);
        m_combo->popupClosed();
    }

private:
    // Enter picks, Esc / F4 / Alt+Up / Alt+Down close; the rest is the view's.
    bool handleKey(QKeyEvent *e) {
        const bool alt = e->modifiers() & Qt::AltModifier;
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                const QModelIndex current = m_view->currentIndex();
                if (current.isValid() && m_view->selectionModel()->isRowSelected(current.row()))
                    m_combo->pickRow(current.row());
                else
                    close();
                return true;
            }
            case Qt::Key_Escape:
            case Qt::Key_F4:
                close();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (alt) {
                    close();
                    return true;
                }
                return false;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                return true;  // the focus stays in the list while it is open
            case Qt::Key_Home:
            case Qt::Key_End:
                if (alt) return false;
                if (const int rows = m_view->model()->rowCount(); rows > 0)
                    makeCurrent(e->key() == Qt::Key_Home ? 0 : rows - 1);
                return true;
            default:
                break;
        }
        // Shift, AltGr and the keypad make characters; Ctrl and Alt make commands.
        const Qt::KeyboardModifiers mods =
            e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
        const QString text = e->text();
        if (mods == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint()) {
            typed(text);
            return true;
        }
        return false;
    }

    // The row becomes current and selected, and is scrolled into view.
    void makeCurrent(int row) {
        const QModelIndex index = m_view->model()->index(row, 0);
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    }

    // The list follows the pointer only when the pointer really moves: when
    // the list scrolls under a pointer at rest (by typing or keys), Qt sends
    // move notices at the same place, and those must not change the row.
    void pointerMoved(QMouseEvent *e) {
        if (e->buttons() != Qt::NoButton) return;
        const QPoint global = m_view->viewport()->mapToGlobal(e->position().toPoint());
        if (global == m_lastPointer) return;
        m_lastPointer = global;
        const QModelIndex index = m_view->indexAt(e->position().toPoint());
        if (index.isValid() && index.row() != m_view->currentIndex().row())
            makeCurrent(index.row());
    }

    // Type to jump: the keys typed in quick succession make one search text,
    // compared with each row's texts with accents and case folded away. A
    // row that begins with it wins; failing that, one that holds it. The same
    // letter typed again steps to the next row that begins with it.
    void typed(const QString &text) {
        const bool fresh = !m_searchTime.isValid() ||
                           m_searchTime.elapsed() > QApplication::keyboardInputInterval();
        m_searchTime.start();
        m_search = fresh ? text : m_search + text;
        const QString wanted = fold(m_search);
        if (wanted.isEmpty()) return;

        QAbstractItemModel *model = m_view->model();
        const int rows = model->rowCount();
        const int columns = model->columnCount();
        QVector<QStringList> folded(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                folded[r] << fold(model->index(r, c).data().toString());
        const auto beginsWith = [&](int r, const QString &t) {
            for (const QString &cell : folded.at(r))
                if (cell.startsWith(t)) return true;
            return false;
        };

        const int current = m_view->currentIndex().isValid() ? m_view->currentIndex().row() : -1;
        const bool oneLetterAgain =
            wanted.size() > 1 && wanted.count(wanted.at(0)) == wanted.size();
        if (oneLetterAgain) {
            for (int r = 0; r < rows; ++r)
                if (beginsWith(r, wanted)) return makeCurrent(r);
            const QString letter = wanted.left(1);
            for (int i = 1; i <= rows; ++i) {
                const int r = (current + i) % rows;
                if (r >= 0 && beginsWith(r, letter)) return makeCurrent(r);
            }
            return;
        }
        for (int r = 0; r < rows; ++r)
            if (beginsWith(r, wanted)) return makeCurrent(r);
        for (int r = 0; r < rows; ++r)
            for (const QString &cell : folded.at(r))
                if (cell.contains(wanted)) return makeCurrent(r);
    }

    static QString fold(const QString &text) { return RetirarAcentos(text).toUpper(); }

    LookupCombo *m_combo;
    QTableView *m_view;
    bool m_forwarding = false;
    QPoint m_lastPointer;
    QString m_search;
    QElapsedTimer m_searchTime;
};

// ---------------------------------------------------------------------------
// What the accessibility bus sees: a combo box named by its buddy label, its
// value the text in the box.

namespace {

// The text of a list row as a screen reader says it: its columns' texts.
QString rowText(const QAbstractItemModel *model, int row) {
    QStringList parts;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString t = model->index(row, c).data().toString();
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(QLatin1Char(' '));
}

class LookupListAccessible;

// One row of the open list.
class LookupRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LookupRowAccessible(QTableView *view, int row) : m_view(view), m_row(row) {}

    bool isValid() const override {
        return m_view && m_view->model() && m_row < m_view->model()->rowCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return rowText(m_view->model(), m_row);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QModelIndex first = m_view->model()->index(m_row, 0);
        QRect r = m_view->visualRect(first);
        r.setLeft(0);
        r.setRight(m_view->viewport()->width() - 1);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = m_view->selectionModel()->isRowSelected(m_row, QModelIndex());
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        const QRect r = m_view->visualRect(m_view->model()->index(m_row, 0));
        if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(r)) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // A screen reader's "press" on a row picks it, as a click does.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override {
        if (name != pressAction() || !isValid()) return;
        const QModelIndex index = m_view->model()->index(m_row, 0);
        emit m_view->clicked(index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTableView> m_view;
    int m_row;
};

// The open list: a list (not a table) whose children are its rows, named by
// the picker it belongs to.
class LookupListAccessible : public QAccessibleWidget {
public:
    explicit LookupListAccessible(QTableView *view) : QAccessibleWidget(view, QAccessible::List) {
        // Rows are made on demand and dropped when the list is built anew.
        m_reset = QObject::connect(view->model(), &QAbstractItemModel::modelReset, view,
                                   [this] { forgetRows(); });
    }
    ~LookupListAccessible() override {
        QObject::disconnect(m_reset);
        forgetRows();
    }

    QTableView *view() const { return static_cast<QTableView *>(widget()); }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (const auto it = m_rows.constFind(index); it != m_rows.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *row = new LookupRowAccessible(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = false;
        return s;
    }

private:
    void forgetRows() {
        for (QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    mutable QHash<int, QAccessible::Id> m_rows;
    QMetaObject::Connection m_reset;
};

// What the accessibility bus sees of the box: a combo box named by its buddy
// label, whose value is the text in the box (also offered as read-only text,
// which is how a screen reader over AT-SPI reads a combo box's value).
class LookupComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LookupComboAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::ComboBox) {}

    LookupCombo *combo() const { return static_cast<LookupCombo *>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return combo()->displayText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->isListVisible();
        s.collapsed = !s.expanded;
        s.readOnly = true;
        return s;
    }

    // The open list is the box's one child, as in a combo box of Qt's own.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->listView()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == combo()->listView() ? 0 : -1;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override {
        if (name == showMenuAction() || name == pressAction()) {
            if (combo()->isListVisible())
                combo()->closeList();
            else
                combo()->openList();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

    // Read-only text: the box's text, no selection, the caret at its start.
    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = combo()->displayText();
        if (startOffset < 0) startOffset = 0;
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        return startOffset >= endOffset ? QString() : all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(combo()->displayText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }
};

QAccessibleInterface *lookupComboAccessibleFactory(const QString &key, QObject *object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (key == QLatin1String("zlv::LookupCombo"))
        return new LookupComboAccessible(static_cast<QWidget *>(object));
    if (auto *list = dynamic_cast<LookupListView *>(object)) return new LookupListAccessible(list);
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

LookupCombo::LookupCombo(QWidget *parent) : QWidget(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(lookupComboAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_model = new LookupListModel(this);
    m_popup = new LookupComboPopup(this);
    m_popup->view()->setModel(m_model);
}

LookupCombo::~LookupCombo() = default;

void LookupCombo::setListSource(DataSource *source) {
    if (m_source == source) return;
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::layoutChange, this, [this] {
            if (isListVisible()) m_model->reload();
            update();
        });
        connect(source, &DataSource::dataChange, this, [this] { update(); });
    }
    m_model->reload();
    update();
}

DataSource *LookupCombo::listSource() const {
    return m_source.data();
}

void LookupCombo::setKeyField(const QString &fieldName) {
    m_keyField = fieldName;
    update();
}

void LookupCombo::setListFields(const QStringList &fieldNames) {
    m_listFields = fieldNames;
    m_model->reload();
    update();
}

void LookupCombo::setDisplayField(const QString &fieldName) {
    m_displayField = fieldName;
    update();
}

QString LookupCombo::displayField() const {
    if (!m_displayField.isEmpty()) return m_displayField;
    return m_listFields.isEmpty() ? m_keyField : m_listFields.first();
}

void LookupCombo::setListWidth(int pixels) {
    m_listWidth = std::max(0, pixels);
}

void LookupCombo::setDropDownCount(int rows) {
    m_dropDownCount = std::max(1, rows);
}

void LookupCombo::setEmptyValue(const QString &text) {
    m_emptyValue = text;
    update();
}

void LookupCombo::setHint(const QString &text) {
    m_hint = text;
    updateToolTip();
}

void LookupCombo::setShowHint(bool on) {
    m_showHint = on;
    updateToolTip();
}

void LookupCombo::updateToolTip() {
    setToolTip(m_showHint ? m_hint : QString());
}

void LookupCombo::setValue(const QString &value) {
    if (value == m_value) return;
    m_value = value;
    update();
    QAccessibleValueChangeEvent event(this, displayText());
    QAccessible::updateAccessibility(&event);
    emit changed();
}

QString LookupCombo::keyAt(int row) const {
    Query *q = m_source ? m_source->dataSet() : nullptr;
    if (!q || !q->active()) return {};
    Field *key = q->findField(m_keyField);
    if (!key) return {};
    const QVariant v = q->valueAt(row, key->index());
    return v.isNull() ? QString() : v.toString();
}

int LookupCombo::rowOfValue() const {
    if (m_value.isEmpty()) return -1;
    Query *q = m_source ? m_source->dataSet() : nullptr;
    if (!q || !q->active()) return -1;
    Field *key = q->findField(m_keyField);
    if (!key) return -1;
    const int rows = q->recordCount();
    for (int row = 0; row < rows; ++row) {
        const QVariant v = q->valueAt(row, key->index());
        if (!v.isNull() && v.toString() == m_value) return row;
    }
    return -1;
}

QString LookupCombo::displayText() const {
    if (m_value.isEmpty()) return m_emptyValue;
    const int row = rowOfValue();
    if (row < 0) return {};
    Query *q = m_source->dataSet();
    Field *f = q->findField(displayField());
    return f ? f->textAt(row) : QString();
}

bool LookupCombo::isListVisible() const {
    return m_popup && m_popup->isVisible();
}

QTableView *LookupCombo::listView() const {
    return m_popup->view();
}

int LookupCombo::listVisibleRows() const {
    if (!isListVisible()) return 0;
    const int h = m_popup->rowHeight();
    return h > 0 ? m_popup->view()->viewport()->height() / h : 0;
}

void LookupCombo::openList() {
    if (!isEnabled() || m_opening || isListVisible()) return;
    QPointer<LookupCombo> self(this);
    m_opening = true;
    emit dropDown();
    if (!self) return;
    m_opening = false;
    if (!isEnabled() || !isVisible()) return;

    m_model->reload();
    QTableView *view = m_popup->view();
    m_popup->setFont(font());
    const int rowHeight = QFontMetrics(font()).height() + 2;
    m_popup->setRowHeight(rowHeight);

    DataSource *source = m_source.data();
    Query *q = source ? source->dataSet() : nullptr;
    const bool closed = !q || !q->active();
    const int rows = closed ? 1 : m_dropDownCount;

    // Two columns: the first as wide as its widest text, the second the rest.
    if (m_model->columnCount() > 1) {
        int widest = 0;
        const QFontMetrics fm(font());
        for (int r = 0; r < m_model->rowCount(); ++r)
            widest = std::max(widest, fm.horizontalAdvance(m_model->index(r, 0).data().toString()));
        view->setColumnWidth(0, widest + 12);
    }

    const int frame = 2 * (m_popup->lineWidth() + 1);
    const int width = m_listWidth > 0 ? m_listWidth : this->width();
    const QSize size(width, rows * rowHeight + frame);

    // Below the box, or above it when the screen has no room below.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        if (at.y() + size.height() > avail.bottom() &&
            mapToGlobal(QPoint(0, 0)).y() - size.height() >= avail.top())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        if (at.x() + size.width() > avail.right() + 1)
            at.setX(std::max(avail.left(), avail.right() + 1 - size.width()));
    }
    m_popup->setGeometry(QRect(at, size));

    view->clearSelection();
    view->setCurrentIndex(QModelIndex());
    const int chosen = rowOfValue();
    if (chosen >= 0) {
        const QModelIndex index = m_model->index(chosen, 0);
        view->setCurrentIndex(index);
        view->scrollTo(index, QAbstractItemView::PositionAtTop);
    } else {
        view->scrollToTop();
    }

    // The open list takes the focus; a screen reader announces it by the
    // picker's own name (its buddy label).
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(this))
        view->setAccessibleName(iface->text(QAccessible::Name));

    m_popup->resetInput();
    m_popup->show();
    view->setFocus(Qt::PopupFocusReason);
    update();
    QAccessible::State expanded;
    expanded.expanded = true;
    expanded.collapsed = true;
    QAccessibleStateChangeEvent event(this, expanded);
    QAccessible::updateAccessibility(&event);
}

void LookupCombo::closeList() {
    if (isListVisible()) m_popup->close();
}

void LookupCombo::popupClosed() {
    update();
}

void LookupCombo::pickRow(int row) {
    QPointer<LookupCombo> self(this);
    const QString key = keyAt(row);
    m_popup->close();
    if (!self) return;
    if (row < 0 || key == m_value) {
        emit closeUp();
        return;
    }

    m_value = key;
    update();
    QAccessibleValueChangeEvent event(this, displayText());
    QAccessible::updateAccessibility(&event);

    // The notices of one pick are one action: when a handler of one of them
    // fails, its error is shown and the handlers of the rest do not run.
    runAction([&] {
        // The list source's current row follows the pick, and its
        // row-changed notice comes even when the cursor was already on
        // that row.
        if (DataSource *source = m_source.data()) {
            Query *q = source->dataSet();
            bool noticed = false;
            const auto watch =
                connect(source, &DataSource::dataChange, this, [&noticed] { noticed = true; });
            q->moveTo(row);
            disconnect(watch);
            if (!noticed && source) source->announceCurrentRow();
        }
        if (!self) return;
        emit clicked();
        if (!self) return;
        emit changed();
        if (!self) return;
        emit closeUp();
    });
}

QSize LookupCombo::sizeHint() const {
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    const QFontMetrics fm(font());
    const QSize text(fm.horizontalAdvance(QStringLiteral("XXXXXXXXXX")), fm.height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, this);
}

QSize LookupCombo::minimumSizeHint() const {
    return sizeHint();
}

void LookupCombo::paintEvent(QPaintEvent *) {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = false;
    opt.frame = true;
    opt.subControls = QStyle::SC_All;
    opt.currentText = displayText();
    if (isListVisible()) opt.state |= QStyle::State_On;
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void LookupCombo::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (isListVisible())
        closeList();
    else
        openList();
    event->accept();
}

void LookupCombo::keyPressEvent(QKeyEvent *event) {
    if (isListVisible()) {
        m_popup->forwardKey(event);
        return;
    }
    const bool alt = event->modifiers() & Qt::AltModifier;
    if ((event->key() == Qt::Key_Down && alt) || (event->key() == Qt::Key_F4 && !alt)) {
        openList();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LookupCombo::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) closeList();
    QWidget::changeEvent(event);
}

void LookupCombo::focusInEvent(QFocusEvent *event) {
    update();
    QWidget::focusInEvent(event);
}

void LookupCombo::focusOutEvent(QFocusEvent *event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace zlv
