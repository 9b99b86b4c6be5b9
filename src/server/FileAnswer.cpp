/*
 * Works out the parts of an HTTP answer for a stored file: the open descriptor, the byte range,
 * the validator, the media type and the name shown to the client. OpenBelow is the one function
 * here that touches the disk; the others compute from the values passed in and keep no state, so
 * they may run on several threads at once.
 */
#include "server/FileAnswer.h"

#include "media/MediaFormat.h"
#include "text/TextRules.h"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace mirelo {

// Walks down one directory at a time, opening each segment relative to the one before. O_NOFOLLOW
// at each step makes a symbolic link at that name fail the open, which a single open of the joined
// path would check for the last name only. The result is a closed descriptor on failure; folderFd
// stays the caller's.
FileDescriptor OpenBelow(int folderFd, const QList<QByteArray>& segments) {
    if (segments.isEmpty())
        return {};
    FileDescriptor folder;
    int at = folderFd;
    for (qsizetype index = 0; index + 1 < segments.size(); ++index) {
        FileDescriptor next(
            ::openat(at, segments[index].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen())
            return {};
        // `folder` owns the descriptor that `at` borrows, so it has to outlive the next openat.
        folder = std::move(next);
        at = folder.Get();
    }
    // O_NONBLOCK: a FIFO planted at the name must not hold the thread up before fstat refuses it.
    FileDescriptor file(
        ::openat(at, segments.last().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // The type is checked on the open descriptor, not on the name, so a file swapped in afterwards
    // changes nothing.
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // The answer is read with blocking reads.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    return file;
}

// A header that is missing, malformed or names several ranges gives the whole file; only a
// well-formed range that selects no byte is unsatisfiable. Both ends of a part are inclusive. For
// a size of 1000, "bytes=900-5000" gives 900 to 999, "bytes=5-2" the whole file and "bytes=1000-"
// is unsatisfiable.
RangeChoice ChooseRange(std::optional<QByteArrayView> range, qint64 size) {
    constexpr RangeChoice Whole{};
    if (!range)
        return Whole;
    const QByteArrayView text = TrimHttpSpace(*range);
    constexpr QByteArrayView Unit = "bytes=";
    if (text.size() <= Unit.size() || text.first(Unit.size()).compare(Unit, Qt::CaseInsensitive) != 0)
        return Whole;
    const QByteArrayView bounds = TrimHttpSpace(text.sliced(Unit.size()));
    if (bounds.contains(','))
        return Whole;
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return Whole;
    const QByteArrayView from = TrimHttpSpace(bounds.first(dash));
    const QByteArrayView to = TrimHttpSpace(bounds.sliced(dash + 1));
    constexpr qint64 Most = std::numeric_limits<qint64>::max();
    if (from.isEmpty()) {
        // The last n bytes.
        const std::optional<qint64> count = ParseDecimal(to, Most);
        if (!count)
            return Whole;
        if (*count == 0 || size == 0)
            return {.kind = RangeChoice::Kind::Unsatisfiable};
        // For a size of 1000, "-200" gives 800 to 999; "-5000" is cut to the size and gives 0 to
        // 999.
        return {.kind = RangeChoice::Kind::Part, .first = size - std::min(*count, size), .last = size - 1};
    }
    const std::optional<qint64> first = ParseDecimal(from, Most);
    if (!first)
        return Whole;
    qint64 last = size - 1;
    if (!to.isEmpty()) {
        const std::optional<qint64> end = ParseDecimal(to, Most);
        if (!end || *end < *first)
            return Whole;
        last = std::min(*end, size - 1);
    }
    // This also catches an empty file, where `last` is -1 and no start can fit.
    if (*first >= size)
        return {.kind = RangeChoice::Kind::Unsatisfiable};
    return {.kind = RangeChoice::Kind::Part, .first = *first, .last = last};
}

// Any change of inode, size or modification time gives another tag. The fields are in hexadecimal
// with dashes between them, so their digits cannot run together: inode 255, size 4096 and time 16
// give "ff-1000-10", quotes included.
QByteArray StrongETag(quint64 inode, qint64 size, qint64 modifiedNanoseconds) {
    return '"' + QByteArray::number(inode, 16) + '-' + QByteArray::number(size, 16) + '-' +
           QByteArray::number(modifiedNanoseconds, 16) + '"';
}

// Weak comparison: W/ is taken off the header's entries but not off `etag`, which must therefore
// come without it. Splitting at commas suits the tags StrongETag makes, as they contain none.
bool NoneMatchNames(QByteArrayView ifNoneMatch, QByteArrayView etag) {
    const QByteArrayView header = TrimHttpSpace(ifNoneMatch);
    if (header == "*")
        return true;
    for (const QByteArray& entry : header.toByteArray().split(',')) {
        QByteArrayView tag = TrimHttpSpace(entry);
        if (tag.startsWith("W/"))
            tag = tag.sliced(2);
        if (tag == etag)
            return true;
    }
    return false;
}

QByteArray MediaTypeOf(QByteArrayView firstBytes, const QString& fileName) {
    struct Type {
        MediaFormat format;
        const char* name;
    };
    static constexpr Type Types[] = {
        {MediaFormat::Mp4, "video/mp4"},   {MediaFormat::Jpeg, "image/jpeg"},
        {MediaFormat::Png, "image/png"},   {MediaFormat::Webp, "image/webp"},
        {MediaFormat::Heic, "image/heic"}, {MediaFormat::Mp3, "audio/mpeg"},
        {MediaFormat::M4a, "audio/mp4"},
    };
    const auto nameOf = [](MediaFormat format) -> QByteArray {
        for (const Type& type : Types) {
            if (type.format == format)
                return type.name;
        }
        // A format absent from the table gives an empty type, so a format newly recognised by
        // SniffFormat needs a row here.
        return {};
    };
    const QString extension = fileName.section(u'.', -1).toLower();
    const bool hasExtension = fileName.contains(u'.');
    // Images first: a HEIF still starts with the same file-type box a movie does, and only the image
    // reading tells it apart by its brands. The family the name's extension belongs to goes before the
    // other two, so that an .m4a is sound and an .mp4 a movie, though both are MP4 containers.
    QList<MediaFamily> order = {MediaFamily::Image, MediaFamily::Video, MediaFamily::Audio};
    for (const MediaFamily family : {MediaFamily::Video, MediaFamily::Audio}) {
        if (hasExtension && ExtensionsOf(family).contains(extension)) {
            order.removeAll(family);
            // Index 1 is just after Image: for "a.m4a" the order becomes Image, Audio, Video.
            order.insert(1, family);
        }
    }
    for (const MediaFamily family : order) {
        const MediaFormat format = SniffFormat(firstBytes, family);
        if (format != MediaFormat::Unknown)
            return nameOf(format);
    }
    // The name decides only when the bytes matched no media format. The dot is required because
    // section() returns a name without one whole, so a file called just "json" would pass.
    if (hasExtension && extension == u"json"_qs)
        return "application/json";
    return "application/octet-stream";
}

QByteArray ContentDisposition(const QString& fileName) {
    QByteArray ascii;
    // Going by code points gives one underscore per replaced character, even outside the basic
    // plane. Quotes and backslashes would end or escape the quoted string, and control characters
    // could break the header line. A name of a, a quote, é and .mp4 becomes a__.mp4 here and
    // a%22%C3%A9.mp4 in the encoded form.
    for (const char32_t c : fileName.toUcs4())
        ascii += c >= 0x20 && c < 0x7f && c != U'"' && c != U'\\' ? static_cast<char>(c) : '_';
    // RFC 8187's attr-char: letters, digits and !#$&+-.^_`|~ stay; every other byte is escaped.
    const QByteArray encoded = fileName.toUtf8().toPercentEncoding("!#$&+^`|~");
    return "inline; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

} // namespace mirelo
