// main() of every test program: a QApplication on the offscreen platform at
// 96 dpi, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "zlvTestRun.h"

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZLVe\u00AE - Zelvaro"));
    ::testing::InitGoogleTest(&argc, argv);
    return zlvtest::runAllTests();
}
