// Small builders shared by the screens' constructors.
#include "zlvScreenParts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <algorithm>

#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvQuery.h"
#include "zlv_Global.h"

namespace zlv::parts {

// Builds the labels, boxes, pickers, grids, queries and data sources that screens are assembled
// from, and adds helpers for colours, label sizes, window position and page keys. The factories
// create each object under the given parent, which owns it, and return a plain pointer. Larger
// factories build on smaller ones, as makeCepBox does on makeDisplayBox. Queries come back
// unopened, and a query has to exist before the data source made from it. listRows and fieldText
// let callers read a query without first checking that it is open.
QFont pixelFont(const QString &family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The font is set before adjustSize so that the label is measured with it. Without a font, or with
// an invalid colour, the label keeps what it inherits.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                  const std::optional<QFont> &font, const QColor &color) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (font) label->setFont(*font);
    if (color.isValid()) setTextColor(label, color);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// QLabel draws its text with the WindowText role; edit boxes use Text, which setValueColor
// changes.
void setTextColor(QWidget *widget, const QColor &color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

// A label outside a layout does not grow with its text, so it is resized here or longer text would
// be cut off.
void setLabelText(QLabel *label, const QString &text) {
    label->setText(text);
    label->adjustSize();
}

// Works on its own copy, so the caller's font is unchanged. A pixel size of zero or less keeps the
// present size.
QFont boldFont(QFont font, int pixels) {
    font.setBold(true);
    if (pixels > 0) font.setPixelSize(pixels);
    return font;
}

void setBold(QWidget *widget, bool bold) {
    QFont f = widget->font();
    f.setBold(bold);
    widget->setFont(f);
}

QColor displayBoxColor() {
    return {0xC0, 0xC0, 0xC0};
}

// Sets both roles because an edit box fills its background from Base, while button-like widgets
// use Button.
void setBoxColor(QWidget *box, const QColor &color) {
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Button, color);
    box->setPalette(pal);
}

void setValueColor(QWidget *widget, const QColor &color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void setCepColors(QWidget *widget) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Base, displayBoxColor());
    pal.setColor(QPalette::Text, QColor(0, 0, 255));
    widget->setPalette(pal);
}

// Sizes the label to exactly one line of text. An empty label gets width 0, or the width of one
// space when emptyAsBlank is set; the label's own text does not change.
void fitLabel(QLabel *label, bool emptyAsBlank) {
    const QFontMetrics fm(label->font());
    const QString text =
        emptyAsBlank && label->text().isEmpty() ? QStringLiteral(" ") : label->text();
    label->resize(fm.horizontalAdvance(text), fm.height());
}

// The labels must already have their final widths, since each position is computed from the label
// before it. With result at x 10 and 100 wide, gaps of 5 and 4, and count 20 wide, count goes to
// 115 and noun to 139.
void placeResultLine(QLabel *result, QLabel *count, QLabel *noun, int gapToCount, int gapToNoun) {
    const int top = result->y();
    count->move(result->x() + result->width() + gapToCount, top);
    noun->move(count->x() + count->width() + gapToNoun, top);
}

// fitLabel replaces the size that makeLabel gave, so an empty label still takes up the width of a
// space.
QLabel *makeFittedLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                        const QFont &font) {
    QLabel *label = makeLabel(parent, name, text, left, top, font);
    fitLabel(label, true);
    return label;
}

QFrame *makePanel(QWidget *parent, const char *name, const QRect &place) {
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(place);
    return panel;
}

QLabel *makeBoldLabel(QWidget *parent, const char *name, const QString &text, int left, int top) {
    QFont f = parent->font();
    f.setBold(true);
    return makeLabel(parent, name, text, left, top, f);
}

// Read-only stops typing but still allows selecting and copying; whether the box can take focus is
// decided separately by the focus policy.
QLineEdit *makeDisplayBox(QWidget *parent, const char *name, const QRect &place, bool readOnly,
                          Qt::FocusPolicy focus) {
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setReadOnly(readOnly);
    box->setFocusPolicy(focus);
    setBoxColor(box, displayBoxColor());
    return box;
}

QLineEdit *makeCepBox(QWidget *parent, const char *name, const QRect &place, bool readOnly,
                      const QString &family, Qt::FocusPolicy focus) {
    QLineEdit *box = makeDisplayBox(parent, name, place, readOnly, focus);
    // An empty family keeps the box's own typeface and changes only size and weight; both branches
    // end at 16 pixels, bold.
    if (family.isEmpty()) {
        QFont f = box->font();
        f.setPixelSize(16);
        f.setBold(true);
        box->setFont(f);
    } else {
        box->setFont(pixelFont(family, 16, true));
    }
    setCepColors(box);
    return box;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                        const QString &hint, const QString &picture, const QRect &place) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setIcon(QIcon(picture));
    button->setStatusTip(hint);
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then press
    // whichever one has focus.
    button->setAutoDefault(false);
    return button;
}

// The object name is fixed, so a second UF picker under the same parent could not be told apart by
// name. No list source is attached here.
zlv::LookupCombo *makeUfPicker(QWidget *parent, const QRect &place, const QString &hint,
                               int listWidth) {
    auto *picker = new zlv::LookupCombo(parent);
    picker->setObjectName(QStringLiteral("RxDBLookupCombo1"));
    picker->setGeometry(place);
    picker->setHint(hint);
    picker->setShowHint(true);
    picker->setKeyField(QStringLiteral("UFE_SG"));
    picker->setListFields({QStringLiteral("UFE_SG"), QStringLiteral("UFE_NO")});
    picker->setListWidth(listWidth);
    picker->setDropDownCount(8);
    return picker;
}

zlv::LookupCombo *makeLocalityPicker(QWidget *parent, const QRect &place, const QString &hint,
                                     const QString &emptyText) {
    auto *picker = new zlv::LookupCombo(parent);
    picker->setObjectName(QStringLiteral("RxDBLookupCombo2"));
    picker->setGeometry(place);
    picker->setHint(hint);
    picker->setShowHint(true);
    picker->setEmptyValue(emptyText);
    // Stays locked until a screen enables it, normally once a UF has been chosen.
    picker->setEnabled(false);
    picker->setKeyField(QStringLiteral("LOC_NU_SEQUENCIAL"));
    picker->setListFields({QStringLiteral("LOC_NO")});
    picker->setListWidth(420);
    picker->setDropDownCount(8);
    return picker;
}

// A null source is allowed and leaves the picker without a list until the caller attaches one. An
// empty hint also switches the tool-tip off.
zlv::LookupCombo *makePlacePicker(QWidget *parent, const QRect &place, zlv::DataSource *source,
                                  const QString &keyField, const QString &nameField,
                                  const QString &emptyText, const QString &hint) {
    auto *picker = new zlv::LookupCombo(parent);
    picker->setObjectName(QStringLiteral("RxDBLookupCombo3"));
    picker->setGeometry(place);
    if (!hint.isEmpty()) picker->setHint(hint);
    picker->setShowHint(!hint.isEmpty());
    picker->setEmptyValue(emptyText);
    picker->setEnabled(false);
    picker->setKeyField(keyField);
    picker->setListFields({nameField});
    picker->setDisplayField(nameField);
    picker->setDropDownCount(8);
    if (source) picker->setListSource(source);
    return picker;
}

zlv::DBGrid *makeGrid(QWidget *parent, const char *name, const QString &accessibleName,
                      const QRect &place, const std::optional<QFont> &font,
                      const std::optional<QFont> &titleFont) {
    auto *grid = new zlv::DBGrid(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setAccessibleName(accessibleName);
    grid->setGeometry(place);
    grid->setFrameShape(QFrame::NoFrame);
    if (font) grid->setFont(*font);
    if (titleFont) grid->setTitleFont(*titleFont);
    grid->setShowTitles(true);
    grid->setGridLines(true);
    return grid;
}

zlv::DBGridColumn gridColumn(const char *field, const QString &title, int width) {
    zlv::DBGridColumn c;
    c.fieldName = QLatin1String(field);
    c.title = title;
    c.width = width;
    return c;
}

// The grid's fonts must be set before this call, because the widths are measured with them.
QVector<zlv::DBGridColumn> sizedColumns(const zlv::DBGrid *grid,
                                        std::initializer_list<ColumnSpec> visible,
                                        std::initializer_list<const char *> hidden) {
    const QFontMetrics values(grid->font());
    const QFontMetrics titles(grid->titleFont());
    // The table view keeps a margin on each side of a cell's text; without
    // it a two-letter UF would not fit its two characters.
    const int margins =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    QVector<zlv::DBGridColumn> columns;
    for (const ColumnSpec &want : visible) {
        zlv::DBGridColumn c;
        c.fieldName = QLatin1String(want.field);
        // A null title falls back to the field name.
        c.title = want.title ? QString::fromUtf8(want.title) : c.fieldName;
        // The wider of values and title wins. For 2 characters with digits 7 pixels wide, a title
        // 16 wide and margins of 8, the values need 2*7+4+8 = 26 and the title 16+4+8 = 28, so the
        // column is 28 wide.
        c.width = std::max(want.chars * values.horizontalAdvance(QLatin1Char('0')) + 4 + margins,
                           titles.horizontalAdvance(c.title) + 4 + margins);
        if (want.centred) c.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        columns.append(c);
    }
    // Hidden columns come after the visible ones and get no width, title or alignment.
    for (const char *field : hidden) {
        zlv::DBGridColumn c;
        c.fieldName = QLatin1String(field);
        c.visible = false;
        columns.append(c);
    }
    return columns;
}

zlv::Query *makeQuery(QObject *parent, const char *name, const QStringList &sql, int maxRecords) {
    auto *query = new zlv::Query(parent);
    query->setObjectName(QLatin1String(name));
    query->setSql(sql);
    query->setMaxRecords(maxRecords);
    return query;
}

zlv::DataSource *makeDataSource(QObject *parent, const char *name, zlv::Query *query) {
    auto *source = new zlv::DataSource(query, parent);
    source->setObjectName(QLatin1String(name));
    return source;
}

// The height is passed in while the width is read from the current frame, so a caller can centre
// for a height the window does not have yet.
void centreWindow(QWidget *window, int outerHeight, bool onMainWindow) {
    const QSize outer(window->frameGeometry().width(), outerHeight);
    QRect area;
    if (onMainWindow) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The main window is recognised by its object name and counts only while visible;
            // otherwise the area stays empty and the screen is used below.
            if (w != window && w->objectName() == QLatin1String("frmTelaPrincipal") &&
                w->isVisible()) {
                area = w->frameGeometry();
                break;
            }
        }
    }
    if (area.isEmpty()) {
        QScreen *s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!s) return;
        // This is the whole screen, including any space taken by a taskbar.
        area = s->geometry();
    }
    // On a 1920-wide area starting at 0, a window 533 wide goes to (1920-533)/2 = 693. A window
    // larger than the area gets a negative offset and overhangs on both sides.
    window->move(area.x() + (area.width() - outer.width()) / 2,
                 area.y() + (area.height() - outer.height()) / 2);
}

void closeQueriesQuietly(QWidget *screen) {
    // Sources are silenced before any query closes; otherwise a data-change handler could react to
    // the closing and open a dependent query again. Nothing here unblocks the signals afterwards.
    for (zlv::DataSource *source : screen->findChildren<zlv::DataSource *>())
        source->blockSignals(true);
    for (zlv::Query *query : screen->findChildren<zlv::Query *>()) {
        query->blockSignals(true);
        // An exception from one query is swallowed so that the remaining ones are still closed.
        try {
            query->close();
        } catch (...) {
        }
    }
}

// A closed query counts as one row, so its list opens with a single empty line.
int listRows(const zlv::Query *query) {
    return query->active() ? QtdeLinhasLista(*query) : 1;
}

// Returns an empty string when the query is closed, without looking up the field.
QString fieldText(zlv::Query *query, const char *name) {
    return query->active() ? query->fieldByName(QLatin1String(name))->asString() : QString();
}

// Call this once the pages are in their final window, because window() is looked up only here and
// the shortcuts are attached to it.
void addPageSwitchKeys(QTabWidget *pages) {
    const auto step = [pages](int direction) {
        if (!pages->isVisible()) return;
        const int count = pages->count();
        // Starts at 1 and stops before count, so the current page is not tried again; if no other
        // page is visible and enabled, nothing changes.
        for (int i = 1; i < count; ++i) {
            // Adding count keeps the sum from going negative when stepping back. With 4 pages on
            // page 0 and direction -1, (0-1+4)%4 = 3 wraps to the last page.
            const int index = (pages->currentIndex() + direction * i + count) % count;
            if (pages->isTabVisible(index) && pages->isTabEnabled(index)) {
                pages->setCurrentIndex(index);
                return;
            }
        }
    };
    QWidget *window = pages->window();
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}) {
        // The tab widget is the connection's context, so the lambda is not called once that widget
        // has been destroyed.
        QObject::connect(new QShortcut(keys, window), &QShortcut::activated, pages,
                         [step] { step(1); });
    }
    // Qt usually reports Shift+Tab as Key_Backtab, so both spellings are registered for stepping
    // back.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)}) {
        QObject::connect(new QShortcut(keys, window), &QShortcut::activated, pages,
                         [step] { step(-1); });
    }
}

}  // namespace zlv::parts

int QtdeLinhasLista(const zlv::Query &query) {
    return QtdeLinhasLista(query.recordCount());
}
