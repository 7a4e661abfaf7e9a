#include "app/os_error.h"

#include <cstring>

namespace app {

std::string os_error_text(int error) {
  char buffer[256];
  // GNU strerror_r: unlike strerror it never shares a buffer between threads; it returns a
  // pointer that may or may not be `buffer`.
  const char* message = ::strerror_r(error, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error) + ")";
}

}  // namespace app
