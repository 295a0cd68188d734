// Filling the error record of a failed load.
#include "error_record.h"

#include <algorithm>

#include "parse_context.h"

namespace vrml::detail {

std::string errorMessageText(std::string_view reported) {
  if (reported == "memory exhausted") return "parser stack overflow";
  if (reported == "syntax error") return "parse error";
  return std::string(reported);
}

std::string lineTextAt(const char* lineStart, const char* textEnd, const char* heldAt, char held) {
  std::string text;
  if (!lineStart) return text;
  for (const char* p = lineStart; p < textEnd && text.size() < kMaxErrorText; ++p) {
    char c = (p == heldAt) ? held : *p;
    if (c == '\n') break;
    text += c;
  }
  return text;
}

void fillErrorRecord(ErrorRecord& record, int32_t lineNumber, std::string_view token, std::string_view reported,
                     std::string lineText) {
  record.ok = false;
  record.lineNumber = lineNumber;
  record.token.assign(token.data(), std::min(token.size(), kMaxErrorText));
  record.message = errorMessageText(reported);
  record.lineText = std::move(lineText);
}

void recordError(ParseContext& ctx, void* scanner, const char* message) {
  if (ctx.errorRecorded) return;
  ctx.errorRecorded = true;
  // The held character belongs to the main buffer; while expanded text is
  // scanned the file text is all in place.
  char held = 0;
  const char* heldAt = (scanner && ctx.pushedBuffers.empty()) ? heldCharacter(scanner, held) : nullptr;
  fillErrorRecord(ctx.scene->error(), ctx.line, std::string_view(ctx.tokText, ctx.tokLen), message,
                  lineTextAt(ctx.lineStart, ctx.textEnd, heldAt, held));
}

}  // namespace vrml::detail
