/*
 * Finds a config file, reads it within a size bound and splits it into words per line, as if typed
 * on a command line. LoadConfigFile supplies the default path to LoadConfigFileAt, which picks the
 * file and reads its bytes; ReadConfigText then checks each line and has SplitLine cut it up. One
 * bad line rejects the whole file: the failure travels up as false or an empty optional, with the
 * reason in the caller's error string.
 */
#include "job/ConfigFile.h"

#include "text/ByteSize.h"
#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace mirelo {

namespace {

// Splits one line into words; false with why in `error` (without the line's place).
bool SplitLine(QStringView line, const QString& home, QStringList* words, QString* error) {
    QString word;
    // Kept apart from whether the word is empty, so that '' or "" still yields an empty word.
    bool inWord = false;
    bool plain = true; // the word so far is unquoted and unescaped: a "--name=" in it is an option's
    // A "~/" at `at` becomes the home folder: where to go on, or -1 when there is no home to put there.
    const auto expandHome = [&](qsizetype at) {
        // Only "~/" counts: a bare "~" or "~name" stays as written. A position at the end of the
        // line is fine and gives an empty rest.
        if (!line.sliced(at).startsWith(u"~/"))
            return at;
        if (home.isEmpty())
            return qsizetype{-1};
        word += home + u'/';
        return at + 2;
    };
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c == u' ' || c == u'\t') {
            if (inWord)
                words->append(std::exchange(word, QString()));
            inWord = false;
            plain = true;
            ++i;
            continue;
        }
        if (!inWord) {
            // Reached only between words, so "a#b" stays one word while "a #b" gives just "a".
            if (c == u'#')
                break;
            inWord = true;
            const qsizetype after = expandHome(i);
            if (after < 0)
                return Fail(error, u"~/ cannot be expanded: HOME is not set"_qs);
            // Back to the loop's head, since the line may end here or go on with a blank or a
            // quote. A word that opens with a quote never matches, so '~/x' keeps its tilde.
            if (after != i) {
                i = after;
                continue;
            }
        }
        // A quote doesn't end the word: a'b c'd becomes the single word "ab cd".
        if (c == u'\'') {
            const qsizetype close = line.indexOf(u'\'', i + 1);
            if (close < 0)
                return Fail(error, u"the quote ' is not closed"_qs);
            word += line.sliced(i + 1, close - i - 1);
            plain = false;
            i = close + 1;
        } else if (c == u'"') {
            plain = false;
            // Starts past the opening quote and tests the end on each round, as a skipped
            // backslash also moves the index.
            for (++i;; ++i) {
                if (i >= line.size())
                    return Fail(error, u"the quote \" is not closed"_qs);
                if (line[i] == u'"')
                    break;
                // Within double quotes a backslash keeps only these, as in the shell.
                if (line[i] == u'\\' && i + 1 < line.size() && QStringView(u"\"\\$`").contains(line[i + 1]))
                    ++i;
                word += line[i];
            }
            ++i;
        } else if (c == u'\\') {
            if (i + 1 >= line.size())
                return Fail(error,
                            u"the line ends with a lone \\ (an option and its value go on one line)"_qs);
            word += line[i + 1];
            plain = false;
            i += 2;
        } else {
            word += c;
            ++i;
            // "--output=~/Videos": the value of an option starts here, and so may a ~/.
            if (c == u'=' && plain && word.startsWith(u"--") && word.count(u'=') == 1) {
                const qsizetype after = expandHome(i);
                if (after < 0)
                    return Fail(error, u"~/ cannot be expanded: HOME is not set"_qs);
                i = after;
            }
        }
    }
    // The last word has no blank after it to push it out.
    if (inWord)
        words->append(word);
    return true;
}

} // namespace

std::optional<QList<ConfigLine>> ReadConfigText(const QByteArray& bytes, const QString& path,
                                                const QString& home, QString* error) {
    QList<ConfigLine> lines;
    const QList<QByteArray> rawLines = bytes.split('\n');
    for (qsizetype n = 0; n < rawLines.size(); ++n) {
        const int number = static_cast<int>(n + 1);
        const auto fail = [&](const QString& why) {
            Fail(error, u"%1:%2: %3"_qs.arg(QDir::toNativeSeparators(path)).arg(number).arg(why));
            return std::optional<QList<ConfigLine>>();
        };
        QByteArray raw = rawLines[n];
        if (raw.endsWith('\r'))
            raw.chop(1); // a file written on Windows
        // Stateless makes a character cut off at the line's end an error instead of input held
        // back for a later call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(raw);
        if (decoder.hasError())
            return fail(u"not UTF-8 text"_qs);
        for (const QChar c : line) {
            if (c != u'\t' && IsAsciiControl(c.unicode()))
                return fail(u"holds a control character"_qs);
        }
        ConfigLine read{number, {}};
        if (QString why; !SplitLine(line, home, &read.words, &why))
            return fail(why);
        // Skipped lines still count in the numbering, so errors point at the line an editor shows.
        if (!read.words.isEmpty())
            lines.append(read);
    }
    return lines;
}

QString ConfigPathFor(const EnvironmentVariable& variable, QStringView fileName) {
    QString base = variable(u"XDG_CONFIG_HOME"_qs);
    // An unset variable reads as empty, which is not absolute either, and takes the same way:
    // HOME=/home/u then gives /home/u/.config/mirelo/ plus the file name.
    if (!QDir::isAbsolutePath(base)) {
        const QString home = variable(u"HOME"_qs);
        if (!QDir::isAbsolutePath(home))
            return {};
        base = home + u"/.config"_qs;
    }
    return QDir::cleanPath(base + u"/mirelo/"_qs + fileName.toString());
}

QString DefaultConfigPath(const EnvironmentVariable& variable) {
    return ConfigPathFor(variable, u"config");
}

std::optional<ConfigFile> LoadConfigFile(const JobOptions& commandLine, const EnvironmentVariable& variable,
                                         QString* error) {
    return LoadConfigFileAt(commandLine, DefaultConfigPath(variable), variable, error);
}

std::optional<ConfigFile> LoadConfigFileAt(const JobOptions& commandLine, const QString& defaultPath,
                                           const EnvironmentVariable& variable, QString* error) {
    // An empty ConfigFile means success without options; no value is kept for errors.
    if (commandLine.ignoreConfig)
        return ConfigFile{};
    const bool given = !commandLine.configFile.isEmpty();
    const QString path = given ? commandLine.configFile : defaultPath;
    // The default place may well hold nothing; a file named on the command line must be there.
    if (path.isEmpty() || (!given && !QFileInfo::exists(path)))
        return ConfigFile{};
    const QString shown = QDir::toNativeSeparators(path);
    const QString what = given ? u"--config: "_qs : u"the config file "_qs;
    const auto fail = [&](const QString& why) {
        Fail(error, what + why);
        return std::optional<ConfigFile>();
    };
    if (QFileInfo(path).isDir())
        return fail(u"%1 is a folder"_qs.arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(u"cannot read %1: %2"_qs.arg(shown, file.errorString()));
    // Read in one go up to the bound, so that a pipe (--config <(...)) is read as a file is.
    QByteArray bytes;
    // A read may return less than asked, hence the loop. Asking for one byte beyond the bound
    // tells a file of exactly 1048576 bytes, which passes, from a larger one.
    while (bytes.size() <= MaxConfigBytes) {
        const QByteArray more = file.read(MaxConfigBytes + 1 - bytes.size());
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (bytes.size() > MaxConfigBytes)
        return fail(u"%1 is larger than %2"_qs.arg(shown, SizeText(MaxConfigBytes)));
    // An empty read ends the loop both at the end of the file and on a failure; only the error
    // state tells them apart, and without this check a partly read file would pass as whole.
    if (file.error() != QFileDevice::NoError)
        return fail(u"cannot read %1: %2"_qs.arg(shown, file.errorString()));
    // The error goes out as ReadConfigText wrote it, since it already names path and line. An
    // empty HOME fails only if some line needs ~/ expanded.
    const std::optional<QList<ConfigLine>> lines = ReadConfigText(bytes, path, variable(u"HOME"_qs), error);
    if (!lines)
        return std::nullopt;
    return ConfigFile{shown, *lines};
}

} // namespace mirelo
