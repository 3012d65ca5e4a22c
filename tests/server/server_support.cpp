#include "server_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <cctype>

namespace servertest {

std::string Reply::header(const std::string &name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

Service::Service(const QString &udlPath, const QStringList &args, int openFiles) {
    const QString program = QDir(qEnvironmentVariable("ZLV_RUNTIME_DIR")).filePath("zlve");
    QStringList all{"serve", "--porta", "0", "--udl", udlPath};
    all += args;
    // The service ends with the test program, however that ends.
    m_process.setChildProcessModifier([openFiles] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (openFiles > 0) {
            const rlimit limit{static_cast<rlim_t>(openFiles), static_cast<rlim_t>(openFiles)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    m_process.start(program, all);
    if (!m_process.waitForStarted(10000)) return;
    // The first line on standard error names the port.
    static const QRegularExpression line("escutando em http://[^:]+:(\\d+)/");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        m_err += m_process.readAllStandardError();
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(m_err));
        if (m.hasMatch()) {
            m_port = m.captured(1).toInt();
            return;
        }
    }
}

Service::~Service() {
    if (m_process.state() != QProcess::NotRunning) {
        terminate(5000);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

int Service::terminate(int waitMs) {
    signalTerminate();
    return waitForExit(waitMs);
}

void Service::signalTerminate() {
    const qint64 pid = m_process.processId();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

int Service::waitForExit(int waitMs) {
    if (m_process.state() == QProcess::NotRunning) return m_process.exitCode();
    if (!m_process.waitForFinished(waitMs)) return -1;
    m_err += m_process.readAllStandardError();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
}

QByteArray Service::errorOutput() {
    m_err += m_process.readAllStandardError();
    return m_err;
}

bool Service::saidWithin(const QByteArray &text, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!errorOutput().contains(text)) {
        if (timer.hasExpired(timeoutMs)) return false;
        m_process.waitForReadyRead(50);
    }
    return true;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

namespace {

// Reads more bytes into buf; false on close, error or time out.
bool readMore(int fd, QByteArray &buf, QElapsedTimer &timer, int timeoutMs) {
    // The caller's timer runs over the whole reply, so a trickle of bytes cannot extend the limit:
    // with 10000 ms allowed and 9400 gone, poll() waits 600.
    const int left = timeoutMs - static_cast<int>(timer.elapsed());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, n);
    return true;
}

}  // namespace

Reply readReply(int fd, int timeoutMs, bool head) {
    Reply r;
    QByteArray buf;
    QElapsedTimer timer;
    timer.start();
    qsizetype end;
    while ((end = buf.indexOf("\r\n\r\n")) < 0) {
        if (!readMore(fd, buf, timer, timeoutMs)) return r;
    }
    const QList<QByteArray> lines = buf.left(end).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // value() gives an empty array for a missing part, so a malformed status line yields 0.
    r.status = status.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines[i].trimmed();
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0) continue;
        std::string name = l.left(colon).toStdString();
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A repeated header keeps its last value.
        r.headers[name] = l.mid(colon + 1).trimmed().toStdString();
    }
    QByteArray rest = buf.mid(end + 4);
    // These answers have no body even when they carry a Content-Length; reading on would wait for
    // the time out.
    if (head || r.status == 304 || r.status == 204) return r;
    if (r.header("transfer-encoding") == "chunked") {
        for (;;) {
            qsizetype eol;
            while ((eol = rest.indexOf("\r\n")) < 0) {
                if (!readMore(fd, rest, timer, timeoutMs)) return r;
            }
            bool ok = false;
            const qsizetype size = rest.left(eol).toLongLong(&ok, 16);
            if (!ok) return r;
            // Waits for the size line, the data and the closing CRLF. For "5\r\nhello\r\n" eol is
            // 1, so 1 + 2 + 5 + 2 = 10 bytes are needed and the data starts at 3.
            while (rest.size() < eol + 2 + size + 2) {
                if (!readMore(fd, rest, timer, timeoutMs)) return r;
            }
            r.body += rest.mid(eol + 2, size);
            rest = rest.mid(eol + 2 + size + 2);
            if (size == 0) return r;
        }
    }
    if (!r.header("content-length").empty()) {
        const qsizetype length = std::stoll(r.header("content-length"));
        while (rest.size() < length) {
            // A body cut short is returned as far as it came.
            if (!readMore(fd, rest, timer, timeoutMs)) break;
        }
        r.body = rest.left(length);
        return r;
    }
    while (readMore(fd, rest, timer, timeoutMs)) {
    }
    r.body = rest;
    return r;
}

bool closedWithin(int fd, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c[4096];
            const ssize_t n = ::recv(fd, c, sizeof c, 0);
            // An orderly close (0) and a reset (-1) both count as closed; data that arrives before
            // is dropped.
            if (n <= 0) return true;
        }
    }
    return false;
}

Reply request(int port, const QByteArray &method, const QByteArray &target,
              const QList<QByteArray> &headers, const QByteArray &body) {
    QByteArray bytes =
        method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray &h : headers) bytes += h + "\r\n";
    // A POST states its length even when it is 0.
    if (!body.isEmpty() || method == "POST")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "\r\n" + body;
    const int fd = connectTo(port);
    if (fd < 0) return {};
    Reply r;
    if (sendAll(fd, bytes)) r = readReply(fd, 20000, method == "HEAD");
    ::close(fd);
    return r;
}

Reply raw(int port, const QByteArray &bytes, int timeoutMs) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    Reply r;
    if (sendAll(fd, bytes)) r = readReply(fd, timeoutMs);
    ::close(fd);
    return r;
}

}  // namespace servertest
