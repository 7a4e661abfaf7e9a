"""Every granted command (the access table's list, docs/access-table.txt) called with payloads
that are not argument objects, with raw bytes, and with every argument of the wrong type,
over both transports: each gets the argument error of its first argument, its own fixed
answer, or, for a command that reads no argument, its normal result."""

from hostile import HostileCase, granted_commands, harness

STRING, U32, SEQUENCE, F64 = "a string", "u32", "a sequence", "f64"
TARGET = "internally tagged enum EventTarget"
DIRECTORY = "a base directory code from 1 to 23"


def anything(result):
    return result["ok"] is True


# command -> (arguments in the order the command reads them: (key, expected type, required),
#             the result when no argument is read, or a fixed error text)
def reads(*arguments):
    return {"args": arguments}


def answers(result):
    return {"args": (), "normal": result}


def fails(text):
    return {"fixed": text}


def label():
    return ("label", STRING, False)


def rid_kind(*more):
    return reads(("rid", U32, True), ("kind", STRING, True), *more)


COMMANDS = {
    "plugin:app|bundle_type": answers(harness.ok(None)),
    "plugin:app|identifier": answers(harness.ok("com.zoduviredez.desktop")),
    "plugin:app|name": answers(harness.ok("Lumora")),
    "plugin:app|register_listener": fails("Command register_listener not found"),
    "plugin:app|remove_listener": fails("Command remove_listener not found"),
    "plugin:app|shell_version": answers(harness.ok("2.11.5")),
    "plugin:app|supports_multiple_windows": answers(harness.ok(True)),
    "plugin:app|version": answers(harness.ok("0.1.2")),
    "plugin:event|emit": reads(("event", STRING, True)),
    "plugin:event|emit_to": reads(("target", TARGET, True), ("event", STRING, True)),
    "plugin:event|listen": reads(("event", STRING, True), ("target", TARGET, True),
                                 ("handler", U32, True)),
    "plugin:event|unlisten": reads(("event", STRING, True), ("eventId", U32, True)),
    "plugin:image|from_bytes": fails("reading images from encoded bytes is not supported by this program"),
    "plugin:image|from_path": fails("reading images from files is not supported by this program"),
    "plugin:image|new": reads(("rgba", SEQUENCE, True), ("width", U32, True), ("height", U32, True)),
    "plugin:image|rgba": reads(("rid", U32, True)),
    "plugin:image|size": reads(("rid", U32, True)),
    "plugin:menu|append": rid_kind(("items", None, True)),
    "plugin:menu|create_default": answers(anything),
    "plugin:menu|get": rid_kind(("id", STRING, True)),
    "plugin:menu|insert": rid_kind(("items", None, True), ("position", "u64", True)),
    "plugin:menu|is_checked": reads(("rid", U32, True)),
    "plugin:menu|is_enabled": rid_kind(),
    "plugin:menu|items": rid_kind(),
    "plugin:menu|new": reads(("kind", STRING, True)),
    "plugin:menu|popup": rid_kind(),
    "plugin:menu|prepend": rid_kind(("items", None, True)),
    "plugin:menu|remove": rid_kind(("item", None, True)),
    "plugin:menu|remove_at": rid_kind(("position", "u64", True)),
    "plugin:menu|set_accelerator": rid_kind(),
    "plugin:menu|set_as_app_menu": reads(("rid", U32, True)),
    "plugin:menu|set_as_help_menu_for_nsapp": reads(("rid", U32, True)),
    "plugin:menu|set_as_window_menu": reads(("rid", U32, True)),
    "plugin:menu|set_as_windows_menu_for_nsapp": reads(("rid", U32, True)),
    "plugin:menu|set_checked": reads(("rid", U32, True)),
    "plugin:menu|set_enabled": rid_kind(),
    "plugin:menu|set_icon": rid_kind(),
    "plugin:menu|set_text": rid_kind(),
    "plugin:menu|text": rid_kind(),
    "plugin:opener|open_url": reads(("url", STRING, True)),
    "plugin:opener|reveal_item_in_dir": reads(("paths", SEQUENCE, True)),
    "plugin:path|basename": reads(("path", STRING, True)),
    "plugin:path|dirname": reads(("path", STRING, True)),
    "plugin:path|extname": reads(("path", STRING, True)),
    "plugin:path|is_absolute": reads(("path", STRING, True)),
    "plugin:path|join": reads(("paths", SEQUENCE, True)),
    "plugin:path|normalize": reads(("path", STRING, True)),
    "plugin:path|resolve": reads(("paths", SEQUENCE, True)),
    "plugin:path|resolve_directory": reads(("directory", DIRECTORY, True)),
    "plugin:resources|close": reads(("rid", U32, True)),
    **{f"plugin:tray|{name}": fails("plugin tray not found") for name in (
        "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible")},
    "plugin:webview|get_all_webviews": answers(harness.ok([{"window_label": "main", "label": "main"}])),
    "plugin:webview|internal_toggle_devtools": fails("Command internal_toggle_devtools not found"),
    "plugin:webview|webview_position": reads(label()),
    "plugin:webview|webview_size": reads(label()),
    "plugin:window|activity_name": fails("Command activity_name not found"),
    "plugin:window|get_all_windows": answers(harness.ok(["main"])),
    "plugin:window|monitor_from_point": reads(label(), ("x", F64, True), ("y", F64, True)),
    "plugin:window|scene_identifier": fails("Command scene_identifier not found"),
    **{f"plugin:window|{name}": reads(label()) for name in (
        "available_monitors", "current_monitor", "cursor_position", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
        "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
        "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title")},
}


def expectations(cmd, shape, transport):
    """(payload, expected) pairs for one command over one transport."""
    name = cmd.split("|", 1)[1]
    if "fixed" in shape:
        refused = harness.error(shape["fixed"])
        return [(payload, refused) for payload in (7, "text", None, True, [1, 2], {"x": True})]
    arguments = shape["args"]
    invalid = lambda key, cause: harness.error(f"invalid args `{key}` for command `{name}`: {cause}")
    required = [key for key, _, needed in arguments if needed]
    # Not an object: no keys, so the first required argument is missing; a command that
    # needs none runs as it would with {}.
    if required:
        absent = invalid(required[0], f"command {name} missing required key {required[0]}")
    else:
        absent = shape.get("normal", anything)
    cases = [(payload, absent) for payload in (7, "text", None, True)]
    # Raw bytes: the first argument read meets a bytes payload; the message transport has
    # no raw bodies and sends the array as JSON, an array being no object either.
    if transport == "message":
        cases.append(([1, 2], absent))
    elif arguments:
        key = arguments[0][0]
        cases.append(([1, 2], invalid(key, f"command {name} expected a value for key {key} but "
                                           "the IPC call used a bytes payload")))
    else:
        cases.append(([1, 2], shape["normal"]))
    # Every argument of the wrong type: the first one read is refused.
    wrong = {key: True for key, _, _ in arguments}
    if arguments:
        key, expected_type, _ = arguments[0]
        cases.append((wrong, invalid(key, f"invalid type: boolean `true`, expected {expected_type}")))
    else:
        cases.append((wrong, shape["normal"]))
    return cases


class EveryGrantedCommand(HostileCase):
    def test_the_table_covers_the_grants(self):
        self.assertEqual(sorted(COMMANDS), granted_commands())

    def test_payloads_of_the_wrong_shape(self):
        table = [({"cmd": cmd, "payload": payload, "transport": transport}, expected)
                 for transport in ("scheme", "message")
                 for cmd in granted_commands()
                 for payload, expected in expectations(cmd, COMMANDS[cmd], transport)]
        # The shell still answers a normal call on each transport afterwards.
        table[len(table) // 2:len(table) // 2] = [
            ({"cmd": "plugin:app|version", "transport": "scheme"}, harness.ok("0.1.2"))]
        table.append(({"cmd": "plugin:app|version", "transport": "message"}, harness.ok("0.1.2")))
        self.assert_calls(table)
        self.assertTrue(self.shells[-1].running(), self.shells[-1].diagnostics())

    def test_ids_past_32_bits(self):
        channel = lambda text: {"kind": "MenuItem", "options": {"text": "x"}, "handler": text}
        bad_id = harness.error("invalid args `handler` for command `new`: invalid channel ID")
        made = lambda result: result["ok"] is True and len(result["value"]) == 2
        u32 = lambda key, cmd, n: harness.error(
            f"invalid args `{key}` for command `{cmd}`: invalid value: integer `{n}`, expected u32")
        fetch = lambda header: {"cmd": "plugin:__SHELL_CHANNEL__|fetch", "payload": None,
                                "options": {"headers": {"Shell-Channel-Id": header}}}
        self.assert_calls([
            # Channel references: "__CHANNEL__:" and an unsigned 32-bit callback id.
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:4294967296")}, bad_id),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:18446744073709551616")}, bad_id),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:-5")}, bad_id),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:")}, bad_id),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:5\u2028")}, bad_id),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL_:5")},
             harness.error("invalid args `handler` for command `new`: invalid channel string")),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:4294967295")}, made),
            ({"cmd": "plugin:menu|new", "payload": channel("__CHANNEL__:+5")}, made),
            ({"cmd": "plugin:menu|new", "payload": {"kind": "Menu", "options": {"items": [
                {"text": "x", "handler": "__CHANNEL__:4294967296"}]}}},
             harness.error("invalid args `options` for command `new`: data did not match any form "
                           "of a menu item payload")),
            # Parked-message ids of the channel fetch.
            (fetch("4294967296"), harness.error("missing channel id header")),
            (fetch("-1"), harness.error("missing channel id header")),
            (fetch("4294967295"), harness.error("data not found")),
            # Callback, listener and resource ids.
            ({"cmd": "plugin:event|listen", "payload": {"event": "x", "target": {"kind": "Any"},
                                                        "handler": 4294967296}},
             u32("handler", "listen", 4294967296)),
            ({"cmd": "plugin:event|unlisten", "payload": {"event": "x", "eventId": 4294967296}},
             u32("eventId", "unlisten", 4294967296)),
            ({"cmd": "plugin:event|unlisten", "payload": {"event": "x", "eventId": -1}},
             u32("eventId", "unlisten", -1)),
            ({"cmd": "plugin:resources|close", "payload": {"rid": 4294967296}},
             u32("rid", "close", 4294967296)),
            ({"cmd": "plugin:resources|close", "payload": {"rid": 4294967295}},
             harness.error("The resource id 4294967295 is invalid.")),
            ({"cmd": "plugin:image|size", "payload": {"rid": 1e20}},
             harness.error("invalid args `rid` for command `size`: invalid type: floating point "
                           "`1e+20`, expected u32")),
        ], transports=("scheme", "message"))


if __name__ == "__main__":
    harness.main()
