// The application object.
#include "zlvApplication.h"

#include "zlvMessages.h"

namespace zlv {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
    // The application's name is its title: what the taskbar and the desktop
    // show for the program. No display name is set: Qt's platform plugins
    // would append it to every window title (" — ZLVe® - Zelvaro"), and each
    // window's title is already exactly the one the user should read.
    setApplicationName(QString::fromUtf8(kApplicationTitle));
    // The installed menu entry, so that desktops match windows to its icon.
    setDesktopFileName(QStringLiteral("org.zelvaro.Zelvaro"));
}

bool Application::notify(QObject *receiver, QEvent *event) {
    bool result = false;
    // Handlers are guarded one by one; this is the last line of defence.
    // Each event taken from the event loop is one action of the user's: an
    // error shown on the way abandons the handlers still to run for it.
    // Events sent while it is handled are delivered all the same.
    runAction([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace zlv
