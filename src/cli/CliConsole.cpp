#include "cli/CliConsole.h"

#include "text/EscapeControl.h"

#include <QFileDevice>
#include <QIODevice>

namespace mirelo {

namespace {

// Back to the start of the line and erase to its end (ECMA-48 CR + EL).
constexpr char ClearLine[] = "\r\x1b[K";

} // namespace

CliConsole::CliConsole(QIODevice& out, QIODevice& err, bool errIsTerminal)
    : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal) {}

void CliConsole::Out(const QByteArray& bytes) {
    Write(m_out, bytes);
}

void CliConsole::ErrLine(const QString& line) {
    ClearStatus();
    Write(m_err, EscapeControl(line).toUtf8() + '\n');
}

void CliConsole::Status(const QString& text) {
    if (!m_errIsTerminal)
        return;
    Write(m_err, ClearLine + EscapeControl(text).toUtf8());
    m_statusShown = true;
}

void CliConsole::ClearStatus() {
    if (!m_statusShown)
        return;
    Write(m_err, ClearLine);
    m_statusShown = false;
}

void CliConsole::Write(QIODevice& device, const QByteArray& bytes) {
    device.write(bytes);
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        file->flush();
}

} // namespace mirelo
