#include "app/ProgramExit.h"

#include "job/JobSupervisor.h"
#include "ui/TMainForm.h"

#include <cstdio>
#include <cstdlib>

namespace mirelo {

int ProgramExit(TMainForm& MainForm, int status) {
    // The close has waited its bound already; asking again waits no longer than that first bound.
    if (MainForm.Jobs->Shutdown())
        return status;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace mirelo
