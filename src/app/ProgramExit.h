#pragma once

namespace mirelo {

class TMainForm;

// main()'s last step once the event loop has ended: gives `status` back when every job of the window has
// ended. A job that outlived the close's bound (a transfer that did not heed its cancel in time) still runs
// on its own thread and uses the HTTP and TLS libraries' global state; static destructors would free that
// state under it. Then the process ends here with `status`, flushing the standard streams but running no
// destructor.
int ProgramExit(TMainForm& MainForm, int status);

} // namespace mirelo
