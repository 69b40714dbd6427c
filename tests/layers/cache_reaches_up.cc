// The cache lies below retrieval: this include must not be found.
#include "framework/retrieval/msg_util.h"
