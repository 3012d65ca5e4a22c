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

// Runs fn; any exception is shown by the default handler and swallowed, so
// nothing unwinds through Qt's event loop. Returns false when fn raised.
bool guarded(const std::function<void()> &fn);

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
