/*
 * Entry point: hands the arguments to TavserverMain and returns its exit code.
 */
#include "tools/tavserver/tavserver_main.h"

int main(int argc, char** argv) { return MRTTAV::tavserver::TavserverMain(argc, argv); }
