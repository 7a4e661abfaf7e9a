/*
 * Turns GTK's drag signals on a web view into enter, over, drop and leave reports for one
 * listener. The first motion of a drag requests its URI list, and the paths arrive later in the
 * data handler, which reports the enter. Motions and drops before that are accepted but not
 * reported yet. All handlers share one state object, whose drag pointer tells whether a signal
 * belongs to the drag being handled; signals of other drags pass on to the engine.
 */
#include "platform/file_drop.h"

#include <gtk/gtk.h>

#include <optional>

namespace platform {

struct FileDropHandling::State {
  FileDropListener listener;
  GdkDragContext* drag = nullptr;  // the drag being handled; compared only, never used after
  std::vector<std::string> paths;
  bool have_paths = false;
  bool drop_requested = false;  // dropped before the URI list arrived
  bool leave_pending = false;
  guint leave_source = 0;
  double x = 0;
  double y = 0;
};

namespace {

using DropState = FileDropHandling::State;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another program that offers a URI list.
bool is_external_file_drag(GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(drag); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

void emit(DropState& state, FileDrop::Kind kind) {
  if (!state.listener) return;
  FileDrop drop;
  drop.kind = kind;
  // Over and Leave go out with an empty path list, which spares a copy on every motion.
  if (kind == FileDrop::Kind::Enter || kind == FileDrop::Kind::Drop) drop.paths = state.paths;
  drop.x = state.x;
  drop.y = state.y;
  try {
    state.listener(drop);
  } catch (...) {
    // A listener failure must not unwind into GTK.
  }
}

// Keeps leave_source, because an idle callback may still be queued and the destructor must be able
// to remove it; that callback does nothing once leave_pending is false.
void reset(DropState& state) {
  state.drag = nullptr;
  state.paths.clear();
  state.have_paths = false;
  state.drop_requested = false;
  state.leave_pending = false;
}

void set_position(DropState& state, GtkWidget* widget, gint x, gint y) {
  const double scale = gtk_widget_get_scale_factor(widget);
  // GTK reports logical pixels: at scale factor 2, (100, 40) becomes (200, 80).
  state.x = x * scale;
  state.y = y * scale;
}

void finish_drop(DropState& state, GdkDragContext* drag, guint time) {
  emit(state, FileDrop::Kind::Drop);
  // Reports success to the source, and FALSE so that it does not delete the dragged files' data.
  // The reset must come after the emit, which copies the paths.
  gtk_drag_finish(drag, TRUE, FALSE, time);
  reset(state);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                        gpointer data) try {
  auto* state = static_cast<DropState*>(data);
  if (!is_external_file_drag(drag)) return FALSE;
  // Connected handlers run before the widget's own default handler, so stopping the emission here
  // keeps the engine from acting on the drag.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  set_position(*state, widget, x, y);
  // A different pointer means a new drag, so the data is requested once per drag and not on every
  // motion. After a completed leave the pointer is null, so coming back requests the list again
  // and gives a new Enter.
  if (state->drag != drag) {
    reset(*state);
    state->drag = drag;
    gtk_drag_get_data(widget, drag, uri_list_atom(), time);
  } else if (state->have_paths) {
    // The drag came back before the idle callback ran, so that leave is cancelled.
    state->leave_pending = false;
    emit(*state, FileDrop::Kind::Over);
  }
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
} catch (...) {
  return FALSE;
}

gboolean emit_pending_leave(gpointer data) {
  auto* state = static_cast<DropState*>(data);
  state->leave_source = 0;
  if (state->leave_pending) {
    // A drag that left before its paths arrived never had an Enter, so it gets no Leave.
    if (state->have_paths) emit(*state, FileDrop::Kind::Leave);
    reset(*state);
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (state->drag != drag) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before every drop; only a leave that no drop follows counts.
  state->leave_pending = true;
  // Idle work runs after the drop signal that directly follows, which gives on_drag_drop time to
  // clear the flag. One queued callback is enough for several leaves.
  if (state->leave_source == 0) state->leave_source = g_idle_add(emit_pending_leave, state);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                      gpointer data) try {
  auto* state = static_cast<DropState*>(data);
  if (state->drag != drag) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  state->leave_pending = false;
  set_position(*state, widget, x, y);
  if (state->have_paths) {
    finish_drop(*state, drag, time);
  } else {
    // The data handler finishes the drop, at the position saved above.
    state->drop_requested = true;
  }
  return TRUE;
} catch (...) {
  return FALSE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer self) try {
  auto* state = static_cast<DropState*>(self);
  if (state->drag != drag) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state->paths.clear();
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) state->paths.emplace_back(path);
  }
  state->have_paths = true;
  emit(*state, FileDrop::Kind::Enter);
  if (state->drop_requested) finish_drop(*state, drag, time);
} catch (...) {
  // Nothing may unwind into GTK; the drag simply carries no paths.
}

}  // namespace

FileDropHandling::FileDropHandling(WebKitWebView* web_view)
    : web_view_(web_view), state_(std::make_unique<State>()) {
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_drag_motion), state_.get());
  g_signal_connect(web_view, "drag-leave", G_CALLBACK(on_drag_leave), state_.get());
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drag_drop), state_.get());
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_drag_data_received), state_.get());
}

FileDropHandling::~FileDropHandling() {
  // The handlers and the idle callback hold a plain pointer to the state, so both must be gone
  // before state_ is freed. The web view must still exist here, as no reference to it is held.
  g_signal_handlers_disconnect_by_data(web_view_, state_.get());
  if (state_->leave_source != 0) g_source_remove(state_->leave_source);
}

void FileDropHandling::set_listener(FileDropListener listener) {
  state_->listener = std::move(listener);
}

}  // namespace platform
