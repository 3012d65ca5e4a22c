// The service as its clients meet it: `zlve serve` started as a program on
// a free port, and a plain HTTP/1.1 client over a socket that sends exactly
// the bytes it is given (so a test can send what no library would).
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

namespace servertest {

struct Reply {
    int status = 0;                              // 0: no answer (closed, timed out)
    std::map<std::string, std::string> headers;  // names in lower case
    QByteArray body;                             // de-chunked
    std::string header(const std::string &name) const;
};

// A running `zlve serve --porta 0 --udl UDL ARGS...`; stopped (SIGTERM) when
// it goes. `openFiles`, when given, is the program's descriptor limit
// (RLIMIT_NOFILE, soft and hard).
class Service {
public:
    explicit Service(const QString &udlPath, const QStringList &args = {"--silencioso"},
                     int openFiles = 0);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;
    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    // SIGTERM, then the exit status (-1 if it did not end within the time).
    int terminate(int waitMs = 15000);
    // SIGTERM only, safe from any thread; waitForExit() then gives the status.
    void signalTerminate();
    // The exit status once it ends (-1 if it did not end within the time).
    int waitForExit(int waitMs = 15000);
    QByteArray errorOutput();
    // Whether its standard error says the text within the time.
    bool saidWithin(const QByteArray &text, int timeoutMs = 2000);

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_err;
};

// A connected socket to 127.0.0.1:port (-1 on failure).
int connectTo(int port);
// Sends all of the bytes; false on failure.
bool sendAll(int fd, const QByteArray &bytes);
// Reads one answer from the socket (head, then a body by Content-Length or
// chunks, or up to the close); `head` when the request was a HEAD.
Reply readReply(int fd, int timeoutMs = 10000, bool head = false);
// Whether the peer has closed the connection within the time.
bool closedWithin(int fd, int timeoutMs);

// One request on a new connection ("Connection: close").
Reply request(int port, const QByteArray &method, const QByteArray &target,
              const QList<QByteArray> &headers = {}, const QByteArray &body = {});
inline Reply get(int port, const QByteArray &target) {
    return request(port, "GET", target);
}
// Raw bytes on a new connection, the answer read.
Reply raw(int port, const QByteArray &bytes, int timeoutMs = 10000);

}  // namespace servertest
