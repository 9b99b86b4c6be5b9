#pragma once

#include <QMap>
#include <QString>
#include <functional>

class QIODevice;

namespace mirelo {

// The two streams of the command line, written as UTF-8. On a terminal, stderr may also hold one live
// status line that each later write replaces; elsewhere live status is dropped, so logs stay plain.
class CliConsole {
public:
    // Columns of the terminal; by default asked of stderr's terminal, 80 when it cannot say.
    using Columns = std::function<int()>;
    // How the live status line is redrawn: not at all (no terminal, or -q), with the escape that erases
    // to the end of the line, or, on a terminal that knows no escapes (TERM=dumb), with a bare carriage
    // return and spaces over what the longer line before left.
    enum class StatusStyle { None, Erase, CarriageReturn };

    CliConsole(QIODevice& out, QIODevice& err, bool errIsTerminal, Columns columns = {});

    bool ErrIsTerminal() const { return m_errIsTerminal; }
    void SetStatusStyle(StatusStyle style) { m_style = style; }
    // Whether a write to stdout failed (a full disk, a closed pipe): the run must not end as a success.
    bool OutFailed() const { return m_outFailed; }
    // Why the first failed stdout write failed.
    QString OutError() const { return m_outError; }
    // How many lines went to stderr so far (the live status line not counted): with -q, whether anything
    // arose that a summary should close.
    int ErrLinesWritten() const { return m_errLines; }

    // Bytes for stdout as they are, written at once (results must not wait in a buffer when the program is
    // stopped). Callers escape what they put in them.
    void Out(const QByteArray& bytes);
    // One line on stderr, after clearing the live status line. Its controls are escaped: the lines carry
    // addresses, ids and reasons from the network, which must neither steer the terminal nor break the line.
    void ErrLine(const QString& line);
    // Replaces the live status line (terminal only), its controls escaped as for ErrLine.
    void Status(const QString& text);
    // The status of one of several downloads at once, in slot order: with escapes, each on a line of its
    // own; on a terminal without them, side by side on the one line. Every line is cut below the
    // terminal's width, so that it never wraps and the last column stays free for what the terminal echoes
    // (the ^C of Ctrl-C). The empty text drops the slot.
    void Status(int slot, const QString& text);
    // Removes the live status line, if any.
    void ClearStatus();

private:
    bool Write(QIODevice& device, const QByteArray& bytes);
    void WriteStatus(const QString& text);
    // Escaped, then cut to leave the last column free.
    QString Fitted(const QString& text) const;
    // The escapes that erase the live block and leave the cursor at the start of its first line.
    QByteArray EraseBlock() const;

    QIODevice& m_out;
    QIODevice& m_err;
    bool m_errIsTerminal;
    StatusStyle m_style;
    bool m_statusShown = false;
    qsizetype m_statusLength = 0; // characters of the status line shown, for the carriage-return style
    int m_blockLines = 1;         // lines the live status takes, for the style with escapes
    bool m_outFailed = false;
    int m_errLines = 0;
    QString m_outError;
    QMap<int, QString> m_slots;
    Columns m_columns;
};

} // namespace mirelo
