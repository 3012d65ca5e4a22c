// The start-up probe that bench_startup spawns. It starts the way the
// program's main() does, on a given program directory, and ends as soon as
// the main window has been painted once and the database is open, printing
// the CLOCK_MONOTONIC times of the first paint ("shown <ns>") and of the
// moment both are done ("ready <ns>"; the program opens the database while
// it paints).
//
//   zlv_startup_probe main DIR    the program's start-up on DIR
//   zlv_startup_probe bare        the floor: the application object and an
//                                 empty main window, no database
//   zlv_startup_probe text        the second floor: the same window with one
//                                 menu and a line in its status bar, which
//                                 is what reading the system's fonts and
//                                 drawing the first text cost any window
//   zlv_startup_probe memory DIR  start-up, then all eight lookup screens
//                                 open; prints "rss <kB> hwm <kB>"
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "bench_support.h"
#include "zlvApplication.h"
#include "zlvConnection.h"
#include "zlvNavigation.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Calls done() once, after the window's first paint has finished.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *window, std::function<void()> done) : m_done(std::move(done)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && m_done) {
            auto done = std::move(m_done);
            m_done = nullptr;
            QTimer::singleShot(0, done);
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

int usage() {
    std::fprintf(stderr, "usage: zlv_startup_probe main DIR | bare | text | memory DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const bool text = std::strcmp(argv[1], "text") == 0;
    const bool bare = text || std::strcmp(argv[1], "bare") == 0;
    const bool memory = std::strcmp(argv[1], "memory") == 0;
    if (!bare && (argc < 3 || (!memory && std::strcmp(argv[1], "main") != 0))) return usage();

    if (bare) {
        QApplication app(argc, argv);
        QMainWindow window;
        if (text) {
            window.menuBar()->addMenu(QStringLiteral("&Arquivo"));
            window.statusBar()->showMessage(QStringLiteral("Data/Hora : 21/12/26 21:00:00"));
        }
        FirstPaint probe(&window, [] {
            const long long shown = monotonicNs();
            std::printf("shown %lld\nready %lld\n", shown, shown);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        window.showMaximized();
        return app.exec();
    }

    zlv::Application app(argc, argv);
    setDirAplicacao(QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/'));
    TfrmTelaPrincipal mainWindow;
    FirstPaint probe(&mainWindow, [memory, &mainWindow] {
        // The paint has finished; the database's opening, under way beside
        // it, is taken up next.
        const long long shown = monotonicNs();
        mainWindow.ensureConnected();
        const long long ready = monotonicNs();
        zlv::Connection *db = zlv::sharedConnection();
        if (!db || !db->isOpen()) {
            std::fprintf(stderr, "zlv_startup_probe: the database is not open\n");
            QCoreApplication::exit(1);
            return;
        }
        if (memory) {
            using S = zlv::LookupScreen;
            for (S s : {S::Logradouro, S::Bairro, S::CEP, S::GrandeUsuario, S::UnidOperacional,
                        S::CxaPostal, S::CPC, S::Faixas}) {
                if (!zlv::openLookupScreen(s))
                    std::fprintf(stderr, "zlv_startup_probe: screen %d missing\n", int(s));
            }
            QCoreApplication::processEvents();
            const auto [rss, hwm] = bench::residentKb();
            std::printf("rss %ld hwm %ld\n", rss, hwm);
        } else {
            std::printf("shown %lld\nready %lld\n", shown, ready);
        }
        std::fflush(stdout);
        mainWindow.close();
    });
    mainWindow.show();
    return app.exec();
}
