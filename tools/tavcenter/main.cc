/*
 * Hands the program's arguments to TavcenterMain and returns its exit code.
 */
#include "tools/tavcenter/tavcenter_main.h"

int main(int argc, char** argv) { return MRTTAV::tavcenter::TavcenterMain(argc, argv); }
