"""Wrong flags, help, and that manual and completions know every option."""
import json
import os
import pathlib
import re
import subprocess
import unittest

from Support import PATIENCE, PROGRAM, ProgramTest

COMMANDS = ("upload", "background", "background-image", "download", "status", "tasks", "watch", "actions",
            "config")
APP = pathlib.Path(__file__).resolve().parents[2] / "apps/qxuploader"
IDENTITY = ("--user-id", "7", "--token", "t", "--backend", "http://127.0.0.1:9")


class Usage(ProgramTest):
    def expectUsage(self, text, *arguments):
        done = self.run_program(*arguments)
        self.assertEqual((done.status, done.out), (2, ""), arguments)
        self.assertIn(text, done.err)

    def testWrongUsageEndsWithTwoAndAReason(self):
        self.expectUsage("subcommand")
        self.expectUsage("nonsense", "nonsense")
        self.expectUsage("--nonsense", "status", "--nonsense")
        self.expectUsage("--scope", "upload", "a.jpg")
        self.expectUsage("FILE", "upload", "--scope", "s")
        self.expectUsage("--item-id", "background-image", "a.jpg", "--scope", "s")
        self.expectUsage("--item-id", "background-image", "a.jpg", "--scope", "s", "--item-id", "0")
        self.expectUsage("--concurrent", "background", "a", "--scope", "s", "--concurrent", "many")
        self.expectUsage("KEY=VALUE", "upload", "a", "--scope", "s", "--field", "novalue")
        self.expectUsage("nowhere", "download", "http://x/a", "--scope", "s", "--output", "nowhere")
        self.expectUsage("--wait", "background", *IDENTITY)
        self.expectUsage("--scope", "background", "a", *IDENTITY)

    def testMissingSettingsNameEveryWayToGiveThem(self):
        for arguments, setting in (((), "user_id"), (("--user-id", "7"), "token"),
                                   (("--user-id", "7", "--token", "t"), "backend"),
                                   ((*IDENTITY, "--server-resize"), "upload_server")):
            done = self.run_program("upload", "a", "--scope", "s", *arguments)
            self.assertEqual(done.status, 2)
            self.assertIn(setting, done.err)
            self.assertIn("QXUPLOADER_" + setting.upper(), done.err)
            self.assertIn("--" + setting.replace("_", "-"), done.err)
            self.assertIn(".config/qxuploader/config.toml", done.err)

    def testUserIdThatIsNoPathComponentIsRefused(self):
        self.expectUsage("../7", "upload", "a", "--scope", "s", *IDENTITY, "--user-id", "../7")

    def testAddressThatIsNoneIsRefused(self):
        self.expectUsage("ftp://x", "upload", "a", "--scope", "s", *IDENTITY, "--backend", "ftp://x")

    def testSettingThatCannotBeUsedIsNamedBeforeAnythingRuns(self):
        for flag, value, said in (("--store", "https://store.example/path", "store: "),
                                  ("--ca-file", "/missing.pem", "ca_file: "),
                                  ("--proxy", "htp://me:secretpw@proxy:1", "proxy: ")):
            for command in (("upload", "a", "--scope", "s"), ("actions",)):
                done = self.run_program(*command, *IDENTITY, flag, value)
                self.assertEqual((done.status, done.out), (2, ""), done.err)
                self.assertIn(flag + ": " + said, done.err)
                self.assertNotIn("secretpw", done.err)

    def testEveryCommandHasHelpWithAnExample(self):
        for command in COMMANDS:
            done = self.run_program(command, "--help")
            self.assertEqual((done.status, done.err), (0, ""), command)
            self.assertIn("Example:", done.out)
            self.assertIn(f"qxuploader {command}", done.out.split("Example:")[1])

    def testManualAndCompletionsKnowEveryOption(self):
        manual = (APP / "man/qxuploader.1").read_text().replace("\\-", "-")
        completions = [(APP / "completions" / name).read_text()
                       for name in ("qxuploader.bash", "_qxuploader")]
        options = set(re.findall(r"--[a-z][a-z-]+", self.run_program("--help").out))
        for command in COMMANDS:
            options |= set(re.findall(r"--[a-z][a-z-]+", self.run_program(command, "--help").out))
        self.assertIn("--token-command", options)
        self.assertIn("--server-resize", options)
        for option in options:
            for text in (manual, *completions):
                self.assertRegex(text, re.escape(option) + r"\b")

    def completed(self, *words):
        script = (f'source "{APP}/completions/qxuploader.bash"; COMP_WORDS=("$@"); '
                  'COMP_CWORD=$(($# - 1)); compopt() { :; }; _qxuploader; printf "%s\\n" "${COMPREPLY[@]}"')
        done = subprocess.run(["bash", "-c", script, "bash", "qxuploader", *words], text=True,
                              capture_output=True, check=True, cwd=self.home)
        self.assertEqual(done.stderr, "")
        return list(filter(None, done.stdout.splitlines()))

    def testBashCompletes(self):
        self.assertEqual(self.completed("back"), ["background", "background-image"])
        self.assertEqual(set(self.completed("")) & set(COMMANDS), set(COMMANDS))
        self.assertEqual(self.completed("upload", "--server"), ["--server-resize"])
        self.assertEqual(self.completed("download", "--server"), [])
        self.assertEqual(self.completed("config", "--environment", "t"), ["test"])
        self.assertEqual(self.completed("tasks", "dr"), ["drop"])
        self.file("photo.jpg")
        self.assertEqual(self.completed("upload", "ph"), ["photo.jpg"])
        self.file("my photos/a b.jpg")
        for typed in ("my", "my\\ ph", '"my ph', "'my ph"):
            self.assertEqual(self.completed("upload", typed), ["my photos"], typed)
            self.assertEqual(self.completed("watch", typed), ["my photos"], typed)
        self.assertEqual(self.completed("upload", "my\\ photos/a"), ["my photos/a b.jpg"])

    def testUnreadableFilesAreNamedAndTheOthersGoOn(self):
        folder = self.home / "folder"
        folder.mkdir()
        done = self.run_program("upload", "missing.jpg", folder, "--scope", "s", "--json", *IDENTITY)
        self.assertEqual(done.status, 1)
        failures = {event["file"]: event["error"]["description"] for event in done.named("failed")}
        self.assertEqual(failures, {"missing.jpg": "No such file or directory",
                                    str(folder): "Is a directory"})
        plain = self.run_program("upload", "missing.jpg", "--scope", "s", *IDENTITY)
        self.assertIn("missing.jpg could not be read: No such file or directory; check the path",
                      plain.err)
        self.assertEqual(plain.out, "")

    def testNamesInBracketsAreTakenAsTheyAre(self):
        names = ["[x,y]", "[2024]", "[]", "[[a]]", "a]", "[a]\x1f", "a\x1f"]
        for mark in ((), ("--",)):
            done = self.run_program("upload", "--scope", "[s]", "--tag", "[a,b]", "--json", *IDENTITY,
                                    *mark, *names)
            self.assertEqual(done.status, 1, done.err)
            self.assertEqual([event["file"] for event in done.named("failed")], names)
        settings = self.run_program("config", "--json", "--user-id", "[7]", "--proxy=[::1]").named("setting")
        self.assertEqual({event["key"]: event["value"] for event in settings}["user_id"], "[7]")
        self.assertEqual({event["key"]: event["value"] for event in settings}["proxy"], "[::1]")

    def testFileTooLargeForMemoryIsNamedAndTheOthersGoOn(self):
        big = self.file("big")
        os.truncate(big, 1 << 40)
        for arguments in (("upload",), ("background",), ("background-image", "--item-id", "7")):
            done = self.run_program(*arguments, big, "missing", "--scope", "s", *IDENTITY)
            self.assertEqual(done.status, 1)
            self.assertEqual(done.err.splitlines()[0],
                             f"qxuploader: {big} is too large to hold in memory")
            self.assertIn("missing could not be read", done.err)

    def testUnreadableDirectoryIsNamedAndTheOthersGoOn(self):
        for name in ("a", "e", "z"):
            os.truncate(self.file(f"photos/{name}/big"), 1 << 40)  # The refusal shows that the file was found.
        closed = self.home / "photos/e/closed"
        closed.mkdir(0)
        # Permissions do not stop the superuser as long as it has these capabilities.
        as_others = (["setpriv", "--bounding-set=-dac_override,-dac_read_search"]
                     if os.geteuid() == 0 else [])
        done = subprocess.run([*as_others, PROGRAM, "background", self.home / "photos", "--scope", "s",
                               "--json", *IDENTITY], env=self.environment, text=True,
                              capture_output=True, timeout=PATIENCE)
        failed = [event["file"] for event in map(json.loads, done.stdout.splitlines())
                  if event["event"] == "failed"]
        self.assertEqual(failed, [str(closed), *(f"{self.home}/photos/{name}/big"
                                                 for name in ("a", "e", "z"))], done.stderr)
        self.assertEqual(done.returncode, 1)

    def testWithoutANetworkTheFileStaysStoredAndTheRunEnds(self):
        done = subprocess.run(
            ["unshare", "--net", *([] if os.geteuid() == 0 else ["--map-root-user"]), PROGRAM, "background",
             self.file("a.jpg"), "--scope", "s", *IDENTITY], env=self.environment, text=True, capture_output=True,
            timeout=PATIENCE)
        self.assertEqual((done.returncode, done.stderr),
                         (0, "qxuploader: no network; what was handed over stays stored\n"))
        self.assertIn("0 files uploaded, 0 failed, 1 stored", done.stdout)

    def testUnreachableBackendFailsWithAdvice(self):
        done = self.run_program("upload", self.file("a.jpg"), "--scope", "s", *IDENTITY)
        self.assertEqual(done.status, 1)
        self.assertRegex(done.err, r"upload of .*/a\.jpg failed: .*; check that backend")
        self.assertNotIn("\x1b", done.err)


if __name__ == "__main__":
    unittest.main()
