/*
 * Passes argc and argv to TavmsgMain and returns its exit code.
 */
#include "tools/tavmsg/tavmsg_main.h"

int main(int argc, char** argv) { return MRTTAV::tavmsg::TavmsgMain(argc, argv); }
