/*
 * Words a calibrated decision and its false-alarm probability as a report line, a warning or a
 * JSON object.
 */
#include "cmdline/calibrated.h"

#include <cstdio>

namespace cmdline {

namespace {

// Keeps two significant digits: 0.01234 becomes "0.012" and 0.0000123 becomes "1.2e-05".
std::string probability(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", p);
  return buf;
}

}  // namespace

std::string calibratedLine(const std::string& decision, double falseAlarm) {
  return "Calibrated decision: " + decision + " (false-alarm probability " + probability(falseAlarm) + ")";
}

std::string calibratedWarning(const std::string& decision, double falseAlarm) {
  return "warning: the mark test says found, but the calibrated decision is \"" + decision +
         "\" (false-alarm probability " + probability(falseAlarm) + ")";
}

JsonObject calibratedJson(const std::string& decision, double falseAlarm, const std::string& method) {
  JsonObject o;
  // The JSON form passes the double itself, so it is not rounded to two digits.
  o.add("decision", decision).add("false_alarm", falseAlarm).add("method", method);
  return o;
}

}  // namespace cmdline
