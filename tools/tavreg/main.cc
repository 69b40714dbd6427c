/*
 * Entry point that forwards main()'s arguments to TavregMain and returns its code.
 */
#include "tools/tavreg/tavreg_main.h"

int main(int argc, char** argv) { return MRTTAV::tavreg::TavregMain(argc, argv); }
