#pragma once
// The calibrated decision as every detection subcommand and window words it:
// one shape for the text line, the warning and the JSON object, whatever the
// media, so that scripts and users read the four programs alike.
#include <string>

#include "cmdline/json.h"

namespace cmdline {

/// "Calibrated decision: found (false-alarm probability 3.2e-06)"
std::string calibratedLine(const std::string& decision, double falseAlarm);

/// The standard-error warning when the mark test says found and the
/// calibrated decision (here not "found") does not.
std::string calibratedWarning(const std::string& decision, double falseAlarm);

/// {"decision": …, "false_alarm": …, "method": …}
JsonObject calibratedJson(const std::string& decision, double falseAlarm, const std::string& method);

}  // namespace cmdline
