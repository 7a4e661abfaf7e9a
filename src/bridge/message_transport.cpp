#include "bridge/message_transport.h"

#include "bridge/channel.h"
#include "bridge/json_document.h"
#include "bridge/json_parse.h"
#include "bridge/numeric.h"

namespace bridge {

namespace {

constexpr std::size_t kMaxLiteralJsonBytes = 10240;

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string invalid_type(std::string_view field, const nlohmann::json& value,
                         std::string_view expected) {
  return "invalid type for field `" + std::string(field) + "`: " + value.type_name() +
         ", expected " + std::string(expected);
}

std::expected<std::uint32_t, std::string> u32_field(const JsonValue& object,
                                                    std::string_view name) {
  const auto found = object.find(name);
  if (!found) return std::unexpected(missing_field(name));
  const nlohmann::json value = found->to_json();
  const nlohmann::json* it = &value;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFull) {
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    return std::unexpected("invalid value for field `" + std::string(name) + "`: integer `" +
                           std::to_string(it->get<std::int64_t>()) + "`, expected u32");
  }
  if (it->is_number_unsigned()) {
    return std::unexpected("invalid value for field `" + std::string(name) + "`: integer `" +
                           std::to_string(it->get<std::uint64_t>()) + "`, expected u32");
  }
  return std::unexpected(invalid_type(name, *it, "u32"));
}

// A header value may hold tabs and any byte from 0x20 except DEL; no line breaks.
bool is_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Escapes a JSON text for a single-quoted script string. Line breaks and U+2028/U+2029 are
// escaped too: JSON allows them (as whitespace or inside strings) where a quoted script
// string would end or, in older engines, break.
std::string single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string run_callback(std::uint32_t id, std::string_view value) {
  std::string out = "window.__SHELL_INTERNALS__.runCallback(";
  out += std::to_string(id);
  out += ", ";
  out += value;
  out += ")";
  return out;
}

}  // namespace

std::expected<InvokeMessage, std::string> parse_invoke_message(std::string_view text) {
  auto parsed = JsonDocument::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const JsonValue top = parsed->root();
  if (!top.is_object()) {
    return std::unexpected(std::string("invalid type: ") + top.type_name() +
                           ", expected an invoke message object");
  }
  // The fields around the payload are small: read as nlohmann values. The payload stays in
  // the document and becomes the request's body.
  const nlohmann::json root = [&] {
    nlohmann::json out = nlohmann::json::object();
    top.for_each_member([&](const JsonMember& m) {
      if (m.key != "payload") out[std::string(m.key)] = m.value.to_json();
    });
    return out;
  }();

  InvokeMessage message;
  Request& request = message.request;

  auto cmd = root.find("cmd");
  if (cmd == root.end()) return std::unexpected(missing_field("cmd"));
  if (!cmd->is_string()) return std::unexpected(invalid_type("cmd", *cmd, "a string"));
  request.identifier = cmd->get<std::string>();

  auto callback = u32_field(top, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  request.callback = *callback;
  auto error = u32_field(top, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  request.error = *error;

  const auto payload = top.find("payload");
  if (!payload) return std::unexpected(missing_field("payload"));

  if (auto options = root.find("options"); options != root.end() && !options->is_null()) {
    if (!options->is_object())
      return std::unexpected(invalid_type("options", *options, "an object"));
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) {
        return std::unexpected(
            invalid_type("headers", *headers, "a map of header names to values"));
      }
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return std::unexpected(invalid_type(name, value, "a string"));
        const auto& v = value.get_ref<const std::string&>();
        if (!is_http_token(name) || !is_header_value(v)) {
          return std::unexpected("invalid header `" + name + "` `" + v + "`");
        }
        request.headers.insert_or_assign(name, v);
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_null()) {
      if (!blocked->is_boolean()) {
        return std::unexpected(invalid_type("customProtocolIpcBlocked", *blocked, "a boolean"));
      }
      message.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
  }

  auto key = root.find("__SHELL_INVOKE_KEY__");
  if (key == root.end()) return std::unexpected(missing_field("__SHELL_INVOKE_KEY__"));
  if (!key->is_string())
    return std::unexpected(invalid_type("__SHELL_INVOKE_KEY__", *key, "a string"));
  request.invoke_key = key->get<std::string>();

  parsed->set_root(*payload);
  request.body = std::move(*parsed);
  return message;
}

std::string console_error_script(std::string_view message) {
  return "console.error(" + to_json_text(nlohmann::json(message)) + ")";
}

std::string delivery_script(std::uint32_t id, std::string_view json_text, std::uint32_t error_id) {
  if (!json_text_is_valid(json_text)) {
    return run_callback(error_id, to_json_text(nlohmann::json("reply is not a valid JSON text")));
  }
  if (json_text.size() > kMaxLiteralJsonBytes &&
      (json_text.starts_with('{') || json_text.starts_with('['))) {
    return run_callback(id, "JSON.parse('" + single_quoted(json_text) + "')");
  }
  return run_callback(id, json_text);
}

MessageReplySink::MessageReplySink(Runtime& runtime, std::string webview_label,
                                   std::string identifier, std::uint32_t callback,
                                   std::uint32_t error, bool custom_protocol_ipc_blocked)
    : runtime_(runtime),
      webview_label_(std::move(webview_label)),
      identifier_(std::move(identifier)),
      callback_(callback),
      error_(error),
      custom_protocol_ipc_blocked_(custom_protocol_ipc_blocked) {}

void MessageReplySink::deliver(Reply reply) {
  const bool channel_usable = identifier_ != kChannelFetchCommand && !custom_protocol_ipc_blocked_;
  std::string script;
  if (auto* err = std::get_if<ErrorReply>(&reply)) {
    script = delivery_script(error_, to_json_text(err->value), error_);
  } else if (auto* json = std::get_if<JsonReply>(&reply)) {
    if (channel_usable && (json->text.starts_with('{') || json->text.starts_with('['))) {
      (void)send_one_off(runtime_, webview_label_, callback_, JsonText{std::move(json->text)});
      return;
    }
    script = delivery_script(callback_, json->text, error_);
  } else {
    auto& bytes = std::get<BytesReply>(reply).bytes;
    if (channel_usable) {
      (void)send_one_off(runtime_, webview_label_, callback_, std::move(bytes));
      return;
    }
    script = delivery_script(callback_, bytes_as_json_array(bytes), error_);
  }
  (void)runtime_.host().evaluate_script(webview_label_, std::move(script));
}

}  // namespace bridge
