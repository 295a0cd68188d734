#pragma once
// The scene's error record: what a failed load keeps of the spot where it
// stopped.
#include <cstdint>
#include <string>
#include <string_view>

#include "vrml/scene.h"

namespace vrml::detail {

struct ParseContext;

/// Longest token and line text kept in the record.
inline constexpr size_t kMaxErrorText = 65535;

/// The message kept for what the parser or scanner reported: the parser's
/// "syntax error" is kept as "parse error" and "memory exhausted" as
/// "parser stack overflow"; anything else as reported.
std::string errorMessageText(std::string_view reported);

/// Text of the line that starts at @p lineStart, up to its newline or
/// @p textEnd and at most kMaxErrorText bytes. The byte at @p heldAt (null
/// for none) is read as @p held: the scanner keeps one character of its buffer
/// aside while a token is out.
std::string lineTextAt(const char* lineStart, const char* textEnd, const char* heldAt = nullptr, char held = 0);

/// Marks the record failed with the line number, the token text (cut to
/// kMaxErrorText bytes), the message for @p reported and the line text.
void fillErrorRecord(ErrorRecord& record, int32_t lineNumber, std::string_view token, std::string_view reported,
                     std::string lineText);

/// Records the first error of a load in the scene's error record; later
/// calls change nothing. @p scanner (null when none is running) tells which
/// character the scanner holds aside.
void recordError(ParseContext& ctx, void* scanner, const char* message);

}  // namespace vrml::detail
