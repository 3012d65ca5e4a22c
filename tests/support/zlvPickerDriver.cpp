// Driving a picker with the mouse.
#include "zlvPickerDriver.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTableView>
#include <QTest>

#include "zlvLookupCombo.h"

namespace zlv::test {

void open(zlv::LookupCombo *combo) {
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(10, 10));
}

QStringList listRows(zlv::LookupCombo *combo) {
    QStringList rows;
    if (!combo->isListVisible()) return rows;
    // Reads the model rather than the painted view, so rows scrolled out of sight are listed too.
    QAbstractItemModel *model = combo->listView()->model();
    for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, 0).data().toString();
    return rows;
}

void pick(zlv::LookupCombo *combo, const QString &text) {
    open(combo);
    ASSERT_TRUE(combo->isListVisible()) << combo->objectName().toStdString();
    // The match is exact and case-sensitive. Of duplicate texts the first row is taken, and an
    // absent text gives -1, which the next check rejects.
    const int row = int(listRows(combo).indexOf(text));
    ASSERT_GE(row, 0) << text.toStdString() << " not in "
                      << listRows(combo).join(", ").toStdString();
    QTableView *view = combo->listView();
    const QModelIndex index = view->model()->index(row, 0);
    // visualRect is in viewport coordinates: the centre of a row still scrolled out of view would
    // lie outside the viewport and the click would miss.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    ASSERT_FALSE(combo->isListVisible());
}

}  // namespace zlv::test
