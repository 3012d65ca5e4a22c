// The builders the screens' constructors share, so every screen makes its
// parts the same way: fonts, labels, panels, display boxes and their
// colours, buttons, the UF, locality and place pickers, grids and their
// columns, queries and their data sources; and the window helpers every
// screen uses (centring, closing its queries, list heights, a field's text,
// the page-switch keys).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <initializer_list>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace zlv {
struct DBGridColumn;
class DataSource;
class DBGrid;
class LookupCombo;
class Query;
}  // namespace zlv

namespace zlv::parts {

// A font of the family at a height in pixels, as the windows are designed.
QFont pixelFont(const QString &family, int pixels, bool bold = false);

// A label at (left, top), sized to its text; the font and text colour are
// the parent's unless given.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                  const std::optional<QFont> &font = std::nullopt, const QColor &color = QColor());
// The same in the parent's font, bold.
QLabel *makeBoldLabel(QWidget *parent, const char *name, const QString &text, int left, int top);

// The colour of a label's (or any control's) text.
void setTextColor(QWidget *widget, const QColor &color);

// A label's new text, the label sized to it.
void setLabelText(QLabel *label, const QString &text);

// The font, bold, at a height in pixels when one is given.
QFont boldFont(QFont font, int pixels = 0);
// The widget's own font, bold or not.
void setBold(QWidget *widget, bool bold);

// The silver of the display boxes.
QColor displayBoxColor();
// The ground of a box (its Base and Button colours), in every state
// (enabled, disabled, inactive).
void setBoxColor(QWidget *box, const QColor &color);
// The colour of the values a box or a grid shows (its Text colour).
void setValueColor(QWidget *widget, const QColor &color);
// A CEP box's colours, blue values on the silver ground (Base and Text
// only), for a grid of CEPs as well.
void setCepColors(QWidget *widget);

// A label sized to its text as an auto-sized label is: the advance of the
// text, trailing blanks included, by the font's height, so the next piece
// of a line can start right at its right edge. With emptyAsBlank an empty
// caption measures as one blank; otherwise it is no wider than nothing.
void fitLabel(QLabel *label, bool emptyAsBlank);

// A label at (left, top) in the font, sized by fitLabel, an empty caption
// as one blank.
QLabel *makeFittedLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                        const QFont &font);

// A panel with a lowered inner bevel, one pixel wide.
QFrame *makePanel(QWidget *parent, const char *name, const QRect &place);

// A silver single-line display box, filled by the screen, outside the Tab
// order; with the default focus it still takes a click, so its text can be
// selected and copied.
QLineEdit *makeDisplayBox(QWidget *parent, const char *name, const QRect &place, bool readOnly,
                          Qt::FocusPolicy focus = Qt::ClickFocus);

// Lays out a search's result line, "Foram encontrados" / the count / the
// noun, sized by the screen: the count gapToCount pixels right of the
// result's words, the noun gapToNoun right of the count, all on the
// result's top.
void placeResultLine(QLabel *result, QLabel *count, QLabel *noun, int gapToCount, int gapToNoun);

// A display box for a CEP (or the UF, locality, range shown with one), as
// makeDisplayBox, its text blue, bold, 16 pixels high: in the family when
// one is given, otherwise in the box's font.
QLineEdit *makeCepBox(QWidget *parent, const char *name, const QRect &place, bool readOnly,
                      const QString &family = QString(), Qt::FocusPolicy focus = Qt::ClickFocus);

// A push button with a small picture. Its hint is kept as the status tip,
// not shown as a tool-tip; it is no auto-default button.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                        const QString &hint, const QString &picture, const QRect &place);

// The UF picker, RxDBLookupCombo1: the UF code as its value, the code and
// the name in its list (listWidth wide), eight rows, the hint shown.
zlv::LookupCombo *makeUfPicker(QWidget *parent, const QRect &place, const QString &hint,
                               int listWidth = 180);
// The locality picker, RxDBLookupCombo2: the locality number as its value,
// the name in its 420-pixel list, eight rows, the hint shown, emptyText
// while nothing is chosen; disabled until a UF is chosen.
zlv::LookupCombo *makeLocalityPicker(QWidget *parent, const QRect &place, const QString &hint,
                                     const QString &emptyText);

// The third picker, RxDBLookupCombo3, of the places of a locality (its
// neighbourhoods, large users, community boxes): keyField as its value,
// nameField in its list and its box, eight rows, emptyText while nothing is
// chosen, the hint shown when one is given; disabled until a locality is
// chosen. The list source may be given later.
zlv::LookupCombo *makePlacePicker(QWidget *parent, const QRect &place, zlv::DataSource *source,
                                  const QString &keyField, const QString &nameField,
                                  const QString &emptyText, const QString &hint = QString());

// A data grid at its place, without a frame, its titles and grid lines
// shown; its values in font and its titles in titleFont when given (the
// parent's font otherwise). Its focus policy is the table view's.
zlv::DBGrid *makeGrid(QWidget *parent, const char *name, const QString &accessibleName,
                      const QRect &place, const std::optional<QFont> &font = std::nullopt,
                      const std::optional<QFont> &titleFont = std::nullopt);

// A grid column of a field under a title, width pixels wide, its other
// attributes the grid's defaults.
zlv::DBGridColumn gridColumn(const char *field, const QString &title, int width);

// A grid column sized as a data grid sizes one from its field: the display
// width in characters times the width of "0" in the grid's font, plus 4,
// but never narrower than its title in the title font, plus 4.
struct ColumnSpec {
    const char *field = nullptr;
    const char *title = nullptr;  // nullptr: the field name
    int chars = 0;
    bool centred = false;
};
QVector<zlv::DBGridColumn> sizedColumns(const zlv::DBGrid *grid,
                                        std::initializer_list<ColumnSpec> visible,
                                        std::initializer_list<const char *> hidden);

// A query of the screen over the shared connection; maxRecords 0: no cap.
zlv::Query *makeQuery(QObject *parent, const char *name, const QStringList &sql,
                      int maxRecords = 0);
// A data source over one of the screen's queries.
zlv::DataSource *makeDataSource(QObject *parent, const char *name, zlv::Query *query);

// Centres a window of the given outer size on the main window when asked
// and the main window is shown, otherwise on its screen.
void centreWindow(QWidget *window, int outerHeight, bool onMainWindow);

// Closes every query of a screen that is going away, with the notices of
// its queries and data sources blocked: the screen's handlers may already
// be gone.
void closeQueriesQuietly(QWidget *screen);

// Rows of a picker's list over the query; a closed query shows one row.
int listRows(const zlv::Query *query);

// A field of the query's current row as text; "" while the query is closed.
QString fieldText(zlv::Query *query, const char *name);

// Ctrl+Tab / Ctrl+PgDown and Ctrl+Shift+Tab / Ctrl+PgUp move to the next or
// previous visible page of a result page control from anywhere in its
// window, for users of the keyboard alone (the page control itself stays
// outside the Tab order). The page's change notice runs as for a click.
void addPageSwitchKeys(QTabWidget *pages);

}  // namespace zlv::parts

// Rows a drop-down list of the query shows: its record count + 1, at most 8
// (the rule of QtdeLinhasLista in data/zlv_Global.h).
int QtdeLinhasLista(const zlv::Query &query);
