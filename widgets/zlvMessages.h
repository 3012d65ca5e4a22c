// The message service: every message box and every "open this address"
// request of the program goes through here, so tests can record them
// instead of blocking on a modal box or starting a browser.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>

class QWidget;

namespace zlv {

enum class MessageIcon { Error, Warning, Information };

inline constexpr const char *kApplicationTitle = "ZLVe\u00AE - Zelvaro";
inline constexpr const char *kErrorCaption = "Zelvaro - Erro";
inline constexpr const char *kAnswerCaption = "Zelvaro - Consulta Conclu\u00EDda";

struct RecordedMessage {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Error;
};

// A modal box with an OK button (or a record of it while a recorder lives).
void showMessage(const QString &caption, const QString &text, MessageIcon icon,
                 QWidget *parent = nullptr);
// "Zelvaro - Erro" with the error / warning icon.
void showError(const QString &text, QWidget *parent = nullptr);
void showWarning(const QString &text, QWidget *parent = nullptr);
// "Zelvaro - Consulta Concluída" with the information icon.
void showAnswer(const QString &text, QWidget *parent = nullptr);

// The default handler for errors a handler does not catch: the error text,
// with a full stop added when its last character sorts after ".", under the
// application title, error icon.
QString defaultHandlerText(const QString &message);
void showUncaughtError(const QString &message);
void showUncaughtError(const std::exception &e);

// Runs a handler; any exception is shown by the default handler and
// swallowed, so nothing unwinds through Qt's event loop. Returns false when
// fn raised or did not run.
//
// An error the default handler has shown abandons the rest of the action
// under way: the handlers still to run for the same user input (the change
// notice after the click notice of one pick, a second connection to the
// same signal, a focus notice sent on the way) are skipped, so one failure
// is shown once. The action is the outermost runAction() or guarded() call
// at the current event-loop level; a modal box's own loop runs actions of
// its own.
bool guarded(const std::function<void()> &fn);

// Runs fn as one action of the user's: like guarded(), but fn always runs
// (it is the delivery of an input event, or the notices of one pick), and
// it starts a new action unless one is already under way at this level.
bool runAction(const std::function<void()> &fn);

// Wraps a member handler for connect(): the handler runs guarded.
template <typename T, typename... Args>
auto guard(T *receiver, void (T::*method)(Args...)) {
    return [receiver, method](Args... args) { guarded([&] { (receiver->*method)(args...); }); };
}

// Asks the system to open an address (a help page, the contact page). The
// result is not examined.
void openUrl(const QUrl &url);

// While one of these lives, messages and opened addresses are recorded, not
// shown. Tests install one.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QList<RecordedMessage> messages;
    QList<QUrl> openedUrls;
    void clear() {
        messages.clear();
        openedUrls.clear();
    }
    // Called for every recorded message (after it is stored), if set.
    std::function<void(const RecordedMessage &)> onMessage;
};

}  // namespace zlv
