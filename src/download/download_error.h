#pragma once
// The one error type of the download core; its text is what the callers show.
#include <stdexcept>
#include <string>

namespace vorlent::download {

class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vorlent::download
