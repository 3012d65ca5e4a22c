// The one error type of the program: carries the text that the user sees.
#pragma once

#include <QString>
#include <stdexcept>

namespace zlv {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The user stopped a long operation; nothing is shown for it.
class Cancelled : public Error {
public:
    Cancelled() : Error(QStringLiteral("Operação cancelada")) {}
};

}  // namespace zlv
