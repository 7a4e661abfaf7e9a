/*
 * Makes a 20-character text key from 16 random bytes and compares candidates with it. The bytes
 * come from getrandom, or from the urandom device where that call is refused, and are then written
 * as Z85 text. If neither source delivers, the system's error text is returned and no key is made.
 */
#include "bridge/invoke_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app/os_error.h"

namespace bridge {

namespace {

std::expected<void, std::string> fill_from_device(std::span<std::uint8_t> out) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(app::os_error_text(errno));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 sets no errno, so EIO stands for it; the code is saved before close, which may
      // overwrite errno.
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(app::os_error_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

constexpr char kZ85Alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::expected<void, std::string> fill_os_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // May deliver fewer bytes than asked, so the loop resumes at done, and the fallback fills only
    // the remainder.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Old kernels or seccomp filters may lack the call; the device gives the same pool.
      if (errno == ENOSYS || errno == EPERM) return fill_from_device(out.subspan(done));
      return std::unexpected(app::os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Base 85 digits come out lowest first, so the group is filled from its end: bytes 0, 0, 0, 85
    // give "00010".
    for (int j = 4; j >= 0; --j) {
      group[j] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::expected<InvokeKey, std::string> InvokeKey::generate() {
  std::array<std::uint8_t, kRandomBytes> bytes{};
  if (auto filled = fill_os_random(bytes); !filled) return std::unexpected(filled.error());
  return from_bytes(bytes);
}

InvokeKey InvokeKey::from_bytes(std::span<const std::uint8_t, kRandomBytes> bytes) {
  return InvokeKey(z85_encode(bytes));
}

bool InvokeKey::matches(std::string_view candidate) const noexcept {
  // The length is not secret (always 20); the contents are compared without early exit.
  if (candidate.size() != text_.size()) return false;
  // Collects the differing bits of all positions; a later equal byte can't clear them, so zero
  // means every character matched.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    diff |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
  }
  volatile unsigned char result = diff;
  return result == 0;
}

}  // namespace bridge
