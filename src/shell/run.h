// The application's start: the context built on its own thread, one
// GtkApplication per user (a second launch brings the running one's main
// window to the front and ends), the menu when it starts up, and on the
// first activation the back end's start-up and the main window. Answers
// the process's exit status: 0 at the normal end (the last window closed,
// or Quit), 101 when the application could not be run.
#pragma once

namespace quorvel::shell {

int run(int argc, char** argv);

}  // namespace quorvel::shell
