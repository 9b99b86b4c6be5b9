#pragma once

#include <QString>
#include <functional>

namespace mirelo {

class TMainForm;

// What start-up reads from the machine; tests give their own.
struct StartupEnvironment {
    // The folder of the running executable. The current directory plays no part.
    QString executableDir;
    // Whether HTTPS works; names what is missing when not.
    std::function<bool(QString* missingWhat)> tlsAvailable;
    // A program installed on the system (decided when it is built) never writes beside itself: it saves
    // into the user's download folder + "Mirelo". One run from its build folder keeps "Temp" beside it.
    bool installed = false;
    // The user's download folder, where an installed program saves.
    QString downloadsDir;
    // The usage guide compiled into the program.
    QString guideResource;

    static StartupEnvironment OfThisProgram();
};

// The two-line message shown when HTTPS cannot work. It names the library files the program shipped
// with when it was first released; users know the message by those names.
QString MissingTlsMessage();

// Start-up work on the newly created window, before it is first shown: the version line, the program's
// folders, the usage guide, the TLS check. An error in a step is shown in an error box and skips the
// steps after it. When TLS is missing the user is told, the home page opened and the application asked
// to quit; the quit takes effect when the event loop runs.
void FormCreate(TMainForm& MainForm, const StartupEnvironment& env);

} // namespace mirelo
