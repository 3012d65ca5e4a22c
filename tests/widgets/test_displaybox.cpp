// The silver display boxes the screens build: their text can be selected
// with the mouse or the keyboard and copied, though the boxes stay outside
// the Tab order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "zlvScreenParts.h"

namespace {

TEST(DisplayBox, TextCanBeSelectedAndCopiedButTabPassesIt) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        auto host = std::make_unique<QWidget>();
        host->resize(300, 100);
        auto *before = new QLineEdit(host.get());
        before->setGeometry(10, 10, 100, 24);
        QLineEdit *box =
            zlv::parts::makeDisplayBox(host.get(), "edtCep", QRect(10, 40, 120, 27), readOnly);
        auto *after = new QLineEdit(host.get());
        after->setGeometry(10, 70, 100, 24);
        box->setText("70300-500");
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));

        EXPECT_EQ(box->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);

        // A drag across the text selects it; Ctrl+C copies it.
        QGuiApplication::clipboard()->clear();
        const int y = box->height() / 2;
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(3, y));
        QTest::mouseMove(box, QPoint(box->width() - 3, y));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(box->width() - 3, y));
        EXPECT_EQ(box->selectedText(), "70300-500");
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "70300-500");

        // From the keyboard once clicked: Home, then Shift+End.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Right);
        QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "0300-500");
        EXPECT_EQ(box->text(), "70300-500");
    }
}

}  // namespace
