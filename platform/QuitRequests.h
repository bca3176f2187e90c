#pragma once

// Requests to quit that reach a program from outside its window. On Linux these are signals: SIGINT (Ctrl+C in
// the terminal that started it) and SIGTERM (a logout, a shutdown, `kill`), which by default end the program on
// the spot, before it has saved anything. On Windows the application is a windowed program without a console,
// so no console control event reaches it; the session's end arrives as WM_QUERYENDSESSION, which the framework
// already turns into the application's quit request.

namespace tovir::platform
{
/** From now on SIGINT and SIGTERM are recorded instead of ending the program, for the program's message thread
    to take up with takeQuitRequest and quit as its window's close button does. The handler only sets a flag, so
    it is safe whatever thread the signal interrupts. Each handler serves once: a second SIGINT or SIGTERM ends
    the program at once, as before, should the quit itself not come to an end. Does nothing on Windows. */
void catchQuitRequests();

/** True when a quit request has arrived since the last call; the request is then taken. Any thread. */
bool takeQuitRequest();
} // namespace tovir::platform
