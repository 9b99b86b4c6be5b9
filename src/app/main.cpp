#include "app/FormCreate.h"
#include "ui/TMainForm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Mirelo"_qs);
    QApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));
    QApplication::setDesktopFileName(u"mirelo"_qs);

    mirelo::TMainForm MainForm;
    QApplication::setWindowIcon(MainForm.windowIcon());
    mirelo::FormCreate(MainForm, mirelo::StartupEnvironment::OfThisProgram());
    MainForm.show();
    return QApplication::exec();
}
