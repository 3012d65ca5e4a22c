// The application object.
#include "zlvApplication.h"

#include "zlvMessages.h"

#ifdef ZLV_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <thread>
#endif

namespace zlv {

namespace {

#ifdef ZLV_HAVE_FONTCONFIG
std::thread &fontConfigReading() {
    static std::thread reading;
    return reading;
}
#endif

// The first text the main window measures needs fontconfig's configuration:
// some eighty XML files parsed and the font caches mapped, several
// milliseconds of the start-up. Qt's own start-up does not touch it, so it
// is read on a thread of its own while the application object is made, and
// waited for before any window is. Fontconfig publishes its configuration
// atomically: a reader that came first would only have done the same work.
int &startReadingFontConfig(int &argc) {
#ifdef ZLV_HAVE_FONTCONFIG
    if (!fontConfigReading().joinable()) fontConfigReading() = std::thread([] { FcInit(); });
#endif
    return argc;
}

void waitForFontConfig() {
#ifdef ZLV_HAVE_FONTCONFIG
    if (fontConfigReading().joinable()) fontConfigReading().join();
#endif
}

}  // namespace

Application::Application(int &argc, char **argv)
    : QApplication(startReadingFontConfig(argc), argv) {
    waitForFontConfig();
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
