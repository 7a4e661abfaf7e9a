// Declarations of lumora.js. Arguments and results are those of the commands each function
// calls, taken from the command map of the bridge's own declarations (the `Lumora` namespace
// referenced below), so the two cannot differ.
/// <reference path="../docs/lumora.d.ts" />

type Result<C extends Lumora.Command> = Promise<Lumora.Result<C>>;
/** Stops listening; resolves when the shell has dropped the listener. */
export type Unlisten = () => Promise<void>;

/** An error made by the module itself; the shell's own errors are strings. */
export class LumoraError extends Error {
  readonly code: "not-in-shell" | "closed" | "invalid-argument";
}
/** The message of the error every function rejects with outside the shell. */
export const NOT_IN_SHELL: string;

/** True inside Lumora desktop, false in a plain browser. */
export function isLumora(): boolean;

/** Any granted command, typed by the bridge's command map. */
export function invoke<C extends Lumora.Command>(cmd: C, ...rest: Lumora.InvokeRest<C>): Result<C>;

export const app: {
  name(): Result<"plugin:app|name">;
  version(): Result<"plugin:app|version">;
  shellVersion(): Result<"plugin:app|shell_version">;
  identifier(): Result<"plugin:app|identifier">;
  bundleType(): Result<"plugin:app|bundle_type">;
  supportsMultipleWindows(): Result<"plugin:app|supports_multiple_windows">;
};

export type DirectoryKind =
  | "audio" | "cache" | "config" | "data" | "localData" | "document" | "download" | "picture"
  | "public" | "video" | "resource" | "temp" | "appConfig" | "appData" | "appLocalData"
  | "appCache" | "appLog" | "desktop" | "executable" | "font" | "home" | "runtime" | "template";

export const path: {
  readonly sep: "/";
  readonly delimiter: ":";
  /** The shell's directory codes by name. */
  readonly directories: Readonly<Record<DirectoryKind, number>>;
  /** The directory, with `path` appended when given. */
  resolveDirectory(kind: DirectoryKind, path?: string | null): Result<"plugin:path|resolve_directory">;
  join(...parts: string[]): Result<"plugin:path|join">;
  resolve(...parts: string[]): Result<"plugin:path|resolve">;
  normalize(path: string): Result<"plugin:path|normalize">;
  dirname(path: string): Result<"plugin:path|dirname">;
  /** The last name, with `ext` cut off when it ends with it. */
  basename(path: string, ext?: string | null): Result<"plugin:path|basename">;
  /** The extension without its dot. */
  extname(path: string): Result<"plugin:path|extname">;
  isAbsolute(path: string): Result<"plugin:path|is_absolute">;
};

// Events

export interface ListenOptions {
  /** Whom the listener hears: a label (any labelled kind) or a target; default every emit. */
  target?: string | Lumora.EventTarget;
}
type EventName = keyof Lumora.BuiltInEvents;
type Callback<E extends string, T> = (event: Lumora.Event<E extends EventName ? Lumora.BuiltInEvents[E] : T>) => void;

export const events: {
  listen<T = unknown, E extends string = string>(event: E, callback: Callback<E, T>, options?: ListenOptions): Promise<Unlisten>;
  /** Listens for the first such event only. */
  once<T = unknown, E extends string = string>(event: E, callback: Callback<E, T>, options?: ListenOptions): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Result<"plugin:event|emit">;
  /** A label reaches that label's listeners of any kind. */
  emitTo(target: string | Lumora.EventTarget, event: string, payload?: unknown): Result<"plugin:event|emit_to">;
};

// Windows and web views

export type DragDrop =
  | { type: "enter"; paths: string[]; position: Lumora.Position }
  | { type: "over"; position: Lumora.Position }
  | { type: "drop"; paths: string[]; position: Lumora.Position }
  | { type: "leave" };

type Query<C extends Lumora.Command> = () => Result<C>;

export interface WindowHandle {
  /** null for the calling window. */
  readonly label: string | null;
  innerPosition: Query<"plugin:window|inner_position">;
  outerPosition: Query<"plugin:window|outer_position">;
  innerSize: Query<"plugin:window|inner_size">;
  outerSize: Query<"plugin:window|outer_size">;
  scaleFactor: Query<"plugin:window|scale_factor">;
  isFullscreen: Query<"plugin:window|is_fullscreen">;
  isMinimized: Query<"plugin:window|is_minimized">;
  isMaximized: Query<"plugin:window|is_maximized">;
  isFocused: Query<"plugin:window|is_focused">;
  isDecorated: Query<"plugin:window|is_decorated">;
  isResizable: Query<"plugin:window|is_resizable">;
  isMaximizable: Query<"plugin:window|is_maximizable">;
  isMinimizable: Query<"plugin:window|is_minimizable">;
  isClosable: Query<"plugin:window|is_closable">;
  isVisible: Query<"plugin:window|is_visible">;
  isEnabled: Query<"plugin:window|is_enabled">;
  isAlwaysOnTop: Query<"plugin:window|is_always_on_top">;
  title: Query<"plugin:window|title">;
  theme: Query<"plugin:window|theme">;
  currentMonitor: Query<"plugin:window|current_monitor">;
  primaryMonitor: Query<"plugin:window|primary_monitor">;
  availableMonitors: Query<"plugin:window|available_monitors">;
  cursorPosition: Query<"plugin:window|cursor_position">;
  /** Maximises or restores a resizable window. */
  toggleMaximize: Query<"plugin:window|internal_toggle_maximize">;
  monitorFromPoint(x: number, y: number): Result<"plugin:window|monitor_from_point">;

  onResized(cb: (size: Lumora.BuiltInEvents["shell://resize"]) => void): Promise<Unlisten>;
  onMoved(cb: (position: Lumora.BuiltInEvents["shell://move"]) => void): Promise<Unlisten>;
  onThemeChanged(cb: (theme: Lumora.BuiltInEvents["shell://theme-changed"]) => void): Promise<Unlisten>;
  onScaleChanged(cb: (change: Lumora.BuiltInEvents["shell://scale-change"]) => void): Promise<Unlisten>;
  onFocusChanged(cb: (focused: boolean) => void): Promise<Unlisten>;
  /**
   * While this listener lives the shell refuses to close the window and calls `cb` instead.
   * The site has no command that closes a window: unlisten to let the next close through.
   */
  onCloseRequested(cb: () => void): Promise<Unlisten>;
  /** Files dragged over the window: enter, over, drop and leave. */
  onDragDrop(cb: (drag: DragDrop) => void): Promise<Unlisten>;
}

/** The calling window. */
export const win: WindowHandle & {
  /** Another window by label (this build has one, "main"). */
  of(label: string): WindowHandle;
  all(): Promise<WindowHandle[]>;
};

export interface WebviewHandle {
  readonly label: string | null;
  position(): Result<"plugin:webview|webview_position">;
  size(): Result<"plugin:webview|webview_size">;
}
export const webview: WebviewHandle & {
  of(label: string): WebviewHandle;
  all(): Result<"plugin:webview|get_all_webviews">;
};

// Images

type Bytes = ArrayBuffer | ArrayBufferView | ArrayLike<number>;

declare class Resource {
  /** The shell's resource id. */
  readonly rid: Lumora.ResourceId;
  readonly closed: boolean;
  /** Drops the shell's entry; every method rejects with a "closed" LumoraError afterwards. */
  close(): Promise<void>;
}

export class Image extends Resource {
  /** The pixels, 4 bytes each, on either transport. */
  rgba(): Promise<Uint8Array>;
  size(): Result<"plugin:image|size">;
}

export const image: {
  /** `rgba`: 4 bytes a pixel, rows from the top-left (an ImageData's `data` will do). */
  createImage(rgba: Bytes, width: number, height: number): Promise<Image>;
};

/** An image, its pixels, or a native icon name (drawn as nothing on Linux); null for none. */
export type IconInput = Image | { rgba: Bytes; width: number; height: number } | Lumora.NativeIcon | null;

// Menus

declare class MenuObject extends Resource {
  /** The item id: the one given, or an automatic decimal number. */
  readonly id: string;
  readonly kind: Lumora.MenuKind;
}

declare class TextItem extends MenuObject {
  text(): Result<"plugin:menu|text">;
  setText(text: string): Result<"plugin:menu|set_text">;
}
declare class EnabledItem extends TextItem {
  isEnabled(): Result<"plugin:menu|is_enabled">;
  setEnabled(enabled: boolean): Result<"plugin:menu|set_enabled">;
}

export class MenuItem extends EnabledItem {
  readonly kind: "MenuItem" | "Check" | "Icon";
  /** null, or one that does not parse, removes it. */
  setAccelerator(accelerator: string | null): Result<"plugin:menu|set_accelerator">;
}
export class CheckMenuItem extends MenuItem {
  readonly kind: "Check";
  isChecked(): Result<"plugin:menu|is_checked">;
  setChecked(checked: boolean): Result<"plugin:menu|set_checked">;
}
export class IconMenuItem extends MenuItem {
  readonly kind: "Icon";
  setIcon(icon: IconInput): Result<"plugin:menu|set_icon">;
}
export class PredefinedMenuItem extends TextItem {
  readonly kind: "Predefined";
}

export type AnyItem = Submenu | MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem;

/** What `items` takes: made items, or descriptions the module makes them from. */
export type ItemInput = AnyItem | ItemDescription;
export type ItemDescription =
  | { item: PredefinedName; text?: string }
  | CheckItemOptions
  | IconItemOptions
  | SubmenuOptions
  | ItemOptions;

interface Container {
  append(items: ItemInput | ItemInput[]): Result<"plugin:menu|append">;
  /** Each goes to the front in turn: [A, B] before C gives B, A, C. */
  prepend(items: ItemInput | ItemInput[]): Result<"plugin:menu|prepend">;
  insert(items: ItemInput | ItemInput[], position: number): Result<"plugin:menu|insert">;
  remove(item: AnyItem): Result<"plugin:menu|remove">;
  /** The removed item (a new object), or null. */
  removeAt(position: number): Promise<AnyItem | null>;
  /** The children, as new objects with fresh resource ids. */
  items(): Promise<AnyItem[]>;
  get(id: string): Promise<AnyItem | null>;
  /** Opens it as a context menu, at the pointer or at `at` ({x, y} is logical). */
  popup(at?: Lumora.Position | Lumora.PopupAt | null, window?: string | null): Result<"plugin:menu|popup">;
}

export interface Submenu extends Container {}
export class Submenu extends EnabledItem {
  readonly kind: "Submenu";
  setIcon(icon: IconInput): Result<"plugin:menu|set_icon">;
}

export interface Menu extends Container {}
export class Menu extends MenuObject {
  readonly kind: "Menu";
  /** Makes it the menu bar of the calling window (or `window`); resolves with the one it replaced. */
  setAsWindowMenu(window?: string | null): Promise<Menu | null>;
  /** Makes it the bar of every window without its own; resolves with the one it replaced. */
  setAsAppMenu(): Promise<Menu | null>;
}

export interface ItemOptions {
  text: string;
  id?: string;
  enabled?: boolean;
  /** Such as "Ctrl + Shift + K". */
  accelerator?: string | null;
  /** Runs once per click with the item. */
  onClick?: (item: any) => void;
}
export interface CheckItemOptions extends ItemOptions {
  checked: boolean;
}
export interface IconItemOptions extends ItemOptions {
  icon: IconInput;
}
export interface SubmenuOptions {
  text: string;
  items: ItemInput[];
  id?: string;
  enabled?: boolean;
  icon?: IconInput;
}
export type PredefinedName =
  | Exclude<Lumora.PredefinedItem, { About: unknown }>
  | { About: (Omit<Lumora.AboutMetadata, "icon"> & { icon?: IconInput }) | null };

export const menu: {
  createMenu(options?: { items?: ItemInput[]; id?: string }): Promise<Menu>;
  createSubmenu(options: SubmenuOptions): Promise<Submenu>;
  createItem(options: ItemOptions & { onClick?: (item: MenuItem) => void }): Promise<MenuItem>;
  createCheckItem(options: CheckItemOptions & { onClick?: (item: CheckMenuItem) => void }): Promise<CheckMenuItem>;
  createIconItem(options: IconItemOptions & { onClick?: (item: IconMenuItem) => void }): Promise<IconMenuItem>;
  createPredefinedItem(name: PredefinedName, text?: string): Promise<PredefinedMenuItem>;
  /** The default menu: Edit, Window and Help submenus. */
  createDefault(): Promise<Menu>;
};

// Opener

export const opener: {
  /** mailto:, tel:, http:// and https:// URLs, exactly as given. */
  openUrl(url: string): Result<"plugin:opener|open_url">;
  revealItemInDir(paths: string | string[]): Result<"plugin:opener|reveal_item_in_dir">;
};
