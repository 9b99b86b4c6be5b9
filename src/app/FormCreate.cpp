#include "app/FormCreate.h"

#include "app/GuideFile.h"
#include "net/TlsSupport.h"
#include "text/ErrorOut.h"
#include "ui/GuideAnimation.h"
#include "ui/ProgramValues.h"
#include "ui/StatusPane.h"
#include "ui/TMainForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace mirelo {

namespace {

const QString GuideFileName = u"LC.gif"_qs;
constexpr int GuideSpeed = 100;

QString WithSeparator(const QString& folder) {
    QString native = QDir::toNativeSeparators(folder);
    if (!native.endsWith(QDir::separator())) {
        native += QDir::separator();
    }
    return native;
}

// "Temp" beside the program, as the program always did; an installed program's folder belongs to the
// system (a package would leave the folder behind), so it saves into the user's downloads instead. Which
// one is fixed when the program is built, not guessed from the folder's permissions: root may write
// anywhere.
QString ChooseTempDir(const QString& appDir, const StartupEnvironment& env) {
    if (env.installed) {
        return WithSeparator(env.downloadsDir + u"/Mirelo"_qs);
    }
    return WithSeparator(appDir + u"Temp"_qs);
}

// The guide goes through a file of its own name (see GuideFile.h), written without following links.
bool UnpackGuide(const QString& resource, const QString& path, QString* error) {
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly)) {
        return Fail(error, u"找不到资源 \"%1\"：%2"_qs.arg(resource, source.errorString()));
    }
    return WriteGuideFile(path, source.readAll(), error);
}

// The picture is read back from the file and its decoder chosen by the file's extension; afterwards
// it lives in memory only, so the file can go.
bool LoadGuide(TMainForm& MainForm, const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = ReadGuideFile(path, error);
    if (!bytes) {
        return false;
    }
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    QString why;
    std::unique_ptr<GuideAnimation> guide = GuideAnimation::Load(*bytes, format, &why);
    if (!guide) {
        return Fail(error, u"无法读取图片 \"%1\"：%2"_qs.arg(QDir::toNativeSeparators(path), why));
    }
    guide->SetAnimationSpeed(GuideSpeed);
    guide->SetAnimate(true);
    guide->ShowOn(MainForm.Image1);
    guide.release()->setParent(MainForm.Image1);
    return true;
}

} // namespace

StartupEnvironment StartupEnvironment::OfThisProgram() {
    StartupEnvironment env;
    env.executableDir = QCoreApplication::applicationDirPath();
    env.tlsAvailable = [](QString* missingWhat) { return TlsAvailable(missingWhat); };
    env.downloadsDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (env.downloadsDir.isEmpty()) {
        env.downloadsDir = QDir::homePath();
    }
    env.guideResource = u":/guide.gif"_qs;
    return env;
}

QString MissingTlsMessage() {
    return u"缺少程序运行必要的libeay32.dll或ssleay32.dll文件，"_qs + u"\r\n"_qs +
           u"请到Tamsel官网下载完整版Mirelo。"_qs;
}

void FormCreate(TMainForm& MainForm, const StartupEnvironment& env) {
    MainForm.RzStatusPane1->setText(VersionText());
    MainForm.AppDir = WithSeparator(env.executableDir);
    MainForm.TempDir = ChooseTempDir(MainForm.AppDir, env);
    // Whether this worked shows in the next step, which cannot write the guide otherwise.
    if (!QFileInfo(MainForm.TempDir).isDir()) {
        QDir().mkpath(MainForm.TempDir);
    }

    const QString guideFile = MainForm.TempDir + GuideFileName;
    QString error;
    if (!UnpackGuide(env.guideResource, guideFile, &error) || !LoadGuide(MainForm, guideFile, &error)) {
        MainForm.ShowErrorBox(error);
        return;
    }
    QFile::remove(guideFile); // a file left behind does no harm

    QString missing;
    if (!env.tlsAvailable(&missing)) {
        qWarning("HTTPS is not available: %s", qUtf8Printable(missing));
        MainForm.Msg(MissingTlsMessage(), -1);
        MainForm.OpenURL(HomePageUrl());
        // Ends the event loop at its first turn, once the window is shown.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}

} // namespace mirelo
