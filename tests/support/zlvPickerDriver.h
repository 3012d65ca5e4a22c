// Driving a picker with the mouse, as the screen tests do: open its list,
// read the rows, click the row that reads a text.
#pragma once

#include <QString>
#include <QStringList>

namespace zlv {
class LookupCombo;
}

namespace zlv::test {

// A click on the picker's box opens its list.
void open(zlv::LookupCombo *combo);

// The texts of the open list's first column ("" rows included); empty when
// the list is closed.
QStringList listRows(zlv::LookupCombo *combo);

// Opens the list and clicks the row that reads `text`; the list must open,
// hold the row and close after the click (test assertions otherwise).
void pick(zlv::LookupCombo *combo, const QString &text);

}  // namespace zlv::test
