// Declarations of what Lumora desktop puts into the site's pages: the page globals, the bridge
// object and every command the site is granted, with its arguments and result. docs/site-api.md
// says what each does. Add this file to a project with a triple-slash reference or the
// "files"/"include" list of its tsconfig.json; it declares globals and exports nothing.
//
//   const size = await window.__SHELL_INTERNALS__.invoke("plugin:window|inner_size");
//   size.width; // number
//
// Errors made by the shell reject the promise with a string.
//
// The `Commands` map below is also the source of the module's types: js/lumora.d.ts names
// each function's result by its command here, and js/lumora.js is type-checked against it.

declare namespace Lumora {
  /** Unsigned 32-bit id of a native object kept by the shell. */
  type ResourceId = number;
  /** Unsigned 32-bit id returned by transformCallback. */
  type CallbackId = number;
  /** A channel argument: "__CHANNEL__:" and a callback id. */
  type ChannelRef = `__CHANNEL__:${number}`;

  /** Physical pixels; integers, except the pointer position and drag positions. */
  interface Position {
    x: number;
    y: number;
  }
  interface Size {
    width: number;
    height: number;
  }
  interface Monitor {
    name: string | null;
    size: Size;
    position: Position;
    workArea: { position: Position; size: Size };
    scaleFactor: number;
  }
  interface WebviewRef {
    window_label: string;
    label: string;
  }
  type Theme = "light" | "dark";

  // Events

  type EventTarget =
    | { kind: "Any" }
    | { kind: "App" }
    | { kind: "AnyLabel" | "Window" | "Webview" | "WebviewWindow"; label: string };

  /** What a listener's callback receives. */
  interface Event<T = unknown> {
    event: string;
    payload: T;
    /** The listener id that listen returned. */
    id: number;
  }

  interface DragPaths {
    paths: string[];
    position: Position;
  }
  /** Payloads of the events the shell emits itself. */
  interface BuiltInEvents {
    "shell://resize": Size;
    "shell://move": Position;
    "shell://close-requested": null;
    "shell://destroyed": null;
    "shell://focus": null;
    "shell://blur": null;
    "shell://scale-change": { scaleFactor: number; size: Size };
    "shell://theme-changed": Theme;
    "shell://drag-enter": DragPaths;
    "shell://drag-over": { position: Position };
    "shell://drag-drop": DragPaths;
    "shell://drag-leave": null;
    "shell://window-created": { label: string };
    "shell://webview-created": { label: string };
  }

  // Channels

  /** What a channel's callback receives: a message, or the end after `index` messages. */
  type ChannelMessage<T = unknown> = { message: T; index: number } | { end: true; index: number };

  // Images

  interface RgbaImage {
    /** 4 bytes per pixel, rows from the top-left, no padding. */
    rgba: number[];
    width: number;
    height: number;
  }
  /** An image's resource id, or the pixels themselves. */
  type ImageValue = ResourceId | RgbaImage;

  // Menus

  type MenuKind = "Menu" | "MenuItem" | "Predefined" | "Submenu" | "Check" | "Icon";
  type ContainerKind = "Menu" | "Submenu";
  /** [resource id, item id, kind] */
  type ItemRef = [ResourceId, string, MenuKind];
  /** [resource id, item id] */
  type Created = [ResourceId, string];

  type NativeIcon =
    | "Add" | "Advanced" | "Bluetooth" | "Bookmarks" | "Caution" | "ColorPanel" | "ColumnView"
    | "Computer" | "EnterFullScreen" | "Everyone" | "ExitFullScreen" | "FlowView" | "Folder"
    | "FolderBurnable" | "FolderSmart" | "FollowLinkFreestanding" | "FontPanel" | "GoLeft"
    | "GoRight" | "Home" | "IChatTheater" | "IconView" | "Info" | "InvalidDataFreestanding"
    | "LeftFacingTriangle" | "ListView" | "LockLocked" | "LockUnlocked" | "MenuMixedState"
    | "MenuOnState" | "MobileMe" | "MultipleDocuments" | "Network" | "Path"
    | "PreferencesGeneral" | "QuickLook" | "RefreshFreestanding" | "Refresh" | "Remove"
    | "RevealFreestanding" | "RightFacingTriangle" | "Share" | "Slideshow" | "SmartBadge"
    | "StatusAvailable" | "StatusNone" | "StatusPartiallyAvailable" | "StatusUnavailable"
    | "StopProgressFreestanding" | "StopProgress" | "TrashEmpty" | "TrashFull" | "User"
    | "UserAccounts" | "UserGroup" | "UserGuest";
  /** No icon, a native icon name (drawn as nothing on Linux), or an image. */
  type Icon = null | NativeIcon | ImageValue;

  interface AboutMetadata {
    name?: string;
    version?: string;
    shortVersion?: string;
    authors?: string[];
    comments?: string;
    copyright?: string;
    license?: string;
    website?: string;
    websiteLabel?: string;
    credits?: string;
    icon?: ImageValue;
  }
  type PredefinedItem =
    | "Separator" | "Copy" | "Cut" | "Paste" | "SelectAll" | "Undo" | "Redo" | "Minimize"
    | "Maximize" | "Fullscreen" | "Hide" | "HideOthers" | "ShowAll" | "CloseWindow" | "Quit"
    | "Services" | "BringAllToFront"
    | { About: AboutMetadata | null };

  interface ItemCommon {
    id?: string;
    /** "&" before a letter marks the mnemonic; "&&" is one ampersand. */
    text: string;
    enabled?: boolean;
  }
  interface ClickableCommon extends ItemCommon {
    /** Such as "Ctrl + Shift + K"; one that does not parse means none. */
    accelerator?: string | null;
    /** Receives the item's id on every click. */
    handler?: ChannelRef;
  }
  /** An element of `items`: an existing item, or a new one of the form its fields say. */
  type ItemPayload =
    | [ResourceId, MenuKind]
    | { item: PredefinedItem; text?: string }
    | (ClickableCommon & { checked: boolean })
    | (ClickableCommon & { icon: Icon })
    | (ItemCommon & { items: ItemPayload[]; icon?: Icon })
    | ClickableCommon;

  interface NewItemOptions {
    id?: string;
    text?: string;
    enabled?: boolean;
    checked?: boolean;
    accelerator?: string | null;
    item?: PredefinedItem;
    icon?: Icon;
    items?: ItemPayload[];
  }
  type PopupAt = { Physical: Position } | { Logical: Position };

  // Commands

  type NoArgs = Record<string, never>;
  interface WindowArgs {
    /** The window to read; absent, null or "" is the caller's. */
    label?: string | null;
  }
  interface Menu {
    rid: ResourceId;
    kind: MenuKind;
  }
  interface Container {
    rid: ResourceId;
    kind: ContainerKind;
  }
  /** A command that exists in the grant list but always fails in this build. */
  interface Fails {
    args: Record<string, unknown>;
    result: never;
  }
  interface Query<R> {
    args: WindowArgs;
    result: R;
  }

  /** Every granted command: its arguments (the payload object) and its result. */
  interface Commands {
    "plugin:app|bundle_type": { args: NoArgs; result: "deb" | "rpm" | "appimage" | "msi" | "nsis" | null };
    "plugin:app|identifier": { args: NoArgs; result: string };
    "plugin:app|name": { args: NoArgs; result: string };
    /** Fails: "Command register_listener not found". */
    "plugin:app|register_listener": Fails;
    /** Fails: "Command remove_listener not found". */
    "plugin:app|remove_listener": Fails;
    "plugin:app|shell_version": { args: NoArgs; result: string };
    "plugin:app|supports_multiple_windows": { args: NoArgs; result: true };
    "plugin:app|version": { args: NoArgs; result: string };

    "plugin:event|emit": { args: { event: string; payload?: unknown }; result: null };
    "plugin:event|emit_to": { args: { target: EventTarget; event: string; payload?: unknown }; result: null };
    /** Replies with the listener id. */
    "plugin:event|listen": { args: { event: string; target: EventTarget; handler: CallbackId }; result: number };
    "plugin:event|unlisten": { args: { event: string; eventId: number }; result: null };

    /** Fails: "reading images from encoded bytes is not supported by this program". */
    "plugin:image|from_bytes": Fails;
    /** Fails: "reading images from files is not supported by this program". */
    "plugin:image|from_path": Fails;
    "plugin:image|new": { args: RgbaImage; result: ResourceId };
    /** Raw bytes: an ArrayBuffer, or numbers after the fallback to the message transport. */
    "plugin:image|rgba": { args: { rid: ResourceId }; result: ArrayBuffer | number[] };
    "plugin:image|size": { args: { rid: ResourceId }; result: Size };

    "plugin:menu|append": { args: Container & { items: ItemPayload[] }; result: null };
    "plugin:menu|create_default": { args: NoArgs; result: Created };
    "plugin:menu|get": { args: Container & { id: string }; result: ItemRef | null };
    "plugin:menu|insert": { args: Container & { items: ItemPayload[]; position: number }; result: null };
    "plugin:menu|is_checked": { args: { rid: ResourceId }; result: boolean };
    "plugin:menu|is_enabled": { args: Menu; result: boolean };
    "plugin:menu|items": { args: Container; result: ItemRef[] };
    "plugin:menu|new": { args: { kind: MenuKind; options?: NewItemOptions | null; handler?: ChannelRef | null }; result: Created };
    "plugin:menu|popup": { args: Container & { window?: string | null; at?: PopupAt | null }; result: null };
    "plugin:menu|prepend": { args: Container & { items: ItemPayload[] }; result: null };
    "plugin:menu|remove": { args: Container & { item: [ResourceId, MenuKind] }; result: null };
    "plugin:menu|remove_at": { args: Container & { position: number }; result: ItemRef | null };
    "plugin:menu|set_accelerator": { args: Menu & { accelerator: string | null }; result: null };
    "plugin:menu|set_as_app_menu": { args: { rid: ResourceId }; result: Created | null };
    "plugin:menu|set_as_help_menu_for_nsapp": { args: { rid: ResourceId }; result: null };
    "plugin:menu|set_as_window_menu": { args: { rid: ResourceId; window?: string | null }; result: Created | null };
    "plugin:menu|set_as_windows_menu_for_nsapp": { args: { rid: ResourceId }; result: null };
    "plugin:menu|set_checked": { args: { rid: ResourceId; checked: boolean }; result: null };
    "plugin:menu|set_enabled": { args: Menu & { enabled: boolean }; result: null };
    "plugin:menu|set_icon": { args: Menu & { icon: Icon }; result: null };
    "plugin:menu|set_text": { args: Menu & { text: string }; result: null };
    "plugin:menu|text": { args: Menu; result: string };

    "plugin:opener|open_url": { args: { url: string; with?: string | null }; result: null };
    "plugin:opener|reveal_item_in_dir": { args: { paths: string[] }; result: null };

    "plugin:path|basename": { args: { path: string; ext?: string | null }; result: string };
    "plugin:path|dirname": { args: { path: string }; result: string };
    "plugin:path|extname": { args: { path: string }; result: string };
    "plugin:path|is_absolute": { args: { path: string }; result: boolean };
    "plugin:path|join": { args: { paths: string[] }; result: string };
    "plugin:path|normalize": { args: { path: string }; result: string };
    "plugin:path|resolve": { args: { paths: string[] }; result: string };
    /** `directory` is a code from 1 (audio) to 23 (template), see docs/site-api.md. */
    "plugin:path|resolve_directory": { args: { directory: number; path?: string | null }; result: string };

    "plugin:resources|close": { args: { rid: ResourceId }; result: null };

    /** The tray commands fail: "plugin tray not found". */
    "plugin:tray|get_by_id": Fails;
    "plugin:tray|new": Fails;
    "plugin:tray|remove_by_id": Fails;
    "plugin:tray|set_icon": Fails;
    "plugin:tray|set_icon_as_template": Fails;
    "plugin:tray|set_icon_with_as_template": Fails;
    "plugin:tray|set_menu": Fails;
    "plugin:tray|set_show_menu_on_left_click": Fails;
    "plugin:tray|set_temp_dir_path": Fails;
    "plugin:tray|set_title": Fails;
    "plugin:tray|set_tooltip": Fails;
    "plugin:tray|set_visible": Fails;

    "plugin:webview|get_all_webviews": { args: NoArgs; result: WebviewRef[] };
    /** Fails: "Command internal_toggle_devtools not found". */
    "plugin:webview|internal_toggle_devtools": Fails;
    "plugin:webview|webview_position": Query<Position>;
    "plugin:webview|webview_size": Query<Size>;

    /** Fails: "Command activity_name not found". */
    "plugin:window|activity_name": Fails;
    "plugin:window|available_monitors": Query<Monitor[]>;
    "plugin:window|current_monitor": Query<Monitor | null>;
    "plugin:window|cursor_position": Query<Position>;
    "plugin:window|get_all_windows": { args: NoArgs; result: string[] };
    "plugin:window|inner_position": Query<Position>;
    "plugin:window|inner_size": Query<Size>;
    "plugin:window|internal_toggle_maximize": Query<null>;
    "plugin:window|is_always_on_top": Query<boolean>;
    "plugin:window|is_closable": Query<boolean>;
    "plugin:window|is_decorated": Query<boolean>;
    "plugin:window|is_enabled": Query<boolean>;
    "plugin:window|is_focused": Query<boolean>;
    "plugin:window|is_fullscreen": Query<boolean>;
    "plugin:window|is_maximizable": Query<boolean>;
    "plugin:window|is_maximized": Query<boolean>;
    "plugin:window|is_minimizable": Query<boolean>;
    "plugin:window|is_minimized": Query<boolean>;
    "plugin:window|is_resizable": Query<boolean>;
    "plugin:window|is_visible": Query<boolean>;
    "plugin:window|monitor_from_point": { args: WindowArgs & { x: number; y: number }; result: Monitor | null };
    "plugin:window|outer_position": Query<Position>;
    "plugin:window|outer_size": Query<Size>;
    "plugin:window|primary_monitor": Query<Monitor | null>;
    "plugin:window|scale_factor": Query<number>;
    /** Fails: "Command scene_identifier not found". */
    "plugin:window|scene_identifier": Fails;
    "plugin:window|theme": Query<Theme>;
    "plugin:window|title": Query<string>;
  }

  type Command = keyof Commands;
  type Args<C extends Command> = Commands[C]["args"];
  type Result<C extends Command> = Commands[C]["result"];

  interface InvokeOptions {
    headers?: HeadersInit;
  }
  /** Named arguments, or raw bytes (no granted command reads those). */
  type Payload = Record<string, unknown> | ArrayBuffer | ArrayBufferView | unknown[];

  /** The payload may be left out when a command needs no argument. */
  type InvokeRest<C extends Command> = {} extends Args<C>
    ? [payload?: Args<C>, options?: InvokeOptions]
    : [payload: Args<C>, options?: InvokeOptions];

  interface Internals {
    /** Calls a command; rejects with the error (a string for the shell's own errors). */
    invoke<C extends Command>(cmd: C, ...rest: InvokeRest<C>): Promise<Result<C>>;
    /** Any other identifier: refused or not found in this build, but typed loosely. */
    invoke<T = unknown, C extends string = string>(
      cmd: C & (C extends Command ? never : unknown),
      payload?: Payload,
      options?: InvokeOptions,
    ): Promise<T>;
    /** Registers a callback; with `once` it is removed before its first call. */
    transformCallback<T = any>(callback?: (response: T) => void, once?: boolean): CallbackId;
    unregisterCallback(id: CallbackId): void;
    runCallback(id: CallbackId, data: unknown): void;
    readonly callbacks: Map<CallbackId, (data: any) => void>;
    /** protocol + "://localhost/" + encodeURIComponent(filePath); protocol defaults to "asset". */
    convertFileSrc(filePath: string, protocol?: string): string;
    readonly metadata: {
      readonly currentWindow: { readonly label: string };
      readonly currentWebview: { readonly label: string };
    };
    plugins: { readonly path: { readonly sep: "/"; readonly delimiter: ":" } } & Record<string, unknown>;
    readonly __SHELL_PATTERN__: { readonly pattern: "brownfield" };
    postMessage(message: unknown): void;
    ipc(message: unknown): void;
  }

  interface EventPluginInternals {
    /** Drops the callback of a listener; call before plugin:event|unlisten. */
    unregisterListener(event: string, eventId: number): void;
  }
}

interface Window {
  /** True inside Lumora desktop. */
  readonly isShell?: true;
  readonly __SHELL_INTERNALS__?: Lumora.Internals;
  readonly __SHELL_EVENT_PLUGIN_INTERNALS__?: Lumora.EventPluginInternals;
  /** The fallback transport; pages do not call it. */
  readonly ipc?: { postMessage(message: string): void };
  readonly __internal_unstable_listeners_function_id__?: (event: Lumora.Event, ids: number[]) => void;
  readonly __internal_unstable_listeners_object_id__?: Record<
    string,
    Record<number, { target: Lumora.EventTarget; handlerId: Lumora.CallbackId }>
  >;
}
