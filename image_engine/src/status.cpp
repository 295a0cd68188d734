/*
 * Turns a status code into text through a switch generated from one list.
 */
#include "image_engine/status.h"

namespace image_engine {

const char* statusText(int code) {
  switch (code) {
// Listed names need distinct constant values, since duplicate case labels do not compile.
#define IMAGE_ENGINE_STATUS_CASE(name, value, text) \
  case name:                                        \
    return text;
    IMAGE_ENGINE_STATUS_CODES(IMAGE_ENGINE_STATUS_CASE)
#undef IMAGE_ENGINE_STATUS_CASE
  }
  return "unknown status";
}

}  // namespace image_engine
