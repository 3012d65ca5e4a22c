// The application object.
#include "zlvApplication.h"

#include "zlvMessages.h"

namespace zlv {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(kApplicationTitle));
    setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    // The installed menu entry, so that desktops match windows to its icon.
    setDesktopFileName(QStringLiteral("org.zelvaro.Zelvaro"));
}

bool Application::notify(QObject *receiver, QEvent *event) {
    bool result = false;
    // Handlers are guarded one by one; this is the last line of defence.
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace zlv
