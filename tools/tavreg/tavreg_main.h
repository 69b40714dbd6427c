// The tavreg program as a function, so that tests run it in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace MRTTAV::tavreg {

// Runs tavreg with the arguments after the program name (narrow text in the
// locale's encoding). Questions asked without /f or /y read their answers from
// `in`. Returns the exit code: 0 on success (and for "/?"), 1 for a wrong call
// (the error line and the usage go to `err`), a missing key or value, bad data,
// a registry database that cannot be used, a file that cannot be read or
// written, a file that is not a registry script, and an answer of no.
int TavregMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

// The same with main()'s arguments and the standard streams.
int TavregMain(int argc, char** argv);

}  // namespace MRTTAV::tavreg
