/*
 * Turns codes, file facts and detection results into text for the user. The functions share no
 * state and need no order of calls. The two calibrated functions leave the wording to cmdline and
 * pass on the decision with its false alarm value.
 */
#include "cinetra/app/messages.h"
#include "cinetra/run/detect_range.h"
#include "cmdline/calibrated.h"

#include <cstdio>

namespace cinetra::app {

// A code without a case still gets a text, so the result is never empty.
std::string errorText(int32_t code) {
  switch (code) {
    case 6501: return "File name Error";
    case 6502:
    case 6505: return "File Type Error";
    case 6503: return "Number of Frames has not correctly defined";
    case 6504: return "Image size Error";
    case 6506: return "Key has not defined or it is out of range";
    case 6507: return "Error ! : Working mode ?";
    case 6508: return "Error playing MPEG video";
    case 6570: return "Error ! : Memory allocation failure";
    case 6571: return "Watermark casting failure";
    case 6572: return "Image/Volume buffer is NULL";
    case 6573: return "Input Buffer points Output buffer";
    case 6574: return "Error saving file";
    case 6575: return "Error loading file";
    case 6576: return "Error loading MPEG file";
    case 6577: return "Chroma-format parameter is not correct";
    case 6578: return "Error reading header of MPEG file";
    case 6580: return "Watermark Detection failure";
    case 6581: return "GOP length must be an integer multiple of IP distance";
    default: return "Error (undetermined)";
  }
}

// MPEG and AVI show 0 as the first frame whatever info.firstFrame holds; only raw frames print
// that field. A text too long for the buffer would be cut but still terminated.
std::string fileInfoText(int32_t type, const FileInfo& info) {
  char buffer[256];
  switch (type) {
    case kTypeMpeg:
      std::snprintf(buffer, sizeof buffer, "Format: MPEG, \nFrames %d ... %d\nFrame Size %dx%d\nGOP=%d  IP=%d", 0,
                    info.lastFrame, info.width, info.height, info.gopLength, info.ipDistance);
      break;
    case kTypeYuv:
      // Mode 0 has no chroma planes, so the text names component Y alone.
      if (info.uvMode == 0) {
        std::snprintf(buffer, sizeof buffer, "Format: RAW, component Y\nFrames %d ... %d\nFrame Size %dx%d",
                      info.firstFrame, info.lastFrame, info.width, info.height);
      } else {
        std::snprintf(buffer, sizeof buffer, "Format:YUV \nUV subsampling mode %d\nFrames %d ... %d (GOP=%d)\nFrame Size %dx%d",
                      info.uvMode, info.firstFrame, info.lastFrame, 12, info.width, info.height);
      }
      break;
    case kTypeAvi:
      std::snprintf(buffer, sizeof buffer, "Format: AVI, \nFrames %d ... %d\nFrame Size %dx%d\n", 0, info.lastFrame,
                    info.width, info.height);
      break;
    default:
      return kNoFileInfoText;
  }
  return buffer;
}

std::string errorTitle(int32_t code) { return "Error " + std::to_string(code); }

// Both ends of the range count, so from 10 to 19 is 10 frames. certainty is a fraction: 0.999 is
// printed as 99.900000%.
std::string detectionOutcome(bool stopOnFinding, const DetectOutcome& outcome, int32_t from, int32_t to,
                             double certainty) {
  char buffer[256];
  const int32_t frames = to - from + 1;
  // Tested before the plain count, because a run that stops at a finding may not have covered the
  // whole range. The count of GOPs searched then serves as the number of the GOP with the finding.
  if (stopOnFinding && outcome.framesDetected > 0) {
    std::snprintf(buffer, sizeof buffer, "Watermarked frame found in GOP %d", outcome.gopsSearched);
  } else if (outcome.framesDetected > 0) {
    std::snprintf(buffer, sizeof buffer, "Watermark has been found in %d of %d frames \n       (certainty %11.6lf%%)",
                  outcome.framesDetected, frames, 100.0 * certainty);
  } else {
    std::snprintf(buffer, sizeof buffer,
                  "%d GOPs searched \n Total Frames = %d - %d = %d \n \n Watermark has NOT been detected",
                  outcome.gopsSearched, to, from, frames);
  }
  return buffer;
}

std::string calibratedLine(const CalibratedDecision& d) {
  return cmdline::calibratedLine(d.decision(), d.falseAlarm);
}

// Gives a text only when the mark test found something and the calibrated decision is not Found;
// otherwise the string is empty.
std::string calibratedWarning(bool markTestFound, const CalibratedDecision& d) {
  if (!markTestFound || d.kind == CalibratedDecision::Kind::Found) return "";
  return cmdline::calibratedWarning(d.decision(), d.falseAlarm);
}

}  // namespace cinetra::app
