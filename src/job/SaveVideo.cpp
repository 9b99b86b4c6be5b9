#include "job/SaveVideo.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>

namespace mirelo {

QString VideoFileName(const QString& name) {
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0))
            return {};
    }
    return name + u".mp4"_qs;
}

SaveResult SaveVideo(const QString& dir, const QString& name, const QByteArray& data, bool replaceExisting) {
    SaveResult result;
    const QString fileName = VideoFileName(name);
    if (fileName.isEmpty()) {
        result.status = SaveResult::Status::BadName;
        result.error = u"the item id is no plain file name"_qs;
        return result;
    }
    result.path = dir + fileName;
    // A kept file needs no bytes: the job skips the download of a video the folder already holds.
    if (!replaceExisting && QFileInfo(result.path).isFile()) {
        result.status = SaveResult::Status::Kept;
        return result;
    }
    if (data.isEmpty()) {
        result.status = SaveResult::Status::NothingToSave;
        result.error = u"the download delivered no bytes"_qs;
        return result;
    }
    // QSaveFile writes beside the target and renames on commit, so readers never see half a video.
    QSaveFile file(result.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.write(data) != data.size()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.status = SaveResult::Status::Saved;
    return result;
}

} // namespace mirelo
