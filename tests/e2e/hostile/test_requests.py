"""Hand-made bridge requests from a trusted page: scheme requests with missing, repeated,
huge and malformed headers, odd command paths and bodies, and messages the page posts to
the engine's handler itself. Every one gets its exact refusal (or nothing, where a forged
request is dropped), and the shell keeps answering."""

import re

from hostile import (BASENAME_PATH, MiB, HostileCase, console, dropped, harness,
                     headers, invoke, message, reply_error, reply_ok, scheme, text_error)

NUMERIC = "Shell callback header value must be a numeric string"
ERROR_NUMERIC = "Shell error header value must be a numeric string"
BYTES_PAYLOAD = ("invalid args `path` for command `basename`: command basename expected a value "
                 "for key path but the IPC call used a bytes payload")
DEEP = 1_000_000
TOO_DEEP = "syntax error while parsing value - nesting deeper than 128 levels"


def nested(depth, open_="[", close="]", inner=""):
    return [{"repeat": open_, "times": depth}, inner, {"repeat": close, "times": depth}]


def too_deep(column):
    return text_error(f"parse error at line 1, column {column}: {TOO_DEEP}")


def deep_scheme(result):
    return (result.get("status") == 500 and
            re.fullmatch(r"parse error at line 1, column \d+: " + TOO_DEEP, result["body"]) is not None)


def starts(prefix, status=500):
    def check(result):
        return result.get("status") == status and result.get("body", "").startswith(prefix)
    check.__name__ = f"starts({prefix!r})"
    return check


SCHEME_CASES = [
    # The bridge's own headers, one at a time left out, sent twice or made absurd.
    ("no invoke key", scheme(hdrs=headers(drop=("Shell-Invoke-Key",))),
     text_error("missing Shell-Invoke-Key header")),
    ("no callback", scheme(hdrs=headers(drop=("Shell-Callback",))),
     text_error("missing Shell-Callback header")),
    ("no error id", scheme(hdrs=headers(drop=("Shell-Error",))),
     text_error("missing Shell-Error header")),
    ("no content type: raw bytes", scheme(BASENAME_PATH, headers(drop=("Content-Type",)),
                                          {"bytes": [123, 125]}),
     reply_error(BYTES_PAYLOAD)),
    ("callback twice", scheme(hdrs=headers(twice=("Shell-Callback",))), text_error(NUMERIC)),
    ("error id twice", scheme(hdrs=headers(twice=("Shell-Error",))), text_error(ERROR_NUMERIC)),
    ("content type twice", scheme(hdrs=headers(twice=("Content-Type",))),
     text_error("unknown content type")),
    ("invoke key twice", scheme(hdrs=headers(twice=("Shell-Invoke-Key",))), dropped),
    ("1 MiB callback", scheme(hdrs=headers(Shell_Callback={"repeat": "1", "times": MiB})),
     text_error(NUMERIC)),
    ("1 MiB invoke key", scheme(hdrs=headers(Shell_Invoke_Key=["$key", {"repeat": "k", "times": MiB}])),
     dropped),
    ("1 MiB content type", scheme(hdrs=headers(Content_Type=["application/", {"repeat": "x", "times": MiB}])),
     starts("content type application/xxxxxxxx")),
    ("1 MiB header of its own", scheme(hdrs=headers(X_Filler={"repeat": "f", "times": MiB})),
     reply_ok('"0.1.2"')),
    ("non-ASCII callback", scheme(hdrs=headers(Shell_Callback="\u00e97")),
     text_error("Shell callback header value must be a string")),
    ("non-ASCII invoke key", scheme(hdrs=headers(Shell_Invoke_Key="$key\u00e9")),
     text_error("Shell invoke key header value must be a string")),
    ("non-ASCII error id", scheme(hdrs=headers(Shell_Error="\u00e97")),
     text_error("Shell error header value must be a string")),
    ("content type garbage", scheme(hdrs=headers(Content_Type="garbage")),
     text_error("unknown content type")),
    ("content type text", scheme(hdrs=headers(Content_Type="text/plain")),
     text_error("content type text/plain is not implemented")),
    # Callback ids: unsigned 32-bit decimal numbers only.
    ("callback 2^32", scheme(hdrs=headers(Shell_Callback="4294967296")), text_error(NUMERIC)),
    ("error id 2^32", scheme(hdrs=headers(Shell_Error="4294967296")), text_error(ERROR_NUMERIC)),
    ("callback 2^64", scheme(hdrs=headers(Shell_Callback="18446744073709551616")),
     text_error(NUMERIC)),
    ("callback 2^32 - 1", scheme(hdrs=headers(Shell_Callback="4294967295")),
     reply_ok('"0.1.2"')),
    ("callback +7", scheme(hdrs=headers(Shell_Callback="+7")), reply_ok('"0.1.2"')),
    ("callback -7", scheme(hdrs=headers(Shell_Callback="-7")), text_error(NUMERIC)),
    ("callback 7.0", scheme(hdrs=headers(Shell_Callback="7.0")), text_error(NUMERIC)),
    ("callback empty", scheme(hdrs=headers(Shell_Callback="")), text_error(NUMERIC)),
    ("callback lone +", scheme(hdrs=headers(Shell_Callback="+")), text_error(NUMERIC)),
    # Command paths: percent-decoded as UTF-8, each invalid sequence one U+FFFD.
    ("invalid UTF-8 in the command", scheme("plugin%3Aapp%7C%FF%FEversion"),
     reply_error("Command plugin:app|\ufffd\ufffdversion not allowed by ACL")),
    ("invalid UTF-8 in the group", scheme("plugin%3A%C0%AF%7Cversion"),
     reply_error("Command plugin:\ufffd\ufffd|version not allowed by ACL")),
    ("encoded surrogate", scheme("plugin%3Aapp%7Cversion%ED%A0%80"),
     reply_error("Command plugin:app|version\ufffd\ufffd\ufffd not allowed by ACL")),
    ("cut-off sequence", scheme("plugin%3Aapp%7Cversion%E2%82"),
     reply_error("Command plugin:app|version\ufffd not allowed by ACL")),
    ("NUL in the command", scheme("plugin%3Aapp%7Cversion%00"),
     reply_error("Command plugin:app|version\u0000 not allowed by ACL")),
    ("the command unencoded", scheme("plugin:app|version"), reply_ok('"0.1.2"')),
    # Methods.
    ("GET", scheme(method="GET", body=None), text_error("only POST and OPTIONS are allowed") | {"status": 405}),
    ("PUT", scheme(method="PUT"), text_error("only POST and OPTIONS are allowed") | {"status": 405}),
    # Bodies: huge, malformed, deeply nested.
    ("64 MiB body", scheme(BASENAME_PATH, body=['{"path":"/a/b","filler":"',
                                                {"repeat": "x", "times": 64 * MiB}, '"}']),
     reply_ok('"b"')),
    ("64 MiB raw body", scheme(BASENAME_PATH, headers(Content_Type="application/octet-stream"),
                               {"repeat": "x", "times": 64 * MiB}),
     reply_error(BYTES_PAYLOAD)),
    ("JSON cut short", scheme(body='{"path":'),
     text_error("parse error at line 1, column 9: syntax error while parsing value - unexpected "
                "end of input; expected '[', '{', or a literal")),
    ("invalid UTF-8 in JSON", scheme(BASENAME_PATH, body={"bytes": [123, 34, 112, 97, 116, 104, 34,
                                                                    58, 34, 0xFF, 34, 125]}),
     starts("parse error at line 1, column 10: syntax error while parsing value - invalid "
            "string: ill-formed UTF-8 byte")),
    # Past 128 levels a text is refused as it is parsed, before anything walks it.
    ("arrays 10^6 deep", scheme(body=nested(DEEP)), too_deep(129)),
    ("objects 10^6 deep", scheme(body=nested(DEEP, '{"a":', "}", "0")), too_deep(5 * 128 + 1)),
    ("arrays 10^6 deep as an argument", scheme(BASENAME_PATH, body=['{"path":', *nested(DEEP), "}"]),
     too_deep(8 + 128)),
    ("arrays 128 deep as an argument", scheme(BASENAME_PATH, body=['{"path":', *nested(127), "}"]),
     reply_error("invalid args `path` for command `basename`: invalid type: sequence, expected a string")),
]

# Messages a page posts to the engine's handler itself. A malformed one is only logged to the
# page's console (no callback runs); one with a wrong key gets nothing at all.
MESSAGE_CASES = [
    ("not JSON", message(raw="hello"), console(r"parse error at line 1, column 1: syntax error while parsing value - invalid "
                                            r"literal; last read: 'h'")),
    ("a number", message(raw="5"), console(r"invalid type: number, expected an invoke message object")),
    ("no cmd", message(drop=("cmd",)), console(r"missing field `cmd`")),
    ("no callback", message(drop=("callback",)), console(r"missing field `callback`")),
    ("no error id", message(drop=("error",)), console(r"missing field `error`")),
    ("no payload", message(drop=("payload",)), console(r"missing field `payload`")),
    ("no key", message(drop=("__SHELL_INVOKE_KEY__",)), console(r"missing field `__SHELL_INVOKE_KEY__`")),
    ("cmd a number", message(cmd=5), console(r"invalid type for field `cmd`: number, expected a string")),
    ("callback 2^32", message(callback="4294967296"),
     console(r"invalid value for field `callback`: integer `4294967296`, expected u32")),
    ("error id 2^32", message(error="4294967296"),
     console(r"invalid value for field `error`: integer `4294967296`, expected u32")),
    ("callback -1", message(callback="-1"),
     console(r"invalid value for field `callback`: integer `-1`, expected u32")),
    ("callback 1.5", message(callback="1.5"),
     console(r"invalid type for field `callback`: number, expected u32")),
    ("header with a line break", message(options='{"headers":{"X-A":"a\\nb"}}'),
     console("invalid header `X-A` `a\nb`")),
    ("header name with a space", message(options='{"headers":{"X A":"b"}}'),
     console("invalid header `X A` `b`")),
    ("options a string", message(options='"x"'),
     console(r"invalid type for field `options`: string, expected an object")),
    ("wrong key", message(__SHELL_INVOKE_KEY__='"00000000000000000000"', case={"timeout": 1500}),
     harness.NO_REPLY),
    ("1 MiB key", message(__SHELL_INVOKE_KEY__=['"', {"repeat": "k", "times": MiB}, '"'],
                          case={"timeout": 1500}),
     harness.NO_REPLY),
    # The engine hands such a text over cut short at the surrogate: it no longer parses.
    ("cmd with a lone surrogate", message(cmd="plugin:app|version\ud800"),
     console(r"parse error at line 1, column \d+: syntax error while parsing value - .*")),
    ("cmd with U+2028 and quotes", message(cmd="plugin:app|'\"\u2028</script>"),
     {"error": "Command plugin:app|'\"\u2028</script> not allowed by ACL"}),
    ("payload arrays 10^6 deep", message("plugin:path|basename", payload=['{"path":', *nested(DEEP), "}"]),
     console(r"parse error at line 1, column \d+: " + TOO_DEEP)),
    ("payload 127 deep", message("plugin:path|basename", payload=['{"path":', *nested(126), "}"]),
     {"error": "invalid args `path` for command `basename`: invalid type: sequence, expected a string"}),
    ("a good message", message(), {"ok": "0.1.2"}),
]


EMIT_PATH = "plugin%3Aevent%7Cemit"
MENU_NEW_PATH = "plugin%3Amenu%7Cnew"
EMIT_DEEP = '{"event":"deep","payload":'
def SUBMENUS(levels):  # noqa: N802
    return [{"repeat": '[{"text":"a","items":', "times": levels}, "[]", {"repeat": "}]", "times": levels}]

# Values given to commands that keep them, pass them on or walk them: 10^6 deep they are
# refused; at the limit they work (the emits reach a listener whose page callback is gone).
DEEP_CASES = [
    ("a listener for the deep event", invoke("plugin:event|listen", {
        "event": "deep", "target": {"kind": "Any"}, "handler": 1}, first=True),
     lambda result: isinstance(result.get("ok"), int)),
    # The body's own object is the first level.
    ("emit of arrays 10^6 deep", scheme(EMIT_PATH, body=[EMIT_DEEP, *nested(DEEP), "}"]),
     too_deep(len(EMIT_DEEP) + 128)),
    ("emit of objects 10^6 deep", scheme(EMIT_PATH, body=[EMIT_DEEP, *nested(DEEP, '{"a":', "}", "0"), "}"]),
     too_deep(len(EMIT_DEEP) + 5 * 127 + 1)),
    ("emit_to of arrays 10^6 deep", scheme("plugin%3Aevent%7Cemit_to", body=[
        '{"event":"deep","target":{"kind":"Any"},"payload":', *nested(DEEP), "}"]),
     deep_scheme),
    ("submenus 10^6 deep", scheme(MENU_NEW_PATH, body=['{"kind":"Menu","options":{"items":',
                                                       *SUBMENUS(DEEP // 2), "}}"]),
     deep_scheme),
    ("emit of arrays 10^6 deep by message", message("plugin:event|emit", payload=[
        '{"event":"deep","payload":', *nested(DEEP), "}"]),
     console(r"parse error at line 1, column \d+: " + TOO_DEEP)),
    ("emit of arrays 128 deep", scheme(EMIT_PATH, body=['{"event":"deep","payload":', *nested(127), "}"]),
     reply_ok("null")),
    ("emit of arrays 127 deep by message", message("plugin:event|emit", payload=[
        '{"event":"deep","payload":', *nested(126), "}"]),
     {"ok": None}),
    ("submenus 128 deep", scheme(MENU_NEW_PATH, body=['{"kind":"Menu","options":{"items":',
                                                      *SUBMENUS(62), "}}"]),
     lambda result: result.get("status") == 200 and result.get("response") == "ok"),
]


class HandMadeRequests(HostileCase):
    def test_scheme_requests(self):
        self.assert_table(SCHEME_CASES)

    def test_messages(self):
        self.assert_table(MESSAGE_CASES)

    def test_deep_values_in_commands(self):
        self.assert_table(DEEP_CASES)


if __name__ == "__main__":
    harness.main()
