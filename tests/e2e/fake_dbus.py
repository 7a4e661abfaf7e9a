"""Fake desktop services on a test's private D-Bus session bus (standard library only).

A `FakeService` connects to the bus, owns one well-known name and answers method calls with
the handlers it was given, recording every call it received:

    service = fake_dbus.start_fake_service(self, "org.freedesktop.FileManager1", {
        ("org.freedesktop.FileManager1", "ShowItems"): lambda call: None,   # empty reply
    })
    ...
    call = service.wait_calls(1)[0]
    call.member, call.path, call.signature, call.args   # "ShowItems", "/org/...", "ass", [[...], ""]

A handler gets the `Call` and returns None (an empty reply), or (signature, [values]) for a
reply with a body, or NO_REPLY to take the call and never answer it, or raises
`DBusError(name, message)` for an error reply (message None: an error reply without a body, as
some services send). A call with no handler gets
org.freedesktop.DBus.Error.UnknownMethod. File descriptors passed in a call (type "h") arrive
as the path they refer to (read from /proc/self/fd), and are then closed.

Other clients of the bus may call a fake too (the toolkit asks a portal about its other
interfaces), so a test picks out the calls to the interface it is about.

Values: y n q i u x t as int, b as bool, d as float, s o g as str, a as list, a{..} as dict,
(..) as list, v as its value (write a variant as a (signature, value) tuple), h as the path.
"""

from __future__ import annotations

import array
import os
import socket
import struct
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable

_METHOD_CALL, _METHOD_RETURN, _ERROR, _SIGNAL = 1, 2, 3, 4
_NO_REPLY_EXPECTED = 0x1
_FIELD_CODES = {1: "path", 2: "interface", 3: "member", 4: "error_name", 5: "reply_serial",
                6: "destination", 7: "sender", 8: "signature", 9: "unix_fds"}
_FIELD_TYPES = {1: "o", 2: "s", 3: "s", 4: "s", 5: "u", 6: "s", 7: "s", 8: "g", 9: "u"}
_ALIGN = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8, "s": 4,
          "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1, "h": 4}
_FIXED = {"y": "B", "n": "h", "q": "H", "i": "i", "u": "I", "x": "q", "t": "Q", "d": "d",
          "h": "I"}


NO_REPLY = object()


class DBusError(Exception):
    def __init__(self, name: str, message: str | None = ""):
        super().__init__(f"{name}: {message}")
        self.name = name
        self.message = message


@dataclass
class Call:
    path: str
    interface: str | None
    member: str
    signature: str
    args: list[Any]
    sender: str | None = None
    fields: dict[str, Any] = field(default_factory=dict)


def split_signature(signature: str) -> list[str]:
    """Splits a signature into its complete types."""
    types, i = [], 0
    while i < len(signature):
        end = _type_end(signature, i)
        types.append(signature[i:end])
        i = end
    return types


def _type_end(sig: str, i: int) -> int:
    c = sig[i]
    if c == "a":
        return _type_end(sig, i + 1)
    if c in "({":
        close = ")" if c == "(" else "}"
        j = i + 1
        while sig[j] != close:
            j = _type_end(sig, j)
        return j + 1
    if c not in _ALIGN:
        raise ValueError(f"unknown type code {c!r} in {sig!r}")
    return i + 1


class _Writer:
    def __init__(self) -> None:
        self.buf = bytearray()
        self.fds: list[int] = []

    def align(self, n: int) -> None:
        self.buf += b"\0" * (-len(self.buf) % n)

    def write(self, sig: str, value: Any) -> None:
        c = sig[0]
        self.align(_ALIGN[c])
        if c == "b":
            self.buf += struct.pack("<I", 1 if value else 0)
        elif c in _FIXED:
            self.buf += struct.pack("<" + _FIXED[c], value)
        elif c in "so":
            data = value.encode()
            self.buf += struct.pack("<I", len(data)) + data + b"\0"
        elif c == "g":
            data = value.encode()
            self.buf += struct.pack("<B", len(data)) + data + b"\0"
        elif c == "v":
            inner_sig, inner = value
            self.write("g", inner_sig)
            self.write(inner_sig, inner)
        elif c == "a":
            element = sig[1:_type_end(sig, 1)]
            at = len(self.buf)
            self.buf += b"\0\0\0\0"
            self.align(_ALIGN[element[0]])
            start = len(self.buf)
            items = value.items() if element[0] == "{" else value
            for item in items:
                self.write(element, item)
            struct.pack_into("<I", self.buf, at, len(self.buf) - start)
        elif c in "({":
            for part, item in zip(split_signature(sig[1:-1]), value):
                self.write(part, item)
        else:
            raise ValueError(f"cannot write type {sig!r}")


class _Reader:
    def __init__(self, data: bytes, fds: list[int]):
        self.data = data
        self.pos = 0
        self.fds = fds

    def align(self, n: int) -> None:
        self.pos += -self.pos % n

    def _unpack(self, fmt: str) -> Any:
        size = struct.calcsize(fmt)
        (value,) = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += size
        return value

    def read(self, sig: str) -> Any:
        c = sig[0]
        self.align(_ALIGN[c])
        if c == "b":
            return self._unpack("I") != 0
        if c == "h":
            index = self._unpack("I")
            fd = self.fds[index] if index < len(self.fds) else -1
            try:
                return os.readlink(f"/proc/self/fd/{fd}")
            except OSError:
                return None
        if c in _FIXED:
            return self._unpack(_FIXED[c])
        if c in "so":
            length = self._unpack("I")
            text = self.data[self.pos:self.pos + length].decode("utf-8", "replace")
            self.pos += length + 1
            return text
        if c == "g":
            length = self._unpack("B")
            text = self.data[self.pos:self.pos + length].decode()
            self.pos += length + 1
            return text
        if c == "v":
            return self.read(self.read("g"))
        if c == "a":
            element = sig[1:_type_end(sig, 1)]
            length = self._unpack("I")
            self.align(_ALIGN[element[0]])
            end = self.pos + length
            items = []
            while self.pos < end:
                items.append(self.read(element))
            return dict(items) if element[0] == "{" else items
        if c in "({":
            return [self.read(part) for part in split_signature(sig[1:-1])]
        raise ValueError(f"cannot read type {sig!r}")


def _encode(kind: int, serial: int, fields: dict[int, Any], signature: str = "",
            body: list[Any] | None = None, flags: int = 0) -> bytes:
    body_writer = _Writer()
    if signature:
        fields[8] = signature
        for part, value in zip(split_signature(signature), body or []):
            body_writer.write(part, value)
    header = _Writer()
    header.buf += struct.pack("<BBBBII", ord("l"), kind, flags, 1, len(body_writer.buf), serial)
    header.write("a(yv)", [(code, (_FIELD_TYPES[code], value))
                           for code, value in sorted(fields.items())])
    header.align(8)
    return bytes(header.buf + body_writer.buf)


def _address_path(address: str) -> str | bytes:
    for part in address.split(";"):
        transport, _, params = part.partition(":")
        if transport != "unix":
            continue
        values = dict(p.split("=", 1) for p in params.split(",") if "=" in p)
        if "path" in values:
            return values["path"]
        if "abstract" in values:
            return b"\0" + values["abstract"].encode()
    raise ValueError(f"no unix socket in the bus address {address!r}")


class FakeService:
    """One connection to the bus that owns `name` and answers with `handlers`."""

    def __init__(self, address: str, name: str,
                 handlers: dict[tuple[str | None, str], Callable[[Call], Any]] | None = None):
        self.name = name
        self.handlers = dict(handlers or {})
        self.calls: list[Call] = []
        self._lock = threading.Condition()
        self._serial = 0
        self._buffer = b""
        self._fds: list[int] = []
        self._pending: dict[int, dict[str, Any]] = {}
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(30)
        self._sock.connect(_address_path(address))
        self._authenticate()
        self.unique_name = self._call_bus("Hello", "", [])[0]
        reply = self._call_bus("RequestName", "su", [name, 4])  # 4: do not queue
        if reply[0] != 1:
            raise RuntimeError(f"could not own {name} on the test bus (reply {reply[0]})")
        self._sock.settimeout(None)
        self._running = True
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def wait_calls(self, count: int = 1, timeout: float = 60.0) -> list[Call]:
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self.calls) < count:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"timed out waiting for {count} call(s) to {self.name}; "
                                         f"got {self.calls}")
                self._lock.wait(min(remaining, 1.0))
            return list(self.calls)

    def stop(self) -> None:
        self._running = False
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._thread.join(5)

    # -- connection ---------------------------------------------------------------------------

    def _authenticate(self) -> None:
        uid = str(os.getuid()).encode().hex()
        self._sock.sendall(b"\0AUTH EXTERNAL " + uid.encode() + b"\r\n")
        if not self._auth_line().startswith(b"OK "):
            raise RuntimeError("the test bus refused authentication")
        self._sock.sendall(b"NEGOTIATE_UNIX_FD\r\n")
        self._auth_line()  # AGREE_UNIX_FD, or an error: fds are then simply not passed
        self._sock.sendall(b"BEGIN\r\n")

    def _auth_line(self) -> bytes:
        while b"\r\n" not in self._buffer:
            chunk = self._sock.recv(4096)
            if not chunk:
                raise RuntimeError("the test bus closed the connection")
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\r\n")
        return line

    def _next_serial(self) -> int:
        self._serial += 1
        return self._serial

    def _send(self, data: bytes) -> None:
        self._sock.sendall(data)

    def _call_bus(self, member: str, signature: str, body: list[Any]) -> list[Any]:
        serial = self._next_serial()
        self._send(_encode(_METHOD_CALL, serial, {1: "/org/freedesktop/DBus",
                                                  2: "org.freedesktop.DBus", 3: member,
                                                  6: "org.freedesktop.DBus"}, signature, body))
        while True:
            message = self._read_message()
            if message["fields"].get("reply_serial") == serial:
                if message["type"] == _ERROR:
                    raise RuntimeError(f"bus call {member} failed: {message['args']}")
                return message["args"]

    def _read_message(self) -> dict[str, Any]:
        while True:
            message = self._parse()
            if message is not None:
                return message
            fds = array.array("i")
            data, ancdata, _, _ = self._sock.recvmsg(65536, socket.CMSG_SPACE(64 * fds.itemsize))
            if not data:
                raise ConnectionError("bus connection closed")
            for level, kind, payload in ancdata:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    fds.frombytes(payload[:len(payload) - len(payload) % fds.itemsize])
            self._fds.extend(fds)
            self._buffer += data

    def _parse(self) -> dict[str, Any] | None:
        if len(self._buffer) < 16:
            return None
        if self._buffer[0:1] != b"l":
            raise ConnectionError("big-endian messages are not supported by this fake")
        kind, flags = self._buffer[1], self._buffer[2]
        body_length, _serial, fields_length = struct.unpack_from("<III", self._buffer, 4)
        header_length = 16 + fields_length + (-(16 + fields_length) % 8)
        total = header_length + body_length
        if len(self._buffer) < total:
            return None
        data, self._buffer = self._buffer[:total], self._buffer[total:]
        header = _Reader(data, [])
        header.pos = 12
        fields = {_FIELD_CODES.get(code, str(code)): value
                  for code, value in header.read("a(yv)")}
        count = fields.get("unix_fds", 0)
        fds, self._fds = self._fds[:count], self._fds[count:]
        signature = fields.get("signature", "")
        body = _Reader(data[header_length:], fds)
        args = [body.read(part) for part in split_signature(signature)]
        for fd in fds:
            os.close(fd)
        return {"type": kind, "flags": flags, "serial": _serial, "fields": fields, "args": args}

    # -- serving ------------------------------------------------------------------------------

    def _serve(self) -> None:
        while self._running:
            try:
                message = self._read_message()
            except (OSError, ConnectionError, ValueError):
                return
            if message["type"] != _METHOD_CALL:
                continue
            self._answer(message)

    def _answer(self, message: dict[str, Any]) -> None:
        fields = message["fields"]
        call = Call(path=fields.get("path", ""), interface=fields.get("interface"),
                    member=fields.get("member", ""), signature=fields.get("signature", ""),
                    args=message["args"], sender=fields.get("sender"), fields=fields)
        with self._lock:
            self.calls.append(call)
            self._lock.notify_all()
        handler = self.handlers.get((call.interface, call.member)) or self.handlers.get(
            (None, call.member))
        reply_fields: dict[int, Any] = {5: message["serial"]}
        if call.sender:
            reply_fields[6] = call.sender
        try:
            if handler is None:
                raise DBusError("org.freedesktop.DBus.Error.UnknownMethod",
                                f"No such method {call.interface}.{call.member}")
            result = handler(call)
            if result is NO_REPLY:
                return
            signature, body = result if result else ("", [])
            data = _encode(_METHOD_RETURN, self._next_serial(), reply_fields, signature, body)
        except DBusError as error:
            reply_fields[4] = error.name
            if error.message is None:
                data = _encode(_ERROR, self._next_serial(), reply_fields)
            else:
                data = _encode(_ERROR, self._next_serial(), reply_fields, "s", [error.message])
        if not message["flags"] & _NO_REPLY_EXPECTED:
            try:
                self._send(data)
            except OSError:
                pass


def start_fake_service(test: Any, name: str,
                       handlers: dict[tuple[str | None, str], Callable[[Call], Any]] | None = None
                       ) -> FakeService:
    """Owns `name` on the bus of `test` (a harness.ShellTestCase) until the test ends."""
    service = FakeService(test.bus.address, name, handlers)
    test.addCleanup(service.stop)
    return service
