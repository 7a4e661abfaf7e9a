// Files dragged onto a web view from other programs.
//
// The engine would otherwise take such a drop itself and may open the file in place. These
// handlers take file drags (a "text/uri-list" from another program) away from the engine and
// hand them to a listener as enter / over / drop / leave. Drags that start inside the page,
// and drags without a URI list, are left to the engine, so in-page drag and drop and text
// drops into form fields keep working. GUI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FileDrop {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // Enter and Drop: local paths of the dragged files
  double x = 0;                    // position in the web view, physical pixels
  double y = 0;                    // (not meaningful for Leave)
};

using FileDropListener = std::function<void(const FileDrop&)>;

// The drop handlers of one web view, connected while this object lives. Until a listener is
// set, file drops are swallowed.
class FileDropHandling {
 public:
  explicit FileDropHandling(WebKitWebView* web_view);
  ~FileDropHandling();
  FileDropHandling(const FileDropHandling&) = delete;
  FileDropHandling& operator=(const FileDropHandling&) = delete;

  // Replaces the listener (an empty function removes it). The listener must not throw.
  void set_listener(FileDropListener listener);

  struct State;

 private:
  WebKitWebView* web_view_;
  std::unique_ptr<State> state_;
};

}  // namespace platform
