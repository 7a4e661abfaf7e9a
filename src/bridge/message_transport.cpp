/*
 * Turns the text a page posts into a request, and a reply into a script the page runs.
 * parse_invoke_message checks the fields in a fixed order, stops at the first failure, and hands
 * the parsed document on as the request body. On the way back, deliver sends arrays, objects and
 * bytes as a one-off channel message where it may, and otherwise evaluates what delivery_script
 * builds. That function pastes JSON into script source, so it validates the text first and has
 * single_quoted escape the long ones.
 */
#include "bridge/message_transport.h"

#include <algorithm>
#include <vector>

#include "bridge/channel.h"
#include "json/json_document.h"
#include "json/json_parse.h"
#include "json/numeric.h"

namespace bridge {

namespace {

// A text of exactly 10240 bytes is still written as a literal; 10241 is the first size that gets
// quoted.
constexpr std::size_t kMaxLiteralJsonBytes = 10240;

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string invalid_type(std::string_view field, const char* type_name, std::string_view expected) {
  return "invalid type for field `" + std::string(field) + "`: " + type_name + ", expected " +
         std::string(expected);
}

// Keeps three failures apart, each with its own message: absent, wrong type, out of range.
// 4294967295 passes and 4294967296 is refused. A value of the signed kind is refused whatever it
// holds, and any other kind, such as the string "7", is a type error.
std::expected<std::uint32_t, std::string> u32_field(const json_engine::JsonValue& object,
                                                    std::string_view name) {
  const auto found = object.find(name);
  if (!found) return std::unexpected(missing_field(name));
  switch (found->kind()) {
    case json_engine::JsonKind::unsigned_integer:
      if (found->unsigned_integer() <= 0xFFFFFFFFull) {
        return static_cast<std::uint32_t>(found->unsigned_integer());
      }
      return std::unexpected("invalid value for field `" + std::string(name) + "`: integer `" +
                             std::to_string(found->unsigned_integer()) + "`, expected u32");
    case json_engine::JsonKind::integer:
      return std::unexpected("invalid value for field `" + std::string(name) + "`: integer `" +
                             std::to_string(found->integer()) + "`, expected u32");
    default:
      return std::unexpected(invalid_type(name, found->type_name(), "u32"));
  }
}

// A header value may hold tabs and any byte from 0x20 except DEL; no line breaks.
bool is_header_value(std::string_view value) {
  for (char ch : value) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the < 0x20 test without
    // this cast.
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
      // The script string undoes one level of escaping before JSON.parse sees the text, so JSON's
      // own \" has to be written \\" to arrive intact.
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
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. All three must match, as
        // other characters also begin with E2; those are copied byte by byte.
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

// The value goes in as script source, not as a string, so it must already be a complete
// expression: id 7 with [1,2] gives runCallback(7, [1,2]).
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
  auto parsed = json_engine::JsonDocument::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const json_engine::JsonValue top = parsed->root();
  if (!top.is_object()) {
    return std::unexpected(std::string("invalid type: ") + top.type_name() +
                           ", expected an invoke message object");
  }
  // Read where they lie in the document (a repeated key counts with its last value); only the
  // strings the request keeps are copied.
  InvokeMessage message;
  Request& request = message.request;

  const auto cmd = top.find("cmd");
  if (!cmd) return std::unexpected(missing_field("cmd"));
  if (!cmd->is_string()) return std::unexpected(invalid_type("cmd", cmd->type_name(), "a string"));
  request.identifier = cmd->string();

  auto callback = u32_field(top, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  request.callback = *callback;
  auto error = u32_field(top, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  request.error = *error;

  // Only presence is checked: a payload of null is a valid body, while a message without the field
  // is refused. The value itself is taken at the very end.
  const auto payload = top.find("payload");
  if (!payload) return std::unexpected(missing_field("payload"));

  // Null counts as absent here, and likewise for the two fields read from options.
  if (const auto options = top.find("options"); options && !options->is_null()) {
    if (!options->is_object()) {
      return std::unexpected(invalid_type("options", options->type_name(), "an object"));
    }
    if (const auto headers = options->find("headers"); headers && !headers->is_null()) {
      if (!headers->is_object()) {
        return std::unexpected(
            invalid_type("headers", headers->type_name(), "a map of header names to values"));
      }
      // By name, the last of a repeated name: the first bad header reported is the same
      // whatever order the page wrote them in.
      std::vector<json_engine::JsonMember> members;
      members.reserve(headers->size());
      headers->for_each_member([&](const json_engine::JsonMember& m) { members.push_back(m); });
      // The sort must be stable: equal names keep the order they were visited in, which lets the
      // loop below pick the last one.
      std::stable_sort(members.begin(), members.end(),
                       [](const json_engine::JsonMember& a, const json_engine::JsonMember& b) {
                         return a.key < b.key;
                       });
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Skips all but the last of a run of equal names. With a=1, b=2, a=3 the sorted order is
        // a=1, a=3, b=2; a=1 is passed over, so not even its type is checked.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        const auto& [name, value] = members[i];
        if (!value.is_string()) {
          return std::unexpected(invalid_type(name, value.type_name(), "a string"));
        }
        const std::string_view v = value.string();
        if (!json_engine::is_http_token(name) || !is_header_value(v)) {
          return std::unexpected("invalid header `" + std::string(name) + "` `" + std::string(v) +
                                 "`");
        }
        request.headers.insert_or_assign(std::string(name), std::string(v));
      }
    }
    if (const auto blocked = options->find("customProtocolIpcBlocked");
        blocked && !blocked->is_null()) {
      if (!blocked->is_boolean()) {
        return std::unexpected(
            invalid_type("customProtocolIpcBlocked", blocked->type_name(), "a boolean"));
      }
      message.custom_protocol_ipc_blocked = blocked->boolean();
    }
  }

  const auto key = top.find("__SHELL_INVOKE_KEY__");
  if (!key) return std::unexpected(missing_field("__SHELL_INVOKE_KEY__"));
  if (!key->is_string()) {
    return std::unexpected(invalid_type("__SHELL_INVOKE_KEY__", key->type_name(), "a string"));
  }
  request.invoke_key = key->string();

  // This comes last because the fields above are read through the old root. The document then
  // moves into the request with the payload as its root, so the payload is not built a second
  // time.
  parsed->set_root(*payload);
  request.body = std::move(*parsed);
  return message;
}

url::Url message_caller(url::Url document) {
  if (document.scheme() != "blob") return document;
  const std::string origin = document.origin();
  // An origin of "null" names no creator to judge by, so the blob: address itself stays the
  // caller, as it does when the origin cannot be parsed.
  if (origin == "null") return document;
  auto parsed = url::parse(origin);
  return parsed ? std::move(*parsed) : std::move(document);
}

std::string console_error_script(std::string_view message) {
  return "console.error(" + json_engine::to_json_text(nlohmann::json(message)) + ")";
}

std::string delivery_script(std::uint32_t id, std::string_view json_text, std::uint32_t error_id) {
  // An invalid text pasted into the script would be a syntax error and neither callback would run.
  // Reporting to error_id still settles the call.
  if (!json_engine::json_text_is_valid(json_text)) {
    return run_callback(
        error_id, json_engine::to_json_text(nlohmann::json("reply is not a valid JSON text")));
  }
  // Looks at the first byte only, so a long string or number, or a text with leading whitespace,
  // is still written as a literal.
  if (json_text.size() > kMaxLiteralJsonBytes &&
      (json_text.starts_with('{') || json_text.starts_with('['))) {
    return run_callback(id, "JSON.parse('" + single_quoted(json_text) + "')");
  }
  return run_callback(id, json_text);
}

// Holds a reference to the runtime, which must therefore outlive the sink.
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
  // Replies to the channel-fetch command itself, and to pages that reported the custom protocol as
  // blocked, go by script only.
  const bool channel_usable =
      identifier_ != acl::kChannelFetchIdentifier && !custom_protocol_ipc_blocked_;
  std::string script;
  if (auto* err = std::get_if<ErrorReply>(&reply)) {
    // Both ids are error_, so an error reaches the error callback even if its text fails
    // validation.
    script = delivery_script(error_, json_engine::to_json_text(err->value), error_);
  } else if (auto* json = std::get_if<JsonReply>(&reply)) {
    // Scalars fall through to the script. The return after sending keeps the callback from being
    // run a second time by a script.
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
  (void)runtime_.host().evaluate_reply_script(webview_label_, std::move(script));
}

}  // namespace bridge
