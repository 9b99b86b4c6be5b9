#pragma once

#include "job/JobHost.h"
#include "ui/MessageBoxes.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSizeGrip;

namespace mirelo {

class IdLanes;
class JobSupervisor;
class StatusPane;
class TagButton;

// The program's one window: the link box, the start/stop button, the usage guide and the status bar.
// It is also the host that download jobs report to.
class TMainForm : public QWidget, public JobHost {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 494;
    static constexpr int ClientHeight = 571;
    static constexpr int StatusBarHeight = 19;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The controls; the window owns them.
    QPlainTextEdit* Memo1 = nullptr;   // the jobs' log; never shown
    TagButton* Button1 = nullptr;      // Tag 0: idle, 1: a job was started from the button
    QLineEdit* LabeledEdit1 = nullptr; // the link box
    QLabel* LabeledEdit1Label = nullptr;
    QWidget* RzStatusBar1 = nullptr;
    StatusPane* RzStatusPane1 = nullptr; // version line
    StatusPane* RzStatusPane2 = nullptr; // progress text
    StatusPane* RzStatusPane3 = nullptr; // the community's host; a click opens its home page
    QCheckBox* RzCheckBox1 = nullptr;    // whether jobs log their addresses; never shown
    QLabel* Image1 = nullptr;            // the usage guide

    // Values of the run: the executable's folder and the download folder (each ending with a
    // separator, set at start-up) and the trimmed link of the latest start.
    QString AppDir;
    QString TempDir;
    QString ShareLink;

    // Runs the window's download jobs side by side and cancels them when the window closes.
    JobSupervisor* Jobs = nullptr;
    // Starts a download job for a share link (through Jobs). The job owns itself; the window keeps no
    // reference.
    std::function<void(const QString& shareLink)> StartJob;
    // Shows modal boxes; tests put their own in place.
    MessageBoxPresenter MessageBoxes = ExecMessageBox;

    // Progress text in status pane 2; the empty text clears it.
    void SetBarText(const QString& Str) override;
    // An information box with OK; owned by this window, or by none when H is negative.
    void Msg(const QString& S, int H);
    // Opens an address with the desktop's handler; nothing for the empty address.
    void OpenURL(const QString& URL);
    // The box an error of start-up is shown in.
    void ShowErrorBox(const QString& message);

    // JobHost
    void ResetButton() override;
    void AppendLog(const QString& line) override;
    bool LogEnabled() override;
    QString DownloadDir() override;
    std::shared_ptr<IdLanes> Lanes() override;
    bool AskOpen(const QString& videoName) override;
    bool AskOpenPost(const QString& postId) override;
    void OpenFile(const QString& path) override;

    // The completion prompt for a saved video, and for an image post whose images are all saved: the
    // same box, buttons and default.
    static MessageBoxRequest OpenPrompt(const QString& videoName);
    static MessageBoxRequest PostPrompt(const QString& postId);

private:
    static MessageBoxRequest DonePrompt(const QString& done);

public slots:
    void Button1Click();
    void RzStatusPane3Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void LayOutStatusBar();

    QSizeGrip* m_sizeGrip = nullptr;
    bool m_placed = false;
    // A second press for a video still downloading waits for the first job, then saves and prompts too.
    std::shared_ptr<IdLanes> m_lanes;
};

} // namespace mirelo
