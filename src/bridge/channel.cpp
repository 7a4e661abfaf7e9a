#include "bridge/channel.h"

#include <cstdio>

#include "bridge/reply_sink.h"
#include "json/numeric.h"

namespace bridge {

namespace {

constexpr std::string_view kRun = "window.__SHELL_INTERNALS__.runCallback(";

std::string fetch_prefix(std::uint32_t data_id) {
  std::string out = "window.__SHELL_INTERNALS__.invoke('";
  out += acl::kChannelFetchIdentifier;
  out += "', null, { headers: { '";
  out += kChannelIdHeader;
  out += "': '";
  out += std::to_string(data_id);
  out += "' } }).then((response) => ";
  return out;
}

std::string run_prefix(std::uint32_t callback) {
  std::string out(kRun);
  out += std::to_string(callback);
  out += ", ";
  return out;
}

// The limits are inclusive: 8191 bytes of JSON go inline and 8192 are parked. Raw bytes grow when
// written as numbers: 1023 of them can take 4093 characters.
bool must_park(const ChannelMessage& message) {
  if (const auto* json = std::get_if<JsonText>(&message))
    return json->text.size() >= kMaxInlineJsonBytes;
  return std::get<Bytes>(message).size() >= kMaxInlineRawBytes;
}

}  // namespace

std::string bytes_as_json_array(const Bytes& bytes) {
  std::string out;
  // Four characters cover the longest item, "255,", and two the brackets, so the string does not
  // regrow: {1, 255} gives "[1,255]".
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

namespace channel_script {

// The text is pasted unquoted as a JavaScript expression, so json must be one complete JSON value.
std::string message_inline_json(std::uint32_t callback, std::uint64_t index,
                                std::string_view json) {
  std::string out = run_prefix(callback);
  out += "{ message: ";
  out += json;
  out += ", index: " + std::to_string(index) + " })";
  return out;
}

std::string message_inline_bytes(std::uint32_t callback, std::uint64_t index, const Bytes& bytes) {
  return run_prefix(callback) + "{ message: new Uint8Array(" + bytes_as_json_array(bytes) +
         ").buffer, index: " + std::to_string(index) + " })";
}

std::string message_fetch(std::uint32_t callback, std::uint64_t index, std::uint32_t data_id) {
  // The first ")" after the object closes runCallback and the second closes `.then(`, so the catch
  // covers both a failed fetch and a callback that throws.
  return fetch_prefix(data_id) + run_prefix(callback) +
         "{ message: response, index: " + std::to_string(index) + " })).catch(console.error)";
}

// Indexes start at 0, so the count is one past the last: after messages 0, 1 and 2 the end carries
// index 3.
std::string end(std::uint32_t callback, std::uint64_t count) {
  return run_prefix(callback) + "{ end: true, index: " + std::to_string(count) + " })";
}

std::string one_off_inline_json(std::uint32_t callback, std::string_view json) {
  std::string out = run_prefix(callback);
  out.reserve(out.size() + json.size() + 1);
  out += json;
  out += ")";
  return out;
}

std::string one_off_inline_bytes(std::uint32_t callback, const Bytes& bytes) {
  return run_prefix(callback) + "new Uint8Array(" + bytes_as_json_array(bytes) + ").buffer)";
}

std::string one_off_fetch(std::uint32_t callback, std::uint32_t data_id) {
  return fetch_prefix(data_id) + run_prefix(callback) + "response)).catch(console.error)";
}

}  // namespace channel_script

namespace {

// Counts the payload alone; the label and map overhead are not part of the capacity sum.
std::size_t message_size(const ChannelMessage& message) {
  if (const auto* json = std::get_if<JsonText>(&message)) return json->text.size();
  return std::get<Bytes>(message).size();
}

void write_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

// An empty log_line is replaced here, so evict_locked() can call it without a check.
ChannelStore::ChannelStore(std::size_t capacity, LogLine log_line)
    : capacity_(capacity), log_line_(log_line ? std::move(log_line) : LogLine(write_stderr)) {}

std::uint32_t ChannelStore::park(std::string webview_label, ChannelMessage message) {
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  // Read before the move below empties the message.
  const std::size_t size = message_size(message);
  std::lock_guard lock(mutex_);
  evict_locked(size);
  Entry entry{std::move(webview_label), std::move(message), size};
  // try_emplace leaves entry unmoved when the id is taken, so the branch can still assign it.
  if (auto [it, inserted] = entries_.try_emplace(id, std::move(entry)); !inserted) {
    bytes_ -= it->second.size;  // an id reused after the counter wrapped
    it->second = std::move(entry);
  }
  bytes_ += size;
  return id;
}

// Needs mutex_ held, and log_line_ runs under it, so a logger must not call back into the store.
// With a capacity of 100, 90 bytes held and 30 incoming, dropping an oldest message of 25 leaves
// 65, and the sum of 95 fits.
void ChannelStore::evict_locked(std::size_t incoming) {
  while (!entries_.empty() && bytes_ + incoming > capacity_) {
    auto found = entries_.begin();
    bytes_ -= found->second.size;
    const std::size_t size = found->second.size;
    entries_.erase(found);
    log_line_("lumora-desktop: dropped a parked channel message of " + std::to_string(size) +
              " bytes that its page never fetched: the store is full");
  }
}

std::optional<ChannelMessage> ChannelStore::take(std::uint32_t data_id,
                                                 std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(data_id);
  // Another web view's id looks the same as an unknown one, and its entry stays for the owner.
  if (found == entries_.end() || found->second.webview_label != webview_label) return std::nullopt;
  bytes_ -= found->second.size;
  ChannelMessage message = std::move(found->second.message);
  entries_.erase(found);
  return message;
}

void ChannelStore::drop_web_view(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& item) {
    if (item.second.webview_label != webview_label) return false;
    bytes_ -= item.second.size;
    return true;
  });
}

std::size_t ChannelStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::expected<std::uint32_t, std::string> parse_channel_reference(std::string_view text) {
  if (text.size() < kChannelPrefix.size() || !text.starts_with(kChannelPrefix)) {
    return std::unexpected("invalid channel string");
  }
  auto id = json_engine::parse_u32_decimal(text.substr(kChannelPrefix.size()));
  if (!id) return std::unexpected("invalid channel ID");
  return *id;
}

struct Channel::State {
  Runtime& runtime;
  std::string webview_label;
  std::uint32_t callback;
  std::atomic<std::uint64_t> counter{0};

  State(Runtime& r, std::string label, std::uint32_t cb)
      : runtime(r), webview_label(std::move(label)), callback(cb) {}
  // A copy would send a second end message when destroyed.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Building the script can allocate and throw, and an exception leaving a destructor would end
  // the process.
  ~State() {
    // The end message tells the page how many messages to expect; its failure is ignored.
    try {
      (void)runtime.host().evaluate_script(
          webview_label, channel_script::end(callback, counter.load(std::memory_order_acquire)));
    } catch (...) {
    }
  }

  std::expected<void, std::string> send(ChannelMessage message) {
    // Concurrent senders get distinct indexes, though their scripts may reach the host in another
    // order. A send that fails has still used its index, and the end count includes it.
    const std::uint64_t index = counter.fetch_add(1, std::memory_order_acq_rel);
    std::string script;
    if (must_park(message)) {
      const std::uint32_t data_id = runtime.channel_store().park(webview_label, std::move(message));
      script = channel_script::message_fetch(callback, index, data_id);
    } else if (auto* json = std::get_if<JsonText>(&message)) {
      script = channel_script::message_inline_json(callback, index, json->text);
    } else {
      script = channel_script::message_inline_bytes(callback, index, std::get<Bytes>(message));
    }
    return runtime.host().evaluate_script(webview_label, std::move(script));
  }
};

Channel::Channel(Runtime& runtime, std::string webview_label, std::uint32_t callback_id)
    : state_(std::make_shared<State>(runtime, std::move(webview_label), callback_id)) {}

std::uint32_t Channel::id() const noexcept { return state_->callback; }

std::expected<void, std::string> Channel::send_json_text(std::string json_text) {
  return state_->send(JsonText{std::move(json_text)});
}

std::expected<void, std::string> Channel::send(const nlohmann::json& value) {
  return state_->send(JsonText{json_engine::to_json_text(value)});
}

std::expected<void, std::string> Channel::send_bytes(Bytes bytes) {
  return state_->send(std::move(bytes));
}

// The callback receives the payload itself, not a { message, index } object, and the script goes
// through evaluate_reply_script().
std::expected<void, std::string> send_one_off(Runtime& runtime, std::string_view webview_label,
                                              std::uint32_t callback, ChannelMessage message) {
  std::string script;
  if (must_park(message)) {
    const std::uint32_t data_id =
        runtime.channel_store().park(std::string(webview_label), std::move(message));
    script = channel_script::one_off_fetch(callback, data_id);
  } else if (auto* json = std::get_if<JsonText>(&message)) {
    script = channel_script::one_off_inline_json(callback, json->text);
  } else {
    script = channel_script::one_off_inline_bytes(callback, std::get<Bytes>(message));
  }
  return runtime.host().evaluate_reply_script(webview_label, std::move(script));
}

}  // namespace bridge
