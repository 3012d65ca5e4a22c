// The application object.
#include "zlvApplication.h"

#include "zlvMessages.h"

namespace zlv {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(kApplicationTitle));
    setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
}

bool Application::notify(QObject *receiver, QEvent *event) {
    bool result = false;
    // Handlers are guarded one by one; this is the last line of defence.
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace zlv
