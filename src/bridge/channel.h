// Channels: a stream of messages from the shell to one page callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/request.h"
#include "bridge/runtime.h"

namespace bridge {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelGroupName = "__SHELL_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";
// At or above these sizes a message is parked and fetched instead of written into a script.
inline constexpr std::size_t kMaxInlineRawBytes = 1024;
inline constexpr std::size_t kMaxInlineJsonBytes = 8192;

// A parked message: a JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using ChannelMessage = std::variant<JsonText, Bytes>;

// The process-wide store of parked messages, one lock, one data-id counter.
class ChannelStore {
 public:
  std::uint32_t park(ChannelMessage message);
  std::optional<ChannelMessage> take(std::uint32_t data_id);

 private:
  std::atomic<std::uint32_t> next_id_{0};
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, ChannelMessage> entries_;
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
