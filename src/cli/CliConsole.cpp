#include "cli/CliConsole.h"

#include "text/EscapeControl.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace mirelo {

namespace {

// Back to the start of the line and erase to its end (ECMA-48 CR + EL).
constexpr char ClearLine[] = "\r\x1b[K";

// Columns of the terminal behind `device`; 80 when it cannot be told.
int ColumnsOf(QIODevice& device) {
#ifdef Q_OS_UNIX
    if (auto* file = qobject_cast<QFileDevice*>(&device)) {
        winsize size{};
        if (::ioctl(file->handle(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
    }
#endif
    Q_UNUSED(device);
    return 80;
}

} // namespace

CliConsole::CliConsole(QIODevice& out, QIODevice& err, bool errIsTerminal, Columns columns)
    : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal),
      m_style(errIsTerminal ? StatusStyle::Erase : StatusStyle::None), m_columns(std::move(columns)) {
    if (!m_columns)
        m_columns = [device = &err] { return ColumnsOf(*device); };
}

void CliConsole::Out(const QByteArray& bytes) {
    if (!Write(m_out, bytes) && !m_outFailed) {
        m_outFailed = true;
        m_outError = m_out.errorString();
    }
}

void CliConsole::ErrLine(const QString& line) {
    ClearStatus();
    ++m_errLines;
    Write(m_err, EscapeControl(line).toUtf8() + '\n');
}

void CliConsole::Status(const QString& text) {
    if (m_style == StatusStyle::None)
        return;
    WriteStatus(Fitted(text));
    m_statusShown = true;
}

QString CliConsole::Fitted(const QString& text) const {
    const QString escaped = EscapeControl(text);
    // One column stays free: a line that fills the last one wraps on some terminals, and on all of them
    // when the terminal echoes a key (^C) after it.
    const qsizetype width = std::max(m_columns() - 1, 1);
    if (escaped.size() <= width)
        return escaped;
    return escaped.left(width - 1) + u'…';
}

QByteArray CliConsole::EraseBlock() const {
    QByteArray bytes;
    if (!m_statusShown)
        return ClearLine;
    // From the block's last line up to its first, each erased.
    for (int line = 1; line < m_blockLines; ++line)
        bytes += QByteArray(ClearLine) + "[A";
    return bytes + ClearLine;
}

void CliConsole::WriteStatus(const QString& text) {
    if (m_style == StatusStyle::Erase) {
        Write(m_err, EraseBlock() + text.toUtf8());
        m_blockLines = static_cast<int>(text.count(u'\n')) + 1;
        return;
    }
    // Spaces cover what a longer line before left; the cursor then stays at the text's end.
    const QString cover(std::max<qsizetype>(m_statusLength - text.size(), 0), u' ');
    QByteArray bytes = '\r' + text.toUtf8() + cover.toUtf8();
    if (!cover.isEmpty())
        bytes += '\r' + text.toUtf8();
    Write(m_err, bytes);
    m_statusLength = text.size();
}

void CliConsole::Status(int slot, const QString& text) {
    if (m_style == StatusStyle::None)
        return;
    if (text.isEmpty())
        m_slots.remove(slot);
    else
        m_slots.insert(slot, text);
    if (m_slots.isEmpty()) {
        ClearStatus();
        return;
    }
    if (m_style == StatusStyle::CarriageReturn) {
        Status(QStringList(m_slots.values()).join(u" | "_qs));
        return;
    }
    // A line each, so that every download at once stays in sight.
    QStringList lines;
    for (const QString& each : std::as_const(m_slots))
        lines.append(Fitted(each));
    WriteStatus(lines.join(u'\n'));
    m_statusShown = true;
}

void CliConsole::ClearStatus() {
    if (!m_statusShown)
        return;
    if (m_style == StatusStyle::Erase) {
        Write(m_err, EraseBlock());
        m_blockLines = 1;
    } else {
        Write(m_err, '\r' + QByteArray(m_statusLength, ' ') + '\r');
        m_statusLength = 0;
    }
    m_statusShown = false;
}

bool CliConsole::Write(QIODevice& device, const QByteArray& bytes) {
    bool written = device.write(bytes) == bytes.size();
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        written = file->flush() && written;
    return written;
}

} // namespace mirelo
