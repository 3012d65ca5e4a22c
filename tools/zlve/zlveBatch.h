// The batch reader: one line at a time from a file descriptor, any line
// length, without holding more than a small buffer. Before it waits for
// more input it calls a hook, so that results written so far reach a
// reader who is waiting for them (a script feeding CEPs one by one).
#pragma once

#include <QByteArray>
#include <functional>

namespace zlve {

class LineReader {
public:
    // Lines longer than maxLine bytes are cut there and marked overlong;
    // the rest of such a line is skipped.
    explicit LineReader(int fd, int maxLine = 1024) : m_fd(fd), m_maxLine(maxLine) {}

    void setBeforeWait(std::function<void()> hook) { m_beforeWait = std::move(hook); }

    // The next line without its "\n" (and without a "\r" before it); false
    // at the end of input. A last line without "\n" still counts; an empty
    // input has no lines. Raises zlv::Error when the input cannot be read.
    bool next(QByteArray &line, bool *overlong);

private:
    bool fill();

    int m_fd;
    int m_maxLine;
    std::function<void()> m_beforeWait;
    char m_buffer[1 << 16] = {};
    int m_begin = 0;
    int m_end = 0;
    bool m_eof = false;
};

}  // namespace zlve
