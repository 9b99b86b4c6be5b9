/*
 * Creates the application and its window, runs the start-up steps before showing it, and passes
 * the event loop's status to ProgramExit.
 */
#include "app/FormCreate.h"
#include "app/ProgramExit.h"
#include "ui/TMainForm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Mirelo"_qs);
    QApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));
    QApplication::setDesktopFileName(u"mirelo"_qs);

    mirelo::TMainForm MainForm;
    QApplication::setWindowIcon(MainForm.windowIcon());
    mirelo::StartupEnvironment env = mirelo::StartupEnvironment::OfThisProgram();
    // OfThisProgram leaves this false; it must be set before FormCreate, which picks the save
    // folder by it.
    env.installed = MIRELO_INSTALLED_BUILD != 0;
    mirelo::FormCreate(MainForm, env);
    MainForm.show();
    const int status = QApplication::exec();
    // Returns only when no job is left running; otherwise the process ends inside.
    return mirelo::ProgramExit(MainForm, status);
}
