#pragma once

#include "job/JobHost.h"
#include "support/QtPrinting.h"
#include "support/SimulatedService.h"
#include "support/TestFiles.h"
#include "support/VideoBytes.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Image posts as the service serves them today: the share link leading to /share/note/, three images
// each listed in three formats, one a live photo with its clip, a slideshow soundtrack as the post's
// "video", and image hosts that misbehave. One table for every front end: the test host, the window and
// the command line run the same rows.
namespace mirelo::test {

inline const QByteArray PostId = "7301234567890123456";

using Variant = SimulatedService::ImageVariant;

// A file the folder should hold after the job, and the bytes the service served for it.
struct ExpectedFile {
    QString name; // "ID_01.jpg"
    std::function<QByteArray(const SimulatedService&)> bytes;
};

inline ExpectedFile ImageFile(int image, Variant variant) {
    static const char* const endings[] = {"webp", "jpg", "heic"};
    return {QString::fromLatin1(PostId) + u"_%1."_qs.arg(image + 1, 2, 10, QChar(u'0')) +
                QString::fromLatin1(endings[int(variant)]),
            [image, variant](const SimulatedService& service) {
                return service.ImageBytes(PostId, image, variant);
            }};
}

inline ExpectedFile ClipFile(int image) {
    return {QString::fromLatin1(PostId) + u"_%1.mp4"_qs.arg(image + 1, 2, 10, QChar(u'0')),
            [image](const SimulatedService& service) { return service.ClipBytes(PostId, image); }};
}

struct PostRow {
    const char* name;
    std::function<void(SimulatedService::Item&)> arrange = {};
    // Expected: every file the folder holds afterwards, and how the job ends.
    std::vector<ExpectedFile> files = {};
    JobStep failedAt = JobStep::None;
    QString step = {};   // the command line's words for failedAt
    QString reason = {}; // part of the reason
    // Addresses that must have been asked for, and ones that must not, besides the rules of every row.
    std::function<void(const SimulatedService&)> check = {};
};

// Three images, the second a live photo.
inline SimulatedService::Item PostItem() {
    SimulatedService::Item item;
    item.id = PostId;
    item.images.resize(3);
    item.images[1].clip = MakeVideo(48 * 1024, 61);
    return item;
}

inline std::vector<PostRow> PostRows() {
    using Host = SimulatedService::ImageHost;
    const std::vector<ExpectedFile> whole{ImageFile(0, Variant::Jpeg), ImageFile(1, Variant::Jpeg),
                                          ClipFile(1), ImageFile(2, Variant::Jpeg)};
    return {
        {.name = "three images and a live photo's clip", .files = whole},
        {.name = "a slides share link",
         .arrange = [](SimulatedService::Item& item) { item.share = SimulatedService::SharePage::Slides; },
         .files = whole},
        {.name = "first address of the second image answers 404",
         .arrange = [](SimulatedService::Item& item) { item.images[1].missing = {Variant::Jpeg}; },
         .files = {ImageFile(0, Variant::Jpeg), ImageFile(1, Variant::Webp), ClipFile(1),
                   ImageFile(2, Variant::Jpeg)},
         .check =
             [](const SimulatedService& service) {
                 EXPECT_TRUE(service.Requested(service.ImageUrl(PostId, 1, Variant::Jpeg)));
                 EXPECT_FALSE(service.Requested(service.ImageUrl(PostId, 1, Variant::Heic)));
             }},
        {.name = "WebP bytes labelled as JPEG are saved as WebP",
         .arrange = [](SimulatedService::Item& item) { item.images[0].host = Host::WebpAsJpeg; },
         .files = {{QString::fromLatin1(PostId) + u"_01.webp"_qs,
                    [](const SimulatedService& service) {
                        return service.ImageBytes(PostId, 0, Variant::Jpeg);
                    }},
                   ImageFile(1, Variant::Jpeg),
                   ClipFile(1),
                   ImageFile(2, Variant::Jpeg)}},
        {.name = "an image host that announces no length",
         .arrange = [](SimulatedService::Item& item) { item.images[2].host = Host::Unsized; },
         .files = whole},
        {.name = "the third image's host sends an HTML page",
         .arrange = [](SimulatedService::Item& item) { item.images[2].host = Host::Html; },
         .files = {ImageFile(0, Variant::Jpeg), ImageFile(1, Variant::Jpeg), ClipFile(1)},
         .failedAt = JobStep::Download,
         .step = u"download"_qs,
         .reason = u"image 3: "_qs},
        {.name = "the second image's host closes halfway without a length",
         .arrange = [](SimulatedService::Item& item) { item.images[1].host = Host::CutShort; },
         .files = {ImageFile(0, Variant::Jpeg)},
         .failedAt = JobStep::Download,
         .step = u"download"_qs,
         .reason = u"image 2: "_qs},
        // Four addresses of an image are tried, and a post ends at its first image that none serves:
        // the image's own addresses behind them and the third image are never asked for.
        {.name = "an image whose first four addresses cannot be reached ends the post",
         .arrange = [](SimulatedService::Item& item) { item.images[1].unreachable = 29; },
         .files = {ImageFile(0, Variant::Jpeg)},
         .failedAt = JobStep::Download,
         .step = u"download"_qs,
         .reason = u"image 2: "_qs,
         .check =
             [](const SimulatedService& service) {
                 for (const int image : {1, 2})
                     for (const QString& url : service.ImageUrls(PostId, image))
                         EXPECT_FALSE(service.Requested(url)) << url.toStdString();
                 EXPECT_FALSE(service.Requested(service.ClipUrl(PostId, 1)));
             }},
        {.name = "a live photo whose clip is gone",
         .arrange = [](SimulatedService::Item& item) { item.images[1].clipMissing = true; },
         .files = {ImageFile(0, Variant::Jpeg), ImageFile(1, Variant::Jpeg)},
         .failedAt = JobStep::Download,
         .step = u"download"_qs,
         .reason = u"the clip of image 2: "_qs},
    };
}

// What every row holds whatever the front end: the files and their bytes, nothing else in the folder
// (no part of a failed image, nothing under a false extension), and no watermarked copy or slideshow
// soundtrack ever asked for.
inline void ExpectFolderAsTheRowSays(const SimulatedService& service, const QString& folder,
                                     const PostRow& row) {
    QStringList expected;
    for (const ExpectedFile& file : row.files) {
        expected.append(file.name);
        EXPECT_EQ(ReadFile(folder + u'/' + file.name), file.bytes(service)) << file.name.toStdString();
    }
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    for (int image = 0; image < 3; ++image)
        for (const QString& watermarked : service.WatermarkedUrls(PostId, image))
            EXPECT_FALSE(service.Requested(watermarked)) << watermarked.toStdString();
    EXPECT_FALSE(service.Requested(service.SoundtrackUrl(PostId)));
    if (row.check)
        row.check(service);
}

} // namespace mirelo::test
