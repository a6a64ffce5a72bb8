#pragma once
// Diagnostics go to standard output only, one plain line each, with a level
// prefix. The user never sees them; secrets must never reach them, so URLs
// pass through redact_url first.
#include <string>
#include <string_view>

namespace vorlent {

void log_line(std::string_view level, std::string_view text);

inline void log_debug(std::string_view text) { log_line("DEBUG", text); }
inline void log_info(std::string_view text) { log_line("INFO", text); }
inline void log_warning(std::string_view text) { log_line("WARNING", text); }
inline void log_error(std::string_view text) { log_line("ERROR", text); }

// The URL with the values of secret query fields (csrf, access_key, tokens,
// codes, passwords, phone numbers) replaced by "***".
std::string redact_url(std::string_view url);

}  // namespace vorlent
