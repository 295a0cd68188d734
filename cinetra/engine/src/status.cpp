/*
 * Maps a status code to its text through a switch generated from CINETRA_STATUSES, with a fallback
 * for unlisted values.
 */
#include "cinetra/engine/status.h"

namespace cinetra {

const char* statusText(int32_t status) {
  switch (status) {
#define CINETRA_STATUS_CASE(name, value, text) \
  case name:                                   \
    return text;
    CINETRA_STATUSES(CINETRA_STATUS_CASE)
#undef CINETRA_STATUS_CASE
  }
  return "unknown status";
}

}  // namespace cinetra
