#pragma once
// Single form POSTs with their own time-out, for the state changes of the
// library, comment, dynamics and live families. Sent once: a transport
// failure (HttpError) or a body that is not JSON (JsonParseError) reaches the
// caller as it is.
#include <string>
#include <utility>
#include <vector>

#include "service/api/api_family.h"
#include "service/bili_api_error.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/params.h"

namespace vorlent::service::detail {

// Form fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The time-out of a state change sent as one form POST.
inline constexpr double kPostTimeout = 15.0;

Json post_form_once(HttpSession& sess, const std::string& url, const FormFields& fields,
                    const Headers& headers, double timeout_seconds);
Json post_form_once(HttpSession& sess, const std::string& url, const Params& form,
                    const Headers& headers, double timeout_seconds);

// The session's User-Agent, for header sets that name it.
std::string session_user_agent(const HttpSession& sess);

// The envelope's code, -1 when it is missing or not a number.
std::int64_t reply_code(const Json& reply);

}  // namespace vorlent::service::detail
