// The playground: a button for every command the site is granted, with its arguments as
// editable JSON, the reply or error under it, and the events as they arrive.
//
// Argument strings starting with "$" are filled in before a call: "$callback" and "$channel"
// make a new callback that writes what it receives into the event list (as a callback id, or
// as a channel reference for menu handlers); "$image", "$menu", "$item", "$itemKind" and
// "$listener" are the ids the last matching reply gave.
"use strict";

const SQUARE = [255, 80, 0, 255, 255, 80, 0, 255, 0, 120, 255, 255, 0, 120, 255, 255];
const ICON = { rgba: [0, 160, 90, 255], width: 1, height: 1 };

const GROUPS = [
  ["app", "Facts about the installed application.", [
    ["plugin:app|name", {}],
    ["plugin:app|version", {}],
    ["plugin:app|identifier", {}],
    ["plugin:app|shell_version", {}],
    ["plugin:app|bundle_type", {}],
    ["plugin:app|supports_multiple_windows", {}],
    ["plugin:app|register_listener", {}],
    ["plugin:app|remove_listener", {}],
  ]],
  ["path", "Directories and path strings. Directory codes run from 1 (audio) to 23 (template); 14 is app data.", [
    ["plugin:path|resolve_directory", { directory: 14, path: "notes.txt" }],
    ["plugin:path|resolve", { paths: ["/x", "y", "../z"] }],
    ["plugin:path|normalize", { path: "/a/./b/../c/" }],
    ["plugin:path|join", { paths: ["a", "b/", "c"] }],
    ["plugin:path|dirname", { path: "/a/b/" }],
    ["plugin:path|basename", { path: "/a/b.txt", ext: ".txt" }],
    ["plugin:path|extname", { path: "archive.tar.gz" }],
    ["plugin:path|is_absolute", { path: "/etc" }],
  ]],
  ["window", "Reading the window and the monitors; label may be left out or be \"main\".", [
    ["plugin:window|get_all_windows", {}],
    ["plugin:window|title", {}],
    ["plugin:window|inner_size", { label: "main" }],
    ["plugin:window|outer_size", {}],
    ["plugin:window|inner_position", {}],
    ["plugin:window|outer_position", {}],
    ["plugin:window|scale_factor", {}],
    ["plugin:window|theme", {}],
    ["plugin:window|is_fullscreen", {}],
    ["plugin:window|is_minimized", {}],
    ["plugin:window|is_maximized", {}],
    ["plugin:window|is_focused", {}],
    ["plugin:window|is_decorated", {}],
    ["plugin:window|is_resizable", {}],
    ["plugin:window|is_maximizable", {}],
    ["plugin:window|is_minimizable", {}],
    ["plugin:window|is_closable", {}],
    ["plugin:window|is_visible", {}],
    ["plugin:window|is_enabled", {}],
    ["plugin:window|is_always_on_top", {}],
    ["plugin:window|current_monitor", {}],
    ["plugin:window|primary_monitor", {}],
    ["plugin:window|available_monitors", {}],
    ["plugin:window|monitor_from_point", { x: 10, y: 10 }],
    ["plugin:window|cursor_position", {}],
    ["plugin:window|internal_toggle_maximize", {}],
    ["plugin:window|activity_name", {}],
    ["plugin:window|scene_identifier", {}],
  ]],
  ["webview", "The web view showing this page.", [
    ["plugin:webview|get_all_webviews", {}],
    ["plugin:webview|webview_position", {}],
    ["plugin:webview|webview_size", {}],
    ["plugin:webview|internal_toggle_devtools", {}],
  ]],
  ["event", "Listen, then emit: what the listener hears appears under Events.", [
    ["plugin:event|listen", { event: "playground", target: { kind: "Any" }, handler: "$callback" }],
    ["plugin:event|emit", { event: "playground", payload: { hello: "world" } }],
    ["plugin:event|emit_to", { target: { kind: "Window", label: "main" }, event: "playground", payload: 42 }],
    ["plugin:event|unlisten", { event: "playground", eventId: "$listener" }],
  ]],
  ["image", "RGBA images kept by the shell; new remembers its id as $image.", [
    ["plugin:image|new", { rgba: SQUARE, width: 2, height: 2 }],
    ["plugin:image|size", { rid: "$image" }],
    ["plugin:image|rgba", { rid: "$image" }],
    ["plugin:image|from_bytes", { bytes: [137, 80, 78, 71] }],
    ["plugin:image|from_path", { path: "/usr/share/icons/hicolor/48x48/apps/lumora.png" }],
  ]],
  ["resources", "Closing what the shell keeps for this page.", [
    ["plugin:resources|close", { rid: "$image" }],
  ]],
  ["menu", "new makes a menu ($menu); items and get pick a child ($item, $itemKind); create_default makes another menu. Clicks arrive under Events.", [
    ["plugin:menu|new", { kind: "Menu", options: { items: [
      { text: "&Remember me", id: "remember", checked: true, handler: "$channel" },
      { text: "&Hello", id: "hello", accelerator: "Ctrl + Shift + H", handler: "$channel" },
      { text: "With an icon", id: "icon", icon: ICON, handler: "$channel" },
      { text: "More", items: [{ text: "Inside", id: "inside", handler: "$channel" }] },
      { item: "Separator" },
      { item: { About: { name: "Lumora", comments: "Made from the playground" } } },
    ] } }],
    ["plugin:menu|items", { rid: "$menu", kind: "Menu" }],
    ["plugin:menu|text", { rid: "$item", kind: "$itemKind" }],
    ["plugin:menu|set_text", { rid: "$item", kind: "$itemKind", text: "Renamed" }],
    ["plugin:menu|is_enabled", { rid: "$item", kind: "$itemKind" }],
    ["plugin:menu|set_enabled", { rid: "$item", kind: "$itemKind", enabled: false }],
    ["plugin:menu|set_accelerator", { rid: "$item", kind: "$itemKind", accelerator: "Ctrl + K" }],
    ["plugin:menu|is_checked", { rid: "$item" }],
    ["plugin:menu|set_checked", { rid: "$item", checked: false }],
    ["plugin:menu|get", { rid: "$menu", kind: "Menu", id: "icon" }],
    ["plugin:menu|set_icon", { rid: "$item", kind: "$itemKind", icon: ICON }],
    ["plugin:menu|append", { rid: "$menu", kind: "Menu", items: [{ text: "Appended", id: "appended", handler: "$channel" }] }],
    ["plugin:menu|prepend", { rid: "$menu", kind: "Menu", items: [{ text: "Prepended", id: "prepended", handler: "$channel" }] }],
    ["plugin:menu|insert", { rid: "$menu", kind: "Menu", position: 1, items: [{ item: "Copy" }, { item: "Paste" }] }],
    ["plugin:menu|remove", { rid: "$menu", kind: "Menu", item: ["$item", "$itemKind"] }],
    ["plugin:menu|remove_at", { rid: "$menu", kind: "Menu", position: 0 }],
    ["plugin:menu|popup", { rid: "$menu", kind: "Menu" }],
    ["plugin:menu|set_as_window_menu", { rid: "$menu" }],
    ["plugin:menu|set_as_app_menu", { rid: "$menu" }],
    ["plugin:menu|set_as_windows_menu_for_nsapp", { rid: "$menu" }],
    ["plugin:menu|set_as_help_menu_for_nsapp", { rid: "$menu" }],
    ["plugin:menu|create_default", {}],
  ]],
  ["opener", "Handing things to the desktop: only mailto:, tel:, http:// and https:// URLs, and no `with`.", [
    ["plugin:opener|open_url", { url: "https://www.debian.org/" }],
    ["plugin:opener|reveal_item_in_dir", { paths: ["/tmp"] }],
  ]],
  ["tray", "Granted, but this build has no tray: each answers \"plugin tray not found\".", [
    ["plugin:tray|new", {}],
    ["plugin:tray|get_by_id", { id: "main" }],
    ["plugin:tray|remove_by_id", { id: "main" }],
    ["plugin:tray|set_icon", {}],
    ["plugin:tray|set_icon_as_template", {}],
    ["plugin:tray|set_icon_with_as_template", {}],
    ["plugin:tray|set_menu", {}],
    ["plugin:tray|set_show_menu_on_left_click", {}],
    ["plugin:tray|set_temp_dir_path", {}],
    ["plugin:tray|set_title", {}],
    ["plugin:tray|set_tooltip", {}],
    ["plugin:tray|set_visible", {}],
  ]],
];

const BUILT_IN_EVENTS = [
  "shell://resize", "shell://move", "shell://close-requested", "shell://destroyed",
  "shell://focus", "shell://blur", "shell://scale-change", "shell://theme-changed",
  "shell://drag-enter", "shell://drag-over", "shell://drag-drop", "shell://drag-leave",
  "shell://window-created", "shell://webview-created",
];

const bridge = window.__SHELL_INTERNALS__;
const remembered = {};
const eventList = document.getElementById("events");

function element(tag, props = {}, ...children) {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
}

function note(text) {
  const time = new Date().toLocaleTimeString();
  eventList.prepend(element("li", {}, element("time", {}, time), " ", text));
  while (eventList.childElementCount > 200) eventList.lastElementChild.remove();
}

function describe(value) {
  if (value instanceof ArrayBuffer) {
    const bytes = Array.from(new Uint8Array(value.slice(0, 64)));
    return `ArrayBuffer(${value.byteLength}) ${JSON.stringify(bytes)}`;
  }
  return JSON.stringify(value);
}

// A callback that writes what it receives into the event list under a name.
function logging(name) {
  return bridge.transformCallback((data) => note(`${name}: ${describe(data)}`));
}

function fill(value) {
  if (Array.isArray(value)) return value.map(fill);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v)]));
  }
  if (value === "$callback") return logging("listener");
  if (value === "$channel") return `__CHANNEL__:${logging("menu click")}`;
  if (typeof value === "string" && value.startsWith("$") && value.slice(1) in remembered) {
    return remembered[value.slice(1)];
  }
  return value;
}

function rememberItem(ref) {
  if (Array.isArray(ref) && ref.length === 3) [remembered.item, , remembered.itemKind] = ref;
}

// Keeps the ids replies give, for the "$" arguments of later calls.
function remember(cmd, args, result) {
  if (cmd === "plugin:image|new") remembered.image = result;
  else if (cmd === "plugin:event|listen") remembered.listener = result;
  else if (cmd === "plugin:menu|create_default") remembered.menu = result[0];
  else if (cmd === "plugin:menu|new" && args.kind === "Menu") remembered.menu = result[0];
  else if (cmd === "plugin:menu|new") [remembered.item, remembered.itemKind] = [result[0], args.kind];
  else if (cmd === "plugin:menu|items") rememberItem(result[0]);
  else if (cmd === "plugin:menu|get") rememberItem(result);
}

function commandRow(cmd, defaults) {
  const args = element("textarea", {
    rows: Math.min(8, JSON.stringify(defaults, null, 1).split("\n").length),
    spellcheck: false, value: JSON.stringify(defaults),
  });
  args.setAttribute("aria-label", `arguments of ${cmd}`);
  const output = element("output");
  const button = element("button", { type: "button" }, cmd.slice(cmd.indexOf("|") + 1));
  button.title = cmd;
  button.addEventListener("click", async () => {
    let payload;
    try {
      payload = fill(JSON.parse(args.value || "{}"));
    } catch (error) {
      output.className = "error";
      output.textContent = `The arguments are not JSON: ${error.message}`;
      return;
    }
    output.className = "";
    output.textContent = "…";
    try {
      const result = await bridge.invoke(cmd, payload);
      remember(cmd, payload, result);
      output.textContent = `→ ${describe(result)}`;
    } catch (error) {
      output.className = "error";
      output.textContent = `✗ ${typeof error === "string" ? error : describe(error)}`;
    }
  });
  return element("div", { className: "command" }, button, args, output);
}

function build() {
  const root = document.getElementById("playground");
  if (!bridge || typeof bridge.invoke !== "function") {
    root.append(element("p", { className: "error" },
      "The page bridge is not available: open this page in Lumora desktop (make demo)."));
    return;
  }
  for (const [group, about, commands] of GROUPS) {
    const details = element("details", {}, element("summary", {}, `${group} (${commands.length})`),
      element("p", {}, about), ...commands.map(([cmd, defaults]) => commandRow(cmd, defaults)));
    root.append(details);
  }
  for (const event of BUILT_IN_EVENTS) {
    const handler = bridge.transformCallback((e) => note(`${e.event} ${describe(e.payload)}`));
    bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler })
      .catch((error) => note(`could not listen for ${event}: ${error}`));
  }
  note("listening for the built-in events: resize, move, focus or drop a file to see them");
}

build();
