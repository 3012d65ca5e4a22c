// The application object: catches any error that escapes a handler, so
// nothing unwinds through Qt's event loop.
#pragma once

#include <QApplication>

namespace zlv {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace zlv
