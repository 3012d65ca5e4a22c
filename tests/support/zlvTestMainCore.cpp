// main() of the test programs of the layers below the widgets (data/, the
// codecs, the producer): a QCoreApplication, then GoogleTest. They link no
// Qt Widgets or Gui, which shows that those layers work without them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "zlvTestRun.h"

int main(int argc, char **argv) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZLVe\u00AE - Zelvaro"));
    ::testing::InitGoogleTest(&argc, argv);
    return zlvtest::runAllTests();
}
