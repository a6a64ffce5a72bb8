#pragma once
#include <stdexcept>
#include <string>

namespace vorlent::service {

// The one error of service calls; its message is the Chinese text the user sees.
class BiliApiError : public std::runtime_error {
 public:
  explicit BiliApiError(const std::string& message) : std::runtime_error(message) {}
};

// A reply body that was meant to be JSON and is not. Never quotes the body.
class JsonParseError : public std::runtime_error {
 public:
  explicit JsonParseError(const std::string& where)
      : std::runtime_error("reply is not valid JSON (" + where + ")") {}
};

}  // namespace vorlent::service
