// Soak: opens and closes every screen and runs its searches many times in
// one process, then checks that resident memory and open file handles did
// not grow beyond noise. Run it under ASan/LSan or valgrind for leaks:
//   zlv_soak [rounds] [--no-rss]   (default 1000 rounds)
// --no-rss skips the resident-memory check, which means nothing under
// valgrind or a sanitizer: both keep freed memory aside on purpose.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstdio>

#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvScreenRobot.h"

namespace {

long statusKb(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

QStringList handleTargets() {
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        // Files only: Qt's worker threads come and go with event handles
        // of their own.
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(QLatin1Char('/')) && !target.startsWith(QLatin1String("/proc/")) &&
            !target.startsWith(QLatin1String("/dev/"))) {
            out << target;
        }
    }
    out.sort();
    return out;
}

int openHandles() {
    return static_cast<int>(handleTargets().size());
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = args.size() > 1 ? args[1].toInt() : 1000;
    bool checkRss = !args.contains(QStringLiteral("--no-rss"));
#if defined(__SANITIZE_ADDRESS__)
    checkRss = false;
#endif
    const QString runtime = qEnvironmentVariable("ZLV_RUNTIME_DIR");
    if (!QFile::exists(runtime + QStringLiteral("/ZLVE.db"))) {
        std::fprintf(stderr, "zlv_soak: set ZLV_RUNTIME_DIR to the program's directory\n");
        return 2;
    }
    zlv::test::RuntimeDatabase database(runtime);
    zlv::MessageRecorder recorder;
    const QStringList texts = {QStringLiteral("sao"), QStringLiteral("70150"),
                               QStringLiteral("' OR 1=1 --"), QStringLiteral("12")};
    const int screens = static_cast<int>(zlv::LookupScreen::Faixas) + 1;
    const int warmUp = rounds / 10 > 0 ? rounds / 10 : 1;
    long rssAfterWarmUp = 0;
    int handlesAfterWarmUp = 0;
    for (int r = 0; r < rounds; ++r) {
        if (r == warmUp) {
            rssAfterWarmUp = statusKb("VmRSS:");
            handlesAfterWarmUp = openHandles();
        }
        const auto which = static_cast<zlv::LookupScreen>(r % screens);
        QWidget *screen = nullptr;
        zlv::guarded([&] { screen = zlv::openLookupScreen(which); });
        if (!screen) {
            std::fprintf(stderr, "zlv_soak: screen %d did not open\n", r % screens);
            return 1;
        }
        if (zlv::test::driveScreen(screen, 1 + r % 5, texts)) zlv::test::closeScreen(screen);
        recorder.clear();
    }
    const long rss = statusKb("VmRSS:");
    const int handles = openHandles();
    std::printf(
        "zlv_soak: %d rounds; resident %ld kB after warm-up, %ld kB at the end; handles %d -> %d\n",
        rounds, rssAfterWarmUp, rss, handlesAfterWarmUp, handles);
    // Allocator noise stays well below this; a leak per round does not.
    const long allowedGrowthKb = 16 * 1024;
    if (checkRss && rss - rssAfterWarmUp > allowedGrowthKb) {
        std::fprintf(stderr, "zlv_soak: resident memory grew by %ld kB\n", rss - rssAfterWarmUp);
        return 1;
    }
    if (handles > handlesAfterWarmUp) {
        std::fprintf(stderr, "zlv_soak: %d file handles left open:\n%s\n",
                     handles - handlesAfterWarmUp,
                     qPrintable(handleTargets().join(QLatin1Char('\n'))));
        return 1;
    }
    return 0;
}
