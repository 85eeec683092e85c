#pragma once
// The ends Windows gives a console program: its console window closed, its user logging off,
// the system shutting down. Each stops the runs as Ctrl+C does, but the process ends as soon
// as the handler returns (and a few seconds later in any case), so the handler holds it open
// until the program has finished: every run stopped after its chunk and recorded.

#include <windows.h>

enum class SessionEndOutcome {
    kNotOurs,   // not such an event: the next handler's
    kIgnored,   // another user's logoff, seen by a program in the services' session
    kFinished,  // the program has finished (or the wait gave up): the process may end
};

// Sets the interrupt flag and waits until ProgramFinished has been called. Called on the
// thread the system starts for a console control event (close, logoff, shutdown); Ctrl+C and
// Ctrl+Break are kNotOurs.
SessionEndOutcome HandleSessionEnd(DWORD consoleEvent);

// The same for the hidden window's WM_ENDSESSION (a program that loads user32, as this one
// does, gets no console event for logoff or shutdown). endSessionFlags: its lParam.
SessionEndOutcome HandleEndSessionMessage(LPARAM endSessionFlags);

// The exit code ProgramFinished was given (130 when the wait gave up).
int FinishedExitCode();
