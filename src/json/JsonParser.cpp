#include "json/JsonParser.h"

#include "text/TextRules.h"

#include "json/JsonTree.h"
#include <limits>

namespace mirelo::json {
namespace {

// A value may lie inside at most this many arrays and objects. An empty container at this depth is still
// a value inside 31 containers, so 32 brackets deep with nothing inside the last pass.
constexpr int MaxDepth = 31;

constexpr qsizetype MaxTextLength = std::numeric_limits<quint32>::max() - 1;

// JSON's white space: space, tab, line feed and carriage return, nothing else.
constexpr bool IsJsonSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

class Parser {
public:
    explicit Parser(Tree& tree)
        : m_tree(tree), m_begin(QStringView(tree.source).utf16()), m_p(m_begin),
          m_end(m_begin + tree.source.size()) {}

    bool ParseDocument() {
        // Item-info answers hold about one value per 16 to 20 code units; a denser text grows the vector.
        m_tree.nodes.reserve(static_cast<size_t>(m_end - m_begin) / 16 + 4);
        if (m_p != m_end && *m_p == u'\uFEFF')
            ++m_p;
        if (!SkipSpace())
            return false;
        if (m_p == m_end) {
            // White space alone is the empty bare text value; a "//" comment cut by the end is not.
            if (m_lineCommentAtEnd)
                return false;
            AddText(m_p, m_p);
            return true;
        }
        if (StartsBareText(*m_p)) {
            AddBareText(m_p, m_end);
            return true;
        }
        // Whatever follows the first complete value is ignored.
        return ParseValue(0);
    }

private:
    static bool StartsBareText(char16_t c) {
        return c != u'"' && c != u'\'' && c != u'[' && c != u'{' && c != u'-' && !IsAsciiDigit(c);
    }

    // Skips white space and comments. False on a "/" that starts no comment and on a "/*" without "*/".
    bool SkipSpace() {
        for (;;) {
            while (m_p != m_end && IsJsonSpace(*m_p))
                ++m_p;
            if (m_p == m_end || *m_p != u'/')
                return true;
            if (m_end - m_p < 2)
                return false;
            if (m_p[1] == u'*') {
                const char16_t* q = m_p + 2;
                while (q + 1 < m_end && !(q[0] == u'*' && q[1] == u'/'))
                    ++q;
                if (q + 1 >= m_end)
                    return false;
                m_p = q + 2;
            } else if (m_p[1] == u'/') {
                m_p += 2;
                while (m_p != m_end && *m_p != u'\n' && *m_p != u'\r')
                    ++m_p;
                m_lineCommentAtEnd = m_p == m_end;
            } else {
                return false;
            }
        }
    }

    // A value inside a container, or a top-level value that is not bare text; m_p is at its first code unit.
    bool ParseValue(int depth) {
        if (depth > MaxDepth || m_p == m_end)
            return false;
        switch (*m_p) {
        case u'"':
        case u'\'':
            return ParseString();
        case u'[':
            return ParseArray(depth);
        case u'{':
            return ParseObject(depth);
        default:
            if (*m_p == u'-' || IsAsciiDigit(*m_p)) {
                ParseNumber();
                return true;
            }
            return ParseNestedBareText();
        }
    }

    // After an element or member: skips to the "," or the closing bracket. Returns true when the container
    // goes on; sets closed when it ended here.
    bool AfterItem(char16_t closer, bool& closed) {
        if (!SkipSpace() || m_p == m_end)
            return false;
        if (*m_p == closer) {
            ++m_p;
            closed = true;
            return true;
        }
        if (*m_p != u',')
            return false;
        ++m_p;
        closed = false;
        return SkipSpace();
    }

    bool ParseArray(int depth) {
        const size_t self = AddNode(JsonKind::Array);
        ++m_p;
        if (!SkipSpace())
            return false;
        for (;;) {
            if (m_p == m_end)
                return false;
            if (*m_p == u']') { // empty array, or a trailing ","
                ++m_p;
                break;
            }
            if (!ParseValue(depth + 1))
                return false;
            bool closed = false;
            if (!AfterItem(u']', closed))
                return false;
            if (closed)
                break;
        }
        m_tree.nodes[self].length = static_cast<quint32>(m_tree.nodes.size());
        return true;
    }

    bool ParseObject(int depth) {
        const size_t self = AddNode(JsonKind::Object);
        ++m_p;
        if (!SkipSpace())
            return false;
        for (;;) {
            if (m_p == m_end)
                return false;
            if (*m_p == u'}') { // empty object, or a trailing ","
                ++m_p;
                break;
            }
            if (*m_p == u'"' || *m_p == u'\'') {
                if (!ParseString() || !SkipSpace() || m_p == m_end || *m_p != u':')
                    return false;
            } else {
                // An unquoted key is everything up to the next ":", white space and all.
                const char16_t* start = m_p;
                while (m_p != m_end && *m_p != u':')
                    ++m_p;
                if (m_p == m_end)
                    return false;
                AddText(start, m_p);
            }
            ++m_p; // the ":"
            if (!SkipSpace() || !ParseValue(depth + 1))
                return false;
            bool closed = false;
            if (!AfterItem(u'}', closed))
                return false;
            if (closed)
                break;
        }
        m_tree.nodes[self].length = static_cast<quint32>(m_tree.nodes.size());
        return true;
    }

    bool ParseString() {
        const char16_t quote = *m_p++;
        const char16_t* start = m_p;
        while (m_p != m_end && *m_p != quote && *m_p != u'\\')
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == quote) { // no escapes: the text stays where it is
            AddText(start, m_p);
            ++m_p;
            return true;
        }
        std::u16string& pool = m_tree.pool;
        const size_t offset = pool.size();
        pool.append(start, m_p);
        for (;;) {
            if (m_p == m_end)
                return false;
            if (*m_p == quote)
                break;
            if (*m_p != u'\\') {
                const char16_t* run = m_p;
                while (m_p != m_end && *m_p != quote && *m_p != u'\\')
                    ++m_p;
                pool.append(run, m_p);
                continue;
            }
            if (++m_p == m_end)
                return false;
            const char16_t escaped = *m_p++;
            switch (escaped) {
            case u'b':
                pool.push_back(u'\b');
                break;
            case u't':
                pool.push_back(u'\t');
                break;
            case u'n':
                pool.push_back(u'\n');
                break;
            case u'f':
                pool.push_back(u'\f');
                break;
            case u'r':
                pool.push_back(u'\r');
                break;
            case u'u': {
                const int unit = HexDigits(4);
                if (unit < 0)
                    return false;
                pool.push_back(static_cast<char16_t>(unit));
                break;
            }
            case u'x': {
                const int unit = HexDigits(2);
                pool.push_back(unit < 0 ? u'x' : static_cast<char16_t>(unit));
                break;
            }
            default:
                pool.push_back(escaped);
            }
        }
        ++m_p; // the closing quote
        Node node{JsonKind::String};
        node.inPool = true;
        node.length = static_cast<quint32>(pool.size() - offset);
        node.value = static_cast<qint64>(offset);
        m_tree.nodes.push_back(node);
        return true;
    }

    // count hexadecimal digits at m_p as one number, consumed; -1 (nothing consumed) when they are not there.
    int HexDigits(int count) {
        if (m_end - m_p < count)
            return -1;
        int value = 0;
        for (int k = 0; k < count; ++k) {
            const int digit = HexDigitValue(m_p[k]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        m_p += count;
        return value;
    }

    void ParseNumber() {
        const char16_t* start = m_p;
        const bool negative = *m_p == u'-';
        if (negative)
            ++m_p;
        constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1; // |INT64_MIN|
        quint64 magnitude = 0;
        bool fits = true;
        for (; m_p != m_end && IsAsciiDigit(*m_p); ++m_p) {
            const unsigned digit = *m_p - u'0';
            if (magnitude > (limit - digit) / 10)
                fits = false;
            else
                magnitude = magnitude * 10 + digit;
        }
        bool fraction = false;
        if (m_p != m_end && *m_p == u'.') {
            fraction = true;
            for (++m_p; m_p != m_end && IsAsciiDigit(*m_p);)
                ++m_p;
        }
        if (m_p != m_end && (*m_p == u'e' || *m_p == u'E')) {
            fraction = true;
            ++m_p;
            if (m_p != m_end && (*m_p == u'+' || *m_p == u'-'))
                ++m_p;
            while (m_p != m_end && IsAsciiDigit(*m_p))
                ++m_p;
        }
        if (!negative && magnitude == limit)
            fits = false;
        if (fraction || !fits) {
            // Kept as its spelling: converted only if it is ever read.
            Node node{JsonKind::Fraction};
            node.length = static_cast<quint32>(m_p - start);
            node.value = start - m_begin;
            m_tree.nodes.push_back(node);
            return;
        }
        Node node{JsonKind::Integer};
        node.value = negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
        m_tree.nodes.push_back(node);
    }

    bool ParseNestedBareText() {
        const char16_t* start = m_p;
        while (m_p != m_end && *m_p != u',' && *m_p != u']' && *m_p != u'}')
            ++m_p;
        if (m_p == m_end)
            return false; // the text ended inside the container
        AddBareText(start, m_p);
        return true;
    }

    void AddBareText(const char16_t* start, const char16_t* end) {
        while (end != start && IsJsonSpace(end[-1]))
            --end;
        const QStringView text(start, end - start);
        if (text == u"null") {
            AddNode(JsonKind::Null);
        } else if (text == u"true" || text == u"false") {
            Node node{JsonKind::Boolean};
            node.value = text == u"true" ? 1 : 0;
            m_tree.nodes.push_back(node);
        } else {
            AddText(start, end);
        }
    }

    size_t AddNode(JsonKind kind) {
        m_tree.nodes.push_back(Node{kind});
        return m_tree.nodes.size() - 1;
    }

    // A string whose text lies in the source between start and end.
    void AddText(const char16_t* start, const char16_t* end) {
        Node node{JsonKind::String};
        node.length = static_cast<quint32>(end - start);
        node.value = start - m_begin;
        m_tree.nodes.push_back(node);
    }

    Tree& m_tree;
    const char16_t* const m_begin;
    const char16_t* m_p;
    const char16_t* const m_end;
    bool m_lineCommentAtEnd = false;
};

} // namespace

std::shared_ptr<Tree> ParseTree(const QString& text) {
    if (text.size() >= MaxTextLength)
        return nullptr;
    auto tree = std::make_shared<Tree>();
    tree->source = text;
    Parser parser(*tree);
    if (!parser.ParseDocument())
        return nullptr;
    return tree;
}

} // namespace mirelo::json
