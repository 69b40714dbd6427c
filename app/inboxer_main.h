// Inboxer's entry point, apart from main() so that it can be tested.
#pragma once

namespace MRTTAV {

// Runs the program on `argc`/`argv` as main() received them, writing to standard
// output. Returns the exit code: 0 after a retrieval run, 1 when the program cannot
// start (start-up failure, 3 to 6 arguments not given, no license or source
// identifier) or the run cannot begin.
int InboxerMain(int argc, char** argv);

}  // namespace MRTTAV
