"""Images kept for the page: their bytes are the first raw replies the shell sends, and the
largest replies either transport carries."""

import harness


class Images(harness.ShellTestCase):
    def test_rgba_of_a_large_image_arrives_byte_exact_over_both_transports(self):
        shell = self.start_shell("/images/rgba.html")
        shell.wait_window()
        report = self.site.expect_report(page="rgba")
        exact = {"length": 1024 * 1024 * 4, "firstMismatch": -1}
        self.assertTrue(report["made"])
        self.assertEqual(report["size"], {"ok": True, "value": {"width": 1024, "height": 1024}})
        # A raw reply is the response body on the scheme transport.
        self.assertEqual(report["scheme"], {"type": "ArrayBuffer", **exact})
        self.assertEqual(report["schemeSmall"], {"type": "ArrayBuffer", "length": 16,
                                                 "firstMismatch": -1})
        # A document that fell back to the message transport gets raw replies written into
        # the delivery script as numbers, large or small.
        self.assertEqual(report["message"], {"type": "Array", **exact})
        self.assertEqual(report["messageSmall"], {"type": "Array", "length": 16,
                                                  "firstMismatch": -1})
        self.assertTrue(report["messageMade"])
        self.assertEqual(report["messageNew"], {"type": "Array", **exact})
        self.assertEqual(report["closeFirst"], {"ok": True, "value": None})
        self.assertEqual(report["closeSecond"], {
            "ok": False, "error": f"The resource id {report['closedRid']} is invalid."})
        self.assertEqual(report["schemeFallbacks"], 0, "the first calls stayed on the scheme")
        self.assertEqual(report["messageFetches"], 0, "every later call used the message handler")

    def test_image_commands_replies_and_errors(self):
        no_rid = "invalid args `rid` for command `size`: command size missing required key rid"
        self.assert_calls([
            ({"cmd": "plugin:image|new", "payload": {"rgba": [1, 2, 3], "width": 1, "height": 1}},
             lambda result: result["ok"] is True and isinstance(result["value"], int)),
            ({"cmd": "plugin:image|new", "payload": {"rgba": [1, 256], "width": 1, "height": 1}},
             harness.error("invalid args `rgba` for command `new`: invalid value: integer `256`, "
                           "expected u8")),
            ({"cmd": "plugin:image|size", "payload": {}}, harness.error(no_rid)),
            ({"cmd": "plugin:image|size", "payload": {"rid": 1}},
             harness.error("The resource id 1 is invalid.")),
            ({"cmd": "plugin:image|from_bytes", "payload": {"bytes": [1]}},
             harness.error("reading images from encoded bytes is not supported by this program")),
            ({"cmd": "plugin:image|from_path", "payload": {"path": "/x.png"}},
             harness.error("reading images from files is not supported by this program")),
            ({"cmd": "plugin:resources|close", "payload": {"rid": 1}},
             harness.error("The resource id 1 is invalid.")),
        ], transports=("scheme", "message"))


if __name__ == "__main__":
    harness.main()
