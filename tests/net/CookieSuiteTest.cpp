// The http-state cookie parser suite, driven straight against the store: every Set-Cookie line of a
// NAME-test file is received as the answer to http://home.example.org:8888/cookie-parser?NAME, and the
// Cookie header of the redirected request must equal NAME-expected.
#include "net/CookieStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

using namespace mirelo;

namespace {

const QString SuiteDir = QStringLiteral(MIRELO_TESTDATA "/cookies");

// Left out on purpose, with the reason.
const std::map<QString, const char*> Skipped = {
    {u"disabled-path0029"_qs, "expects %6F in the request path to match \"o\"; addresses are never decoded"},
};

struct SuiteCase {
    QList<QByteArray> setCookies;
    QByteArray location; // empty: the server's default redirect
};

SuiteCase ReadCase(const QByteArray& text) {
    SuiteCase result;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        QByteArray value = line.mid(colon + 1);
        while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove(0, 1);
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            result.setCookies.append(value);
        else if (name.compare("Location", Qt::CaseInsensitive) == 0)
            result.location = value;
    }
    return result;
}

// The first line "Cookie: <value>" gives the header byte for byte; anything else means no Cookie header
// (empty files, blank lines, and 0028's copy of its own Set-Cookie lines).
QByteArray ExpectedHeader(const QByteArray& text) {
    const QByteArray firstLine = text.left(text.indexOf('\n'));
    const QByteArray prefix = "Cookie: ";
    return firstLine.startsWith(prefix) ? firstLine.mid(prefix.size()) : QByteArray();
}

TEST(CookieSuite, EveryCaseGivesTheExpectedHeader) {
    const QStringList tests = QDir(SuiteDir).entryList({u"*-test"_qs}, QDir::Files, QDir::Name);
    ASSERT_EQ(tests.size(), 222) << "cookie suite not found in " << SuiteDir.toStdString();

    // Between the suite's 2007 and 2019 expiry dates.
    const QDateTime fixedNow(QDate(2015, 6, 15), QTime(12, 0), Qt::UTC);
    int passed = 0, run = 0;
    for (const QString& file : tests) {
        const QString name = file.chopped(5);
        SCOPED_TRACE(name.toStdString());
        if (Skipped.count(name) != 0)
            continue;
        ++run;

        const SuiteCase testCase = ReadCase(test::ReadBytes(SuiteDir + u'/' + file));
        const QByteArray expected = ExpectedHeader(test::ReadBytes(SuiteDir + u'/' + name + u"-expected"_qs));

        CookieStore store([&] { return fixedNow; });
        const std::optional<Address> first =
            ResolveAddress(Address{}, u"http://home.example.org:8888/cookie-parser?"_qs + name);
        ASSERT_TRUE(first);
        for (const QByteArray& header : testCase.setCookies)
            store.SetCookie(header, *first);
        const QString location = testCase.location.isEmpty() ? u"/cookie-parser-result?"_qs + name
                                                             : QString::fromUtf8(testCase.location);
        const std::optional<Address> redirected = ResolveAddress(*first, location);
        ASSERT_TRUE(redirected) << location.toStdString();

        const QByteArray actual = store.CookieHeader(*redirected);
        EXPECT_EQ(actual.toStdString(), expected.toStdString());
        if (actual == expected)
            ++passed;
    }
    std::cout << "cookie suite: " << passed << " of " << run << " run cases pass, " << Skipped.size()
              << " skipped\n";
}

} // namespace
