#include "platform/file_drop.h"

#include <gtk/gtk.h>

#include <optional>

namespace platform {

namespace {

constexpr char kStateKey[] = "lumora-file-drop";

struct DropState {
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

DropState* state_of(gpointer web_view) {
  return static_cast<DropState*>(g_object_get_data(G_OBJECT(web_view), kStateKey));
}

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
  if (kind == FileDrop::Kind::Enter || kind == FileDrop::Kind::Drop) drop.paths = state.paths;
  drop.x = state.x;
  drop.y = state.y;
  try {
    state.listener(drop);
  } catch (...) {
    // A listener failure must not unwind into GTK.
  }
}

void reset(DropState& state) {
  state.drag = nullptr;
  state.paths.clear();
  state.have_paths = false;
  state.drop_requested = false;
  state.leave_pending = false;
}

void set_position(DropState& state, GtkWidget* widget, gint x, gint y) {
  const double scale = gtk_widget_get_scale_factor(widget);
  state.x = x * scale;
  state.y = y * scale;
}

void finish_drop(DropState& state, GdkDragContext* drag, guint time) {
  emit(state, FileDrop::Kind::Drop);
  gtk_drag_finish(drag, TRUE, FALSE, time);
  reset(state);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                        gpointer) {
  DropState* state = state_of(widget);
  if (state == nullptr || !is_external_file_drag(drag)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-motion");
  set_position(*state, widget, x, y);
  if (state->drag != drag) {
    reset(*state);
    state->drag = drag;
    gtk_drag_get_data(widget, drag, uri_list_atom(), time);
  } else if (state->have_paths) {
    state->leave_pending = false;
    emit(*state, FileDrop::Kind::Over);
  }
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_pending_leave(gpointer web_view) {
  DropState* state = state_of(web_view);
  if (state != nullptr) {
    state->leave_source = 0;
    if (state->leave_pending) {
      if (state->have_paths) emit(*state, FileDrop::Kind::Leave);
      reset(*state);
    }
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer) {
  DropState* state = state_of(widget);
  if (state == nullptr || state->drag != drag) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before every drop; only a leave that no drop follows counts.
  state->leave_pending = true;
  if (state->leave_source == 0) state->leave_source = g_idle_add(emit_pending_leave, widget);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                      gpointer) {
  DropState* state = state_of(widget);
  if (state == nullptr || state->drag != drag) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  state->leave_pending = false;
  set_position(*state, widget, x, y);
  if (state->have_paths) {
    finish_drop(*state, drag, time);
  } else {
    state->drop_requested = true;
  }
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer) {
  DropState* state = state_of(widget);
  if (state == nullptr || state->drag != drag) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state->paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        state->paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  state->have_paths = true;
  emit(*state, FileDrop::Kind::Enter);
  if (state->drop_requested) finish_drop(*state, drag, time);
}

void free_state(gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (state->leave_source != 0) g_source_remove(state->leave_source);
  delete state;
}

}  // namespace

void install_file_drop_handling(WebKitWebView* web_view) {
  g_object_set_data_full(G_OBJECT(web_view), kStateKey, new DropState, free_state);
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(web_view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

void set_file_drop_listener(WebKitWebView* web_view, FileDropListener listener) {
  if (DropState* state = state_of(web_view)) state->listener = std::move(listener);
}

}  // namespace platform
