// The lookup combo: a box that shows one field of the chosen row of a list
// data source, with a drop-down list of that source's rows. Used for every
// RxDBLookupCombo... picker and for cmbTipoLogradouro.
//
// The contract the screens rely on, in the order the notices come:
//
//   value()          the key field of the chosen row, as text; "" means
//                    nothing is chosen and the box shows emptyValue().
//   setValue(v)      in code: raises changed() only, and only when v differs
//                    from value(). Never moves the list source's row.
//   user picks a row (click on it, or Enter on it) whose key differs from
//   value():         1. value() becomes that key
//                    2. the list query's current row moves to the row, so the
//                       list DataSource raises dataChange (always, also when
//                       the query was already on that row)
//                    3. clicked()
//                    4. changed()
//   user picks the row that is already chosen: nothing is raised.
//   list about to open (mouse press on the box, Alt+Down or F4):
//                    dropDown() is raised first; a handler may clear the
//                    value, change setDropDownCount(), or open/close/re-run
//                    the list query. The list is then built from the query as
//                    it stands: a closed query gives an empty list of one row.
//                    The list shows exactly dropDownCount() rows (scrolls when
//                    the query has more).
//   Esc, a click outside the list, F4 or Alt+Up close it without a pick.
//
// In the open list the arrow keys, PgUp/PgDn and Home/End (with or without
// Ctrl) move the current row and select it; typing jumps to the first row
// whose text begins with what was typed (or, failing that, holds it), case
// and accents aside (RetirarAcentos). Every key typed counts, also one that
// reaches the box while the list is being shown. The pointer makes the row
// under it current only when it really moves, never when the list scrolls
// under a pointer at rest.
//
// Nothing else raises a notice: re-running or closing the list query does
// not change value() (the box simply shows "" when the key is not among the
// rows). Handlers connected to the notices should be wrapped with
// zlv::guard() so no exception unwinds through Qt.
//
// Accessibility: the widget takes the keyboard focus, reports itself as a
// combo box whose value (and read-only text) is the text in the box, takes
// its accessible name from a buddy label (QLabel::setBuddy(combo)) and
// announces every change of its value. The open list is a list named like
// the picker, its rows list items (their texts joined), the current one
// focused and selected.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTableView;

namespace zlv {

class DataSource;
class LookupComboPopup;
class LookupListModel;

class LookupCombo : public QWidget {
    Q_OBJECT
public:
    explicit LookupCombo(QWidget *parent = nullptr);
    ~LookupCombo() override;

    // Where the list rows come from (LookupSource / ListSource).
    void setListSource(DataSource *source);
    DataSource *listSource() const;

    // The field whose value is the picker's value (LookupField).
    void setKeyField(const QString &fieldName);
    QString keyField() const { return m_keyField; }

    // The fields the list shows, one column each (LookupDisplay); one or two.
    void setListFields(const QStringList &fieldNames);
    QStringList listFields() const { return m_listFields; }

    // The field shown in the box; the first list field when not set.
    void setDisplayField(const QString &fieldName);
    QString displayField() const;

    // Width of the drop-down list in pixels; 0 = the width of the box.
    void setListWidth(int pixels);
    int listWidth() const { return m_listWidth; }

    // Rows the drop-down list shows (DropDownCount); at least 1.
    void setDropDownCount(int rows);
    int dropDownCount() const { return m_dropDownCount; }

    // Text shown while nothing is chosen (EmptyValue / DisplayEmpty).
    void setEmptyValue(const QString &text);
    QString emptyValue() const { return m_emptyValue; }

    // Hint text and whether it is shown as the tool-tip (Hint / ShowHint).
    void setHint(const QString &text);
    QString hint() const { return m_hint; }
    void setShowHint(bool on);
    bool showHint() const { return m_showHint; }

    // The key of the chosen row as text; "" = nothing chosen.
    QString value() const { return m_value; }
    void setValue(const QString &value);
    void clearValue() { setValue(QString()); }

    // The text in the box: the display field of the row whose key is value(),
    // emptyValue() when nothing is chosen, "" when the key is not in the list.
    QString displayText() const;

    // The drop-down list. openList() behaves as the user's Alt+Down (raises
    // dropDown() first); closeList() as Esc. Tests should prefer real key and
    // mouse events; listView() is the list widget to send them to.
    void openList();
    void closeList();
    bool isListVisible() const;
    QTableView *listView() const;
    // Rows the open list has room for (its visible height in rows).
    int listVisibleRows() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dropDown();  // the list is about to open
    void clicked();   // the user picked a row with a different key
    void changed();   // value() changed (by a pick or by setValue)
    void closeUp();   // the list closed (pick or not), after the notices

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class LookupComboPopup;
    void pickRow(int row);  // from the list: click or Enter
    void popupClosed();
    void updateToolTip();
    int rowOfValue() const;  // -1 when not found or list closed
    QString keyAt(int row) const;

    QPointer<DataSource> m_source;
    QString m_keyField;
    QStringList m_listFields;
    QString m_displayField;
    int m_listWidth = 0;
    int m_dropDownCount = 8;
    QString m_emptyValue;
    QString m_hint;
    bool m_showHint = true;
    QString m_value;
    bool m_opening = false;

    LookupListModel *m_model = nullptr;
    LookupComboPopup *m_popup = nullptr;
};

}  // namespace zlv
