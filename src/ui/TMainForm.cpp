/*
 * Builds the main window, starts jobs from its button and offers what a job needs of a window:
 * status text, log lines, prompts and the opening of files. A click on Button1 stores the trimmed
 * link, switches the button to its started state and passes the link through StartJob to the
 * JobSupervisor, which was given this window. Every message box goes through MessageBoxes.
 * Button1's Tag holds the state, 0 for idle and 1 for started. Controls have to exist before
 * LayOutStatusBar runs, and Jobs->Shutdown() comes before the window goes.
 */
#include "ui/TMainForm.h"

#include "job/IdLanes.h"
#include "job/JobSupervisor.h"
#include "job/TCaiThread.h"
#include "text/StringRules.h"
#include "ui/ProgramValues.h"
#include "ui/StatusPane.h"
#include "ui/TagButton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QUrl>

namespace mirelo {

namespace {

const QString IdleCaption = u"解析下载"_qs;
const QString StartedCaption = u"停止"_qs;
const QString StartedText = u"开始解析视频数据..."_qs;

// Panes 1 and 2 end at 160 + 212 = 372, so a window at least 492 pixels wide keeps pane 3 clear of
// them.
constexpr int Pane1Width = 160;
constexpr int Pane2Width = 212;
constexpr int Pane3Width = 120;

// Tahoma where it is installed; the CJK faces draw the Chinese captions it has no glyphs for.
QFont WindowFont() {
    QFont font;
    font.setFamilies({u"Tahoma"_qs, u"WenQuanYi Micro Hei"_qs, u"Microsoft YaHei"_qs, u"SimSun"_qs,
                      u"Noto Sans CJK SC"_qs});
    // 8 * 96 / 72 is 10.67, rounded up. A size in pixels stays in step with the fixed pixel
    // geometry of the controls whatever the screen's dpi.
    font.setPixelSize(11); // 8 points at 96 dpi
    return font;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 256}) {
        icon.addFile(u":/icons/mirelo-%1.png"_qs.arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), m_lanes(std::make_shared<IdLanes>(IdLanes::Later::RunAfterFirst)) {
    setObjectName(u"MainForm"_qs);
    setWindowTitle(u"Mirelo - 去水印去片尾"_qs);
    setWindowIcon(ProgramIcon());
    setFont(WindowFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    resize(ClientWidth, ClientHeight);
    CreateControls();
    // Needed although resizeEvent does the same: a widget not yet shown gets its resize event only
    // when it is about to be shown.
    LayOutStatusBar();
    Button1->setFocus();
    // One standing of the item sources for the session: item-info is asked first when the window opens and
    // goes behind the others only after it has refused everyone.
    JobSettings settings;
    settings.standing = std::make_shared<SourceStanding>();
    Jobs = new JobSupervisor(*this, std::move(settings), this);
    StartJob = [this](const QString& shareLink) { Jobs->StartJob(TCaiThread::ParseAndDownload, shareLink); };
}

// The body runs before the members and child widgets are destroyed, so Shutdown still finds them
// in place. After a close this is a further call, so Shutdown has to bear being repeated.
TMainForm::~TMainForm() {
    // A window that goes without being closed must still leave no job holding on to it.
    Jobs->Shutdown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing ends the program: running jobs are cancelled, and none of them saves, prompts or touches
    // a control from here on.
    Jobs->Shutdown();
    QWidget::closeEvent(event);
}

void TMainForm::CreateControls() {
    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_qs);
    Image1->setGeometry(8, 48, 280, 498);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    Memo1->setGeometry(327, 176, 274, 89);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->hide();

    Button1 = new TagButton(IdleCaption, this);
    Button1->setObjectName(u"Button1"_qs);
    Button1->setGeometry(411, 19, 75, 25);
    Button1->setToolTip(u"解析并下载视频到Temp文件夹下"_qs);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);

    LabeledEdit1 = new QLineEdit(ExampleShareLink(), this);
    LabeledEdit1->setObjectName(u"LabeledEdit1"_qs);
    LabeledEdit1->setGeometry(8, 21, 397, 21);
    LabeledEdit1Label = new QLabel(u"抖音视频地址"_qs, this);
    LabeledEdit1Label->setObjectName(u"LabeledEdit1Label"_qs);
    // Above the box, 3 pixels apart.
    LabeledEdit1Label->setGeometry(8, 21 - 3 - 13, 72, 13);
    LabeledEdit1Label->setBuddy(LabeledEdit1);

    RzStatusBar1 = new QWidget(this);
    RzStatusBar1->setObjectName(u"RzStatusBar1"_qs);
    RzStatusPane1 = new StatusPane(RzStatusBar1);
    RzStatusPane1->setObjectName(u"RzStatusPane1"_qs);
    RzStatusPane2 = new StatusPane(RzStatusBar1);
    RzStatusPane2->setObjectName(u"RzStatusPane2"_qs);

    RzCheckBox1 = new QCheckBox(u"输出文本"_qs, this);
    RzCheckBox1->setObjectName(u"RzCheckBox1"_qs);
    RzCheckBox1->setGeometry(327, 155, 67, 15);
    RzCheckBox1->hide();

    RzStatusPane3 = new StatusPane(RzStatusBar1);
    RzStatusPane3->setObjectName(u"RzStatusPane3"_qs);
    RzStatusPane3->setText(CommunityName() + u" "_qs + CommunityHost());
    RzStatusPane3->setCursor(Qt::PointingHandCursor);
    connect(RzStatusPane3, &StatusPane::clicked, this, &TMainForm::RzStatusPane3Click);

    m_sizeGrip = new QSizeGrip(RzStatusBar1);

    // Tab order of the window description: Memo1, Button1, LabeledEdit1, the status bar, RzCheckBox1.
    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, LabeledEdit1);
    setTabOrder(LabeledEdit1, RzCheckBox1);
}

void TMainForm::LayOutStatusBar() {
    // Docked at the bottom across the full width; panes 1 and 2 keep to the left, pane 3 to the right.
    RzStatusBar1->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
    RzStatusPane1->setGeometry(0, 0, Pane1Width, StatusBarHeight);
    RzStatusPane2->setGeometry(Pane1Width, 0, Pane2Width, StatusBarHeight);
    RzStatusPane3->setGeometry(width() - Pane3Width, 0, Pane3Width, StatusBarHeight);
    // The grip is never taller or wider than the bar is high, so it stays inside the bar's lower
    // right corner.
    const QSize grip = m_sizeGrip->sizeHint().boundedTo(QSize(StatusBarHeight, StatusBarHeight));
    m_sizeGrip->setGeometry(width() - grip.width(), StatusBarHeight - grip.height(), grip.width(),
                            grip.height());
    // The grip covers the right end of pane 3. Kept on top, it gets the mouse there, and a drag to
    // resize is not taken for a click on the pane.
    m_sizeGrip->raise();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutStatusBar();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres the window on its first show only, so a later hide and show keeps the place the user
    // gave it. Spontaneous show events come from the window system, for example when a minimised
    // window is restored.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        if (const QScreen* where = screen()) {
            // move() places the corner of the frame, not of the client area, so it is the frame's
            // rectangle that is centred.
            QRect frame = frameGeometry();
            frame.moveCenter(where->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

void TMainForm::SetBarText(const QString& Str) {
    if (RzStatusPane2->text() != Str) {
        RzStatusPane2->setText(Str);
    }
}

void TMainForm::Msg(const QString& S, int H) {
    // Only the sign of H counts: below 0 the box has no owner, otherwise this window owns it.
    MessageBoxes({QMessageBox::Information, MessageCaption(), S, QMessageBox::Ok, QMessageBox::Ok,
                  QMessageBox::Ok, H < 0 ? nullptr : this});
}

void TMainForm::OpenURL(const QString& URL) {
    if (URL.isEmpty()) {
        return;
    }
    QDesktopServices::openUrl(QUrl(URL));
}

void TMainForm::ShowErrorBox(const QString& message) {
    MessageBoxes({QMessageBox::Critical, MessageCaption(), message, QMessageBox::Ok, QMessageBox::Ok,
                  QMessageBox::Ok, nullptr});
}

void TMainForm::Button1Click() {
    // The button is a switch: a click at Tag 0 starts a job, a click at Tag 1 only puts the button
    // back. The click after that starts another job, even if the earlier one is still running.
    if (Button1->Tag == 0) {
        ShareLink = TrimControl(LabeledEdit1->text());
        // Button and status text change before StartJob is called, so a reset or a status text
        // that comes during the call is not overwritten afterwards.
        Button1->Tag = 1;
        Button1->setText(StartedCaption);
        SetBarText(StartedText);
        if (StartJob) {
            StartJob(ShareLink);
        }
    } else {
        // The running job is left alone: it saves, prompts and resets the window when it ends.
        Button1->Tag = 0;
        Button1->setText(IdleCaption);
    }
}

void TMainForm::RzStatusPane3Click() {
    OpenURL(HomePageUrl());
}

// Makes the next click a start again, whether or not the user has already switched the button
// back.
void TMainForm::ResetButton() {
    Button1->Tag = 0;
    Button1->setText(IdleCaption);
}

void TMainForm::AppendLog(const QString& line) {
    Memo1->appendPlainText(line);
}

// The box starts hidden and unchecked, so the answer is false until something checks it.
bool TMainForm::LogEnabled() {
    return RzCheckBox1->isChecked();
}

QString TMainForm::DownloadDir() {
    return TempDir;
}

// The caller gets a share in the ownership, so the lanes last as long as anyone holds them, even
// beyond the window.
std::shared_ptr<IdLanes> TMainForm::Lanes() {
    return m_lanes;
}

MessageBoxRequest TMainForm::OpenPrompt(const QString& videoName) {
    return DonePrompt(u"视频 "_qs + videoName + u".mp4 下载完毕！"_qs);
}

MessageBoxRequest TMainForm::PostPrompt(const QString& postId) {
    return DonePrompt(u"图集 "_qs + postId + u" 下载完毕！"_qs);
}

// Cancel is both the default and the escape button, so neither Enter on the untouched box nor Esc
// opens anything. BuildMessageBox turns the CR LF into a plain LF.
MessageBoxRequest TMainForm::DonePrompt(const QString& done) {
    return {QMessageBox::Information,
            MessageCaption(),
            done + u"\r\n"_qs + u"是否打开？"_qs,
            QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Cancel,
            QMessageBox::Cancel,
            nullptr};
}

// Only asks; opening is left to the caller. Any answer but Cancel counts as yes, which is exact as
// long as the box offers just OK and Cancel.
bool TMainForm::AskOpen(const QString& videoName) {
    return MessageBoxes(OpenPrompt(videoName)) != QMessageBox::Cancel;
}

bool TMainForm::AskOpenPost(const QString& postId) {
    return MessageBoxes(PostPrompt(postId)) != QMessageBox::Cancel;
}

void TMainForm::OpenFile(const QString& path) {
    // fromLocalFile takes the path literally; parsed as an address, a "#" in a file name would
    // begin a fragment and cut the name short.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace mirelo
