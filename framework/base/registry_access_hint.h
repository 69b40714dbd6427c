// The words a person gets when a registry hive cannot be written: which file or
// folder refuses, why, and what to do about it.
#pragma once

#include "tav/platform/files.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// `what` names the hive ("the machine registry"), `database` its file.
// `below_tav_root` tells whether TAV_ROOT placed it: the advice then is another
// TAV_ROOT rather than setting one, and never the package's repair, which knows
// only the standard places.
WStringList RegistryAccessHintLines(const WStringEx& what, const WStringEx& database,
                                    const platform::WriteAccessProblem& problem,
                                    bool below_tav_root);

}  // namespace MRTTAV
