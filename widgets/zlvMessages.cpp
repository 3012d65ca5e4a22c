// Message boxes, the default error handler and the URL seam.
#include "zlvMessages.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <vector>

#include "zlvError.h"

namespace zlv {

namespace {
MessageRecorder *g_recorder = nullptr;
}

MessageRecorder::MessageRecorder() {
    g_recorder = this;
}
MessageRecorder::~MessageRecorder() {
    if (g_recorder == this) g_recorder = nullptr;
}

void showMessage(const QString &caption, const QString &text, MessageIcon icon, QWidget *parent) {
    if (g_recorder) {
        g_recorder->messages.append({caption, text, icon});
        if (g_recorder->onMessage) g_recorder->onMessage(g_recorder->messages.back());
        return;
    }
    // For tests that run the whole program: messages go to a file instead
    // of a modal box that nobody could close.
    const QString log = qEnvironmentVariable("ZLV_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            f.write((caption + QLatin1Char('|') + text + QLatin1Char('\n')).toUtf8());
        }
        return;
    }
    QMessageBox::Icon boxIcon = QMessageBox::Critical;
    if (icon == MessageIcon::Warning) boxIcon = QMessageBox::Warning;
    if (icon == MessageIcon::Information) boxIcon = QMessageBox::Information;
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void showError(const QString &text, QWidget *parent) {
    showMessage(QString::fromUtf8(kErrorCaption), text, MessageIcon::Error, parent);
}

void showWarning(const QString &text, QWidget *parent) {
    showMessage(QString::fromUtf8(kErrorCaption), text, MessageIcon::Warning, parent);
}

void showAnswer(const QString &text, QWidget *parent) {
    showMessage(QString::fromUtf8(kAnswerCaption), text, MessageIcon::Information, parent);
}

QString defaultHandlerText(const QString &message) {
    QString text = message;
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

void showUncaughtError(const QString &message) {
    showMessage(QString::fromUtf8(kApplicationTitle), defaultHandlerText(message),
                MessageIcon::Error, QApplication::activeWindow());
}

void showUncaughtError(const std::exception &e) {
    if (auto *err = dynamic_cast<const Error *>(&e)) {
        showUncaughtError(err->message());
    } else {
        showUncaughtError(QString::fromLocal8Bit(e.what()));
    }
}

namespace {

// The actions under way, one per event-loop level that is running one: a
// modal box shown inside an action runs its own loop, whose input starts
// actions of its own.
struct Action {
    int loopLevel = 0;
    bool abandoned = false;
};
std::vector<Action> g_actions;

int currentLoopLevel() {
    return QThread::currentThread()->loopLevel();
}

// Enters the action under way at this loop level, or starts one; leaves it
// (ends it, when it started it) on the way out.
class ActionScope {
public:
    ActionScope()
        : m_starts(g_actions.empty() || g_actions.back().loopLevel != currentLoopLevel()) {
        if (m_starts) g_actions.push_back({currentLoopLevel(), false});
    }
    ~ActionScope() {
        if (m_starts) g_actions.pop_back();
    }
    ActionScope(const ActionScope &) = delete;
    ActionScope &operator=(const ActionScope &) = delete;

    bool abandoned() const { return g_actions.back().abandoned; }
    void abandon() { g_actions.back().abandoned = true; }

private:
    bool m_starts;
};

bool runShowingErrors(ActionScope &action, const std::function<void()> &fn) {
    bool ok = false;
    try {
        fn();
        ok = true;
    } catch (const std::exception &e) {
        showUncaughtError(e);
    } catch (...) {
        showUncaughtError(QStringLiteral("Erro desconhecido"));
    }
    // Marked once the message is gone: the box's own loop is no part of
    // the abandoned action.
    if (!ok) action.abandon();
    return ok;
}

}  // namespace

bool guarded(const std::function<void()> &fn) {
    ActionScope action;
    if (action.abandoned()) return false;
    return runShowingErrors(action, fn);
}

bool runAction(const std::function<void()> &fn) {
    ActionScope action;
    return runShowingErrors(action, fn);
}

void openUrl(const QUrl &url) {
    if (g_recorder) {
        g_recorder->openedUrls.append(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace zlv
