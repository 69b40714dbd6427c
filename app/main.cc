/*
 * Process entry point that passes the command line unchanged to InboxerMain and exits with its
 * result.
 */
#include "app/inboxer_main.h"

int main(int argc, char** argv) { return MRTTAV::InboxerMain(argc, argv); }
