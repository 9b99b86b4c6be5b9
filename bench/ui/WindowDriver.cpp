#include "job/JobSupervisor.h"
#include "ui/TMainForm.h"
#include "ui/TagButton.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <cstdio>

// Runs one whole job through the real window, as a press of its button does, against an item-info
// address of the bench's own, and ends when the job has ended; the prompt is answered with Cancel. For
// download_bench.sh to measure the window's peak memory beside the command line's.
// Usage: bench_window LINK ENDPOINT CA_FILE OUTPUT_DIR   (QT_QPA_PLATFORM=offscreen needs no display)
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: bench_window LINK ENDPOINT CA_FILE OUTPUT_DIR\n");
        return 2;
    }
    mirelo::TMainForm form;
    form.TempDir = QDir(args[4]).absolutePath() + u'/';
    mirelo::JobSettings settings;
    settings.endpoint = args[2];
    settings.caFile = args[3];
    form.Jobs->SetSettings(settings);
    QString prompt;
    form.MessageBoxes = [&prompt](const mirelo::MessageBoxRequest& request) {
        prompt = request.text;
        return QMessageBox::Cancel;
    };
    form.show();
    form.LabeledEdit1->setText(args[1]);
    form.Button1->click();
    const QDeadlineTimer deadline(std::chrono::minutes(10));
    while (form.Jobs->RunningJobs() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (prompt.isEmpty()) {
        std::fprintf(stderr, "bench_window: the job ended without the completion prompt\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(prompt));
    return 0;
}
