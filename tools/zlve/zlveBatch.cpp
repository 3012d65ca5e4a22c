// The batch reader.
#include "zlveBatch.h"

#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

#include "zlvError.h"

namespace zlve {

// Call only once the buffer is used up: a successful read overwrites it from the start. End of
// input is remembered, so later calls neither run the hook nor read again.
bool LineReader::fill() {
    if (m_eof) return false;
    if (m_beforeWait) m_beforeWait();
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
        if (n > 0) {
            m_begin = 0;
            m_end = static_cast<int>(n);
            return true;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        // A signal cut the read short before any byte arrived, so it is tried again, without a
        // second call of the hook.
        if (errno == EINTR) continue;
        throw zlv::Error(QStringLiteral("Não foi possível ler a entrada: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}

bool LineReader::next(QByteArray &line, bool *overlong) {
    line.clear();
    *overlong = false;
    // Tells a blank line, which has at least its "\n", from the end of input, where nothing was
    // left to take.
    bool any = false;
    qint64 total = 0;
    for (;;) {
        if (m_begin == m_end && !fill()) {
            if (!any) return false;
            break;
        }
        any = true;
        const char *start = m_buffer + m_begin;
        const auto *nl = static_cast<const char *>(std::memchr(start, '\n', m_end - m_begin));
        const int take = nl ? static_cast<int>(nl - start) : m_end - m_begin;
        // With a limit of 1024, up to 1025 bytes are kept: 1024 and a "\r" still fit, while 1025
        // other bytes come out overlong. Past that, bytes are only counted in total.
        const int room = m_maxLine + 1 - static_cast<int>(line.size());  // +1: a "\r" to drop
        if (room > 0) line.append(start, std::min(take, room));
        total += take;
        m_begin += take;
        if (nl) {
            ++m_begin;
            break;
        }
    }
    // Equal sizes mean no byte was skipped, so a "\r" here really ends the line.
    if (total == line.size() && line.endsWith('\r')) {
        line.chop(1);
        --total;
    }
    if (total > m_maxLine) {
        line.truncate(m_maxLine);
        *overlong = true;
    }
    return true;
}

}  // namespace zlve
