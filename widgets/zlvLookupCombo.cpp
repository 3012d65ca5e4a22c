// The lookup combo. The box is painted by the style as a read-only combo box;
// the list is a Qt::Popup frame holding a table view over the list query.
#include "zlvLookupCombo.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableView>
#include <QVBoxLayout>

#include "zlvQuery.h"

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
        m_view = new QTableView(this);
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
        layout->addWidget(m_view);
        setFocusProxy(m_view);

        QObject::connect(m_view, &QAbstractItemView::clicked, combo,
                         [this](const QModelIndex &index) {
                             if (index.isValid()) m_combo->pickRow(index.row());
                         });
        QObject::connect(m_view, &QAbstractItemView::entered, combo,
                         [this](const QModelIndex &index) {
                             if (index.isValid()) m_view->setCurrentIndex(index);
                         });
    }

    QTableView *view() const { return m_view; }

    int rowHeight() const { return m_view->verticalHeader()->defaultSectionSize(); }

    void setRowHeight(int height) {
        m_view->verticalHeader()->setMinimumSectionSize(1);
        m_view->verticalHeader()->setDefaultSectionSize(height);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_view && event->type() == QEvent::KeyPress)
            return handleKey(static_cast<QKeyEvent *>(event));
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
            default:
                return false;
        }
    }

    LookupCombo *m_combo;
    QTableView *m_view;
    bool m_forwarding = false;
};

// ---------------------------------------------------------------------------
// What the accessibility bus sees: a combo box named by its buddy label, its
// value the text in the box.

namespace {

class LookupComboAccessible : public QAccessibleWidget {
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
        return s;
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
};

QAccessibleInterface *lookupComboAccessibleFactory(const QString &key, QObject *object) {
    if (object && object->isWidgetType() && key == QLatin1String("zlv::LookupCombo"))
        return new LookupComboAccessible(static_cast<QWidget *>(object));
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

    // The list source's current row follows the pick, and its row-changed
    // notice comes even when the cursor was already on that row.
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
