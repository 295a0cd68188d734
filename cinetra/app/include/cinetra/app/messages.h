#pragma once
// The texts a run shows: error messages by code, and the outcome of a cast
// or a detection.
#include <cstdint>
#include <string>

#include "cinetra/run/detect_range.h"
#include "cinetra/run/frame_source.h"

namespace cinetra::app {

/// Text of a user error code; "Error (undetermined)" for codes outside the table.
std::string errorText(int32_t code);
/// Title of the error message box: "Error <code>".
std::string errorTitle(int32_t code);

/// Title of a detection outcome.
inline constexpr const char* kDetectionTitle = "Cinet Detection";
/// The question asked after a successful cast.
inline constexpr const char* kCastSuccessText =
    "Casting process was successful \n\n Do you want to verify watermark detection ?";
inline constexpr const char* kCastSuccessTitle = "Cinet Message";
/// Shown when no input (or output) type with a source (sink) is selected.
inline constexpr const char* kNoCastingText = "Current Casting Process is not available";
inline constexpr const char* kNoDetectionText = "Current Detection Process is not available";
inline constexpr const char* kNotAvailableTitle = "Cinetmessage";

/// "File Info : " text before any file information was read.
inline constexpr const char* kNoFileInfoText = "Select File and press <Set/Get Info> button";

/// "File Info : " text of the file information of an input of type @p type
/// (a raw YUV sequence of mode 0 has its own form).
std::string fileInfoText(int32_t type, const FileInfo& info);

/// Outcome message of a detection over from..to.
/// @param stopOnFinding whether Stop on finding was on
/// @param certainty c (shown as a percentage)
std::string detectionOutcome(bool stopOnFinding, const DetectOutcome& outcome, int32_t from, int32_t to,
                             double certainty);

/// "Calibrated decision: found (false-alarm probability 3.2e-06)".
std::string calibratedLine(const CalibratedDecision& decision);

/// The warning for standard error when the mark test found the mark and the
/// calibrated decision does not; empty otherwise.
std::string calibratedWarning(bool markTestFound, const CalibratedDecision& decision);

}  // namespace cinetra::app
