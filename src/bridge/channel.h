// Channels: a stream of messages from the shell to one page callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>

#include "acl/access_check.h"
#include "bridge/request.h"
#include "bridge/runtime.h"

namespace bridge {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelGroupName = "__SHELL_CHANNEL__";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";
// At or above these sizes a message is parked and fetched instead of written into a script.
inline constexpr std::size_t kMaxInlineRawBytes = 1024;
inline constexpr std::size_t kMaxInlineJsonBytes = 8192;

// A parked message: a JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using ChannelMessage = std::variant<JsonText, Bytes>;

// The process-wide store of parked messages, one lock, one data-id counter. A parked message
// belongs to the web view it was sent to: only that web view's page takes it, and it is
// dropped when that page goes away (navigation, reload). The store holds at most
// `capacity` bytes in all; past that the oldest messages are dropped, one line on standard
// error each, so a page that never fetches cannot grow the process without bound.
class ChannelStore {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{256} << 20;
  using LogLine = std::function<void(std::string_view)>;

  explicit ChannelStore(std::size_t capacity = kDefaultCapacity, LogLine log_line = {});

  std::uint32_t park(std::string webview_label, ChannelMessage message);
  // The message parked under data_id for that web view; nullopt when there is none.
  std::optional<ChannelMessage> take(std::uint32_t data_id, std::string_view webview_label);
  // Drops every message parked for that web view (its document has gone away).
  void drop_web_view(std::string_view webview_label);
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string webview_label;
    ChannelMessage message;
    std::size_t size;
  };
  void evict_locked(std::size_t incoming);

  std::atomic<std::uint32_t> next_id_{0};
  const std::size_t capacity_;
  LogLine log_line_;
  mutable std::mutex mutex_;
  // By data id, which is also parking order (ids count up; a wrap after 2^32 messages only
  // makes one eviction pick a younger message).
  std::map<std::uint32_t, Entry> entries_;
  std::size_t bytes_ = 0;
};

// "__CHANNEL__:<u32>" to the callback id, with the two errors pages see.
std::expected<std::uint32_t, std::string> parse_channel_reference(std::string_view text);

// A page channel. Copies are clones: they share the message counter, and the end message
// is sent when the last one goes.
class Channel {
 public:
  Channel(Runtime& runtime, std::string webview_label, std::uint32_t callback_id);

  std::uint32_t id() const noexcept;
  // Each send takes the next index, also when it fails.
  std::expected<void, std::string> send_json_text(std::string json_text);
  std::expected<void, std::string> send(const nlohmann::json& value);
  std::expected<void, std::string> send_bytes(Bytes bytes);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Raw bytes written as a JSON array of numbers, the form scripts carry them in.
std::string bytes_as_json_array(const Bytes& bytes);

// The scripts that carry channel messages, exposed for tests.
namespace channel_script {
std::string message_inline_json(std::uint32_t callback, std::uint64_t index, std::string_view json);
std::string message_inline_bytes(std::uint32_t callback, std::uint64_t index, const Bytes& bytes);
std::string message_fetch(std::uint32_t callback, std::uint64_t index, std::uint32_t data_id);
std::string end(std::uint32_t callback, std::uint64_t count);
std::string one_off_inline_json(std::uint32_t callback, std::string_view json);
std::string one_off_inline_bytes(std::uint32_t callback, const Bytes& bytes);
std::string one_off_fetch(std::uint32_t callback, std::uint32_t data_id);
}  // namespace channel_script

// Sends one message on a one-off channel (no index, no end message). The message reply
// sink uses it for object, array and raw replies.
std::expected<void, std::string> send_one_off(Runtime& runtime, std::string_view webview_label,
                                              std::uint32_t callback, ChannelMessage message);

}  // namespace bridge
