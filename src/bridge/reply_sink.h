// The single-use route back to the page for one request.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/request.h"
#include "json/json_write.h"

namespace bridge {

struct JsonReply {
  std::string text;  // a JSON text, compact
};
struct BytesReply {
  Bytes bytes;
};
struct ErrorReply {
  nlohmann::json value;  // every error the shell makes is a string
};
using Reply = std::variant<JsonReply, BytesReply, ErrorReply>;

// The replies a routine gives back.
inline Reply ok(const nlohmann::json& value) { return JsonReply{json_engine::to_json_text(value)}; }
inline Reply ok_json_text(std::string json_text) { return JsonReply{std::move(json_text)}; }
inline Reply ok_bytes(Bytes bytes) { return BytesReply{std::move(bytes)}; }
inline Reply fail(std::string_view message) { return ErrorReply{nlohmann::json(message)}; }

// Thread-safe and single-use: the first reply is delivered, later ones are dropped.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  ReplySink() = default;
  ReplySink(const ReplySink&) = delete;
  ReplySink& operator=(const ReplySink&) = delete;

  // Each returns false when a reply was already given (this one is then dropped).
  bool reply(Reply reply);
  bool ok_json_text(std::string json_text) { return reply(JsonReply{std::move(json_text)}); }
  bool ok(const nlohmann::json& value) {
    return reply(JsonReply{json_engine::to_json_text(value)});
  }
  bool ok_bytes(Bytes bytes) { return reply(BytesReply{std::move(bytes)}); }
  bool error(nlohmann::json value) { return reply(ErrorReply{std::move(value)}); }
  bool fail(std::string_view message) { return reply(ErrorReply{nlohmann::json(message)}); }

  // Ends the request without any reply (a request dropped for a wrong invoke key): nothing
  // reaches the page's callbacks, and the transport lets go of what it holds for the request,
  // so forged requests cannot pile up. Later replies are dropped.
  void drop();

  bool replied() const noexcept { return used_.load(std::memory_order_acquire); }

 protected:
  // Called at most once, on whatever thread replied.
  virtual void deliver(Reply reply) = 0;
  // Called at most once, instead of deliver(), by drop().
  virtual void release_unanswered() {}

 private:
  std::atomic<bool> used_{false};
};

using ReplySinkPtr = std::shared_ptr<ReplySink>;

}  // namespace bridge
