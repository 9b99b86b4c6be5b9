/*
 * Reads the committed guide animation, the Windows and Linux icons and the Windows resource script
 * from the source tree and holds their contents against fixed values. The GIF and the .ico are
 * taken apart by the test readers, while the script is first compiled by windres into a temporary
 * .res file and its resources are then looked up by type and name. The table IconImages serves
 * both the .ico file and the compiled icon group, so a change to the order or number of images has
 * to be made in the table as well.
 */
#include "GifStructure.h"
#include "WinResources.h"
#include "support/RowName.h"
#include "support/TestFiles.h"
#include "ui/ProgramValues.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

// The slash is added here, so `relative` goes without a leading one. The resource script test
// hands such a path to a process that runs in a temporary folder, so MIRELO_SOURCE_DIR has to be
// an absolute path.
QString SourcePath(const char* relative) {
    return QString::fromUtf8(MIRELO_SOURCE_DIR) + u"/"_qs + QString::fromUtf8(relative);
}

TEST(ResourcesTest, GuideIsAThreeFrameLoopWithTheStoredTiming) {
    const QByteArray committed = test::ReadBytes(SourcePath("res/guide.gif"));
    // Stops here on an unreadable file; otherwise two empty results would compare equal in the
    // next check and say nothing about the embedded guide.
    ASSERT_FALSE(committed.isEmpty());
    EXPECT_EQ(test::ReadBytes(u":/guide.gif"_qs), committed)
        << "the program embeds another guide than the committed one";

    QString error;
    const std::optional<test::GifStructure> gif = test::ReadGif(committed, &error);
    ASSERT_TRUE(gif) << error.toStdString();
    EXPECT_EQ(gif->version, QByteArray("GIF89a"));
    EXPECT_EQ(gif->width, 280);
    EXPECT_EQ(gif->height, 498);
    EXPECT_EQ(gif->globalTableSize, 256);
    // The count is an optional, so this fails both for another number and for a stream without a
    // loop block. In the NETSCAPE2.0 extension 0 means repeating without end.
    EXPECT_EQ(gif->loopCount, 0);
    // Asserted, since the loop below indexes exactly three frames.
    ASSERT_EQ(gif->frames.size(), 3);
    // In 1/100 s: two frames of one second and a last one of three, so one round takes 5 s.
    const int delays[] = {100, 100, 300};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const test::GifFrame& frame = gif->frames[i];
        // Each frame covers the whole 280 x 498 picture. With disposal 1 the old picture stays in
        // place, and as no pixel is transparent, the new frame covers it completely.
        EXPECT_EQ(QRect(frame.left, frame.top, frame.width, frame.height), QRect(0, 0, 280, 498));
        EXPECT_FALSE(frame.localTable);
        EXPECT_FALSE(frame.interlaced);
        // Eight bits per index fit the global table of 256 entries.
        EXPECT_EQ(frame.lzwMinimumCodeSize, 8);
        EXPECT_EQ(frame.disposal, 1);
        EXPECT_TRUE(frame.transparentFlag);
        EXPECT_EQ(frame.transparentIndex, 255);
        EXPECT_EQ(frame.delay, delays[i]);
        // The transparent index is never drawn, so every frame is opaque.
        EXPECT_FALSE(frame.indices.contains(char(255)));
    }
    // Neighbouring frames must differ, or a step of the animation would show no change. The first
    // and the last are not compared.
    EXPECT_NE(gif->frames[0].indices, gif->frames[1].indices);
    EXPECT_NE(gif->frames[1].indices, gif->frames[2].indices);
}

// What one image of the icon must be; `size` stands for both width and height. `colours` is the
// directory's one-byte count: 4 bits give 16, while the 256 of 8 bits do not fit a byte and are
// stored as 0, as for the deeper images.
struct IconRow {
    const char* name;
    int position; // in the .ico and in the resource's icon group
    int size;
    int bits;
    int colours;
};

// 16 at 4 bits, 16 at 8 bits, 256 as PNG, then 48, 32, 24 and 16 at 32 bits.
const IconRow IconImages[] = {
    {.name = "16 px at 4 bits", .position = 0, .size = 16, .bits = 4, .colours = 16},
    {.name = "16 px at 8 bits", .position = 1, .size = 16, .bits = 8, .colours = 0},
    {.name = "256 px as PNG", .position = 2, .size = 256, .bits = 32, .colours = 0},
    {.name = "48 px at 32 bits", .position = 3, .size = 48, .bits = 32, .colours = 0},
    {.name = "32 px at 32 bits", .position = 4, .size = 32, .bits = 32, .colours = 0},
    {.name = "24 px at 32 bits", .position = 5, .size = 24, .bits = 32, .colours = 0},
    {.name = "16 px at 32 bits", .position = 6, .size = 16, .bits = 32, .colours = 0},
};

// The count is checked here because the test per row looks only at positions that have a row and
// would not notice an eighth image.
TEST(ResourcesTest, WindowsIconHoldsSevenImages) {
    const std::optional<QList<test::IconEntry>> entries =
        test::ReadIconDirectory(test::ReadBytes(SourcePath("res/windows/mirelo.ico")), false);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 7);
}

class WindowsIcon : public testing::TestWithParam<IconRow> {};

// Compares the directory entry with its row and then the image bytes the entry points to, so a
// directory that disagrees with the image itself fails too.
TEST_P(WindowsIcon, HoldsTheImageAtItsPosition) {
    const IconRow& row = GetParam();
    const QByteArray ico = test::ReadBytes(SourcePath("res/windows/mirelo.ico"));
    const std::optional<QList<test::IconEntry>> entries = test::ReadIconDirectory(ico, false);
    ASSERT_TRUE(entries);
    ASSERT_LT(row.position, entries->size());
    const test::IconEntry& entry = (*entries)[row.position];
    EXPECT_EQ(entry.width, row.size);
    EXPECT_EQ(entry.height, row.size);
    EXPECT_EQ(entry.bits, row.bits);
    EXPECT_EQ(entry.colours, row.colours);
    // Both fields are 32-bit unsigned, and the cast widens the sum where qsizetype has 64 bits, so
    // that it cannot wrap round to a small number. Without the check, mid() would quietly return a
    // shorter image.
    ASSERT_LE(qsizetype(entry.offset) + entry.bytes, ico.size());
    const QByteArray image = ico.mid(entry.offset, entry.bytes);
    if (row.size == 256) {
        EXPECT_TRUE(image.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(QImage::fromData(image, "PNG").size(), QSize(256, 256));
    } else {
        // A bitmap: its header counts colour and mask rows together.
        ASSERT_GE(image.size(), 40);
        // Width, height and bit depth stand at bytes 4, 8 and 14, all within the 40 bytes asserted
        // above. For the 48 px image the height reads 96.
        const auto* header = reinterpret_cast<const uchar*>(image.constData());
        EXPECT_EQ(qFromLittleEndian<qint32>(header + 4), row.size);
        EXPECT_EQ(qFromLittleEndian<qint32>(header + 8), 2 * row.size);
        EXPECT_EQ(qFromLittleEndian<quint16>(header + 14), row.bits);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsIcon, testing::ValuesIn(IconImages), mirelo::test::RowName{});

struct LinuxIconRow {
    const char* name;
    int size;
};

const LinuxIconRow LinuxIcons[] = {
    {.name = "16 px", .size = 16}, {.name = "24 px", .size = 24},   {.name = "32 px", .size = 32},
    {.name = "48 px", .size = 48}, {.name = "256 px", .size = 256},
};

class LinuxIcon : public testing::TestWithParam<LinuxIconRow> {};

// The size both picks the file and is what the picture must measure: 48 reads
// res/icons/mirelo-48.png and expects 48 x 48. A file that cannot be loaded gives a null image,
// which fails both checks.
TEST_P(LinuxIcon, HasItsSize) {
    const int size = GetParam().size;
    const QImage icon(SourcePath("res/icons/mirelo-") + QString::number(size) + u".png"_qs);
    EXPECT_EQ(icon.size(), QSize(size, size));
    EXPECT_TRUE(icon.hasAlphaChannel());
}

INSTANTIATE_TEST_SUITE_P(Rows, LinuxIcon, testing::ValuesIn(LinuxIcons), mirelo::test::RowName{});

// The attributes of the first element called `name` in a manifest.
QXmlStreamAttributes FirstElement(const QByteArray& xml, const QString& name, QString* error) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // name() is the local name, so a namespace prefix in the manifest makes no difference.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            return reader.attributes();
        }
    }
    *error = reader.hasError() ? reader.errorString() : name + u" missing"_qs;
    // With no attributes a lookup gives an empty string, so the caller's comparison fails and can
    // print `error`, which is written only on this path.
    return {};
}

TEST(ResourcesTest, WindowsResourceScriptCompiles) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString scriptDir = SourcePath("res/windows");
    QProcess windres;
    windres.setWorkingDirectory(out.path()); // the build's directory, not the script's
    // Debian's MinGW binutils come without the MinGW compiler that windres would preprocess with.
    windres.start(u"x86_64-w64-mingw32-windres"_qs,
                  {u"--preprocessor=cpp"_qs, u"--preprocessor-arg=-DRC_INVOKED"_qs, u"-I"_qs, scriptDir,
                   u"-O"_qs, u"res"_qs, u"-i"_qs, scriptDir + u"/mirelo.rc"_qs, u"-o"_qs,
                   out.filePath(u"mirelo.res"_qs)});
    // A machine without the tool fails the test here instead of skipping it.
    ASSERT_TRUE(windres.waitForStarted())
        << "x86_64-w64-mingw32-windres (binutils-mingw-w64-x86-64) is missing";
    ASSERT_TRUE(windres.waitForFinished(60000));
    ASSERT_EQ(windres.exitCode(), 0) << windres.readAllStandardError().toStdString();

    QString error;
    const std::optional<QList<test::WinResource>> resources =
        test::ReadResFile(test::ReadBytes(out.filePath(u"mirelo.res"_qs)), &error);
    ASSERT_TRUE(resources) << error.toStdString();
    // Gives the first resource with this type and name, or null, which the callers assert against
    // before using it. The pointer leads into `resources` and is good as long as that list is left
    // alone.
    auto find = [&](const QString& type, const QString& name) -> const test::WinResource* {
        for (const test::WinResource& resource : *resources) {
            if (resource.type == type && resource.name == name) {
                return &resource;
            }
        }
        return nullptr;
    };

    // Icon group MAINICON with the seven images of the .ico.
    const test::WinResource* group = find(u"#14"_qs, u"MAINICON"_qs);
    ASSERT_NE(group, nullptr);
    const std::optional<QList<test::IconEntry>> entries = test::ReadIconDirectory(group->data, true);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(IconImages[i].name);
        EXPECT_EQ((*entries)[i].width, IconImages[i].size);
        EXPECT_EQ((*entries)[i].bits, IconImages[i].bits);
        // In a group, `offset` holds the id of the image's own resource: an entry with id 5 needs
        // a resource of type "#3" named "#5".
        EXPECT_NE(find(u"#3"_qs, u"#"_qs + QString::number((*entries)[i].offset)), nullptr);
    }

    // The manifest: visual styles and no elevation.
    const test::WinResource* manifest = find(u"#24"_qs, u"#1"_qs);
    ASSERT_NE(manifest, nullptr);
    // An assemblyIdentity can also stand outside a dependency, describing the program itself, so
    // FirstElement could pick the wrong one. This takes the first that follows the start of a
    // dependentAssembly.
    const QXmlStreamAttributes controls = [&] {
        QXmlStreamReader reader(manifest->data);
        bool inDependency = false;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == u"dependentAssembly"_qs) {
                inDependency = true;
            } else if (inDependency && reader.isStartElement() && reader.name() == u"assemblyIdentity"_qs) {
                return reader.attributes();
            }
        }
        return QXmlStreamAttributes();
    }();
    EXPECT_EQ(controls.value(u"name"_qs), u"Microsoft.Windows.Common-Controls"_qs);
    EXPECT_EQ(controls.value(u"version"_qs), u"6.0.0.0"_qs);
    EXPECT_EQ(controls.value(u"processorArchitecture"_qs), u"*"_qs);
    EXPECT_EQ(controls.value(u"language"_qs), u"*"_qs);
    const QXmlStreamAttributes level = FirstElement(manifest->data, u"requestedExecutionLevel"_qs, &error);
    EXPECT_EQ(level.value(u"level"_qs), u"asInvoker"_qs) << error.toStdString();
    EXPECT_EQ(level.value(u"uiAccess"_qs), u"false"_qs);

    // The version block.
    const test::WinResource* version = find(u"#16"_qs, u"#1"_qs);
    ASSERT_NE(version, nullptr);
    const std::optional<test::VersionNode> root = test::ReadVersionInfo(version->data);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->key, u"VS_VERSION_INFO"_qs);
    // The reads below go up to byte 24 of this value, so its size is asserted first.
    ASSERT_EQ(root->value.size(), 52);
    const auto* fixed = reinterpret_cast<const uchar*>(root->value.constData());
    EXPECT_EQ(qFromLittleEndian<quint32>(fixed), 0xFEEF04BDu);
    // A version is two 32-bit numbers, each with two 16-bit parts, the higher part first:
    // 0x00010000 and 0x00000002 make 1.0.0.2.
    EXPECT_EQ(qFromLittleEndian<quint32>(fixed + 8), 0x00010000u);  // file version 1.0
    EXPECT_EQ(qFromLittleEndian<quint32>(fixed + 12), 0x00000002u); // .0.2
    EXPECT_EQ(qFromLittleEndian<quint32>(fixed + 16), 0x00010000u); // product version 1.0
    EXPECT_EQ(qFromLittleEndian<quint32>(fixed + 20), 0x00000000u); // .0.0

    const test::VersionNode* strings = root->Child(u"StringFileInfo"_qs);
    ASSERT_NE(strings, nullptr);
    const test::VersionNode* english = strings->Child(u"040904E4"_qs); // English (US), code page 1252
    ASSERT_NE(english, nullptr);
    const QString product = u"Mirelo[去水印去片尾]"_qs;
    // These five keys carry the same text, and the trace names the one that fails.
    for (const QString& key : {u"ProductName"_qs, u"FileDescription"_qs, u"InternalName"_qs,
                               u"OriginalFilename"_qs, u"Comments"_qs}) {
        SCOPED_TRACE(key.toStdString());
        const test::VersionNode* value = english->Child(key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->Text(), product);
    }
    const test::VersionNode* company = english->Child(u"CompanyName"_qs);
    ASSERT_NE(company, nullptr);
    // The same host as the window's pane 3.
    EXPECT_EQ(company->Text(), u"Tamsel社区("_qs + CommunityHost() + u")"_qs);
    const test::VersionNode* variables = root->Child(u"VarFileInfo"_qs);
    ASSERT_NE(variables, nullptr);
    const test::VersionNode* translation = variables->Child(u"Translation"_qs);
    ASSERT_NE(translation, nullptr);
    // Two little-endian words, 0x0409 and 0x04E4: the same language and code page as in the key
    // 040904E4 of the string block above, which have to agree.
    EXPECT_EQ(translation->value, QByteArray("\x09\x04\xe4\x04", 4));
}

} // namespace
} // namespace mirelo
