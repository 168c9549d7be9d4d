"""The sources of settings, and which source has precedence."""
import os
import unittest

from Support import ProgramTest


class Settings(ProgramTest):
    def settings(self, *arguments, **environment):
        done = self.run_program("config", "--json", *arguments, **environment)
        self.assertEqual(done.status, 0, done.err)
        return {event["key"]: event for event in done.named("setting")}

    def config(self, text, name=".config/qxuploader/config.toml"):
        path = self.file(name, text.encode())
        os.chmod(path, 0o600)
        return path

    def testFlagWinsOverEnvironmentOverFileOverBuiltIn(self):
        path = self.config('backend = "http://file"\nuser_id = "file"\nstore = "http://file-store"\n')
        found = self.settings("--backend", "http://flag", QXUPLOADER_BACKEND="http://environment",
                              QXUPLOADER_USER_ID="environment")
        self.assertEqual((found["backend"]["value"], found["backend"]["origin"]),
                         ("http://flag", "--backend"))
        self.assertEqual((found["user_id"]["value"], found["user_id"]["origin"]),
                         ("environment", "QXUPLOADER_USER_ID"))
        self.assertEqual((found["store"]["value"], found["store"]["origin"]),
                         ("http://file-store", path))
        self.assertEqual((found["environment"]["value"], found["environment"]["origin"]),
                         ("production", "built in"))
        self.assertIsNone(found["proxy"]["value"])

    def testXdgConfigHomeNamesTheFolder(self):
        self.config('user_id = "7"\n', "elsewhere/qxuploader/config.toml")
        found = self.settings(XDG_CONFIG_HOME=str(self.home / "elsewhere"))
        self.assertEqual(found["user_id"]["value"], "7")

    def testConfigFlagReplacesTheUsersFile(self):
        self.config('user_id = "own"\nbackend = "http://own"\n')
        found = self.settings("--config", self.config('user_id = "named"\n', "named.toml"))
        self.assertEqual(found["user_id"]["value"], "named")
        self.assertIsNone(found["backend"]["value"])

    def testTokensAndPasswordsAreMasked(self):
        for arguments in ((), ("--json",)):
            done = self.run_program("config", *arguments, QXUPLOADER_TOKEN="0123456789abcdef0123",
                                    QXUPLOADER_PROXY="http://me:sesame@proxy:3128")
            self.assertNotIn("23456789abcdef", done.out)
            self.assertNotIn("sesame", done.out)
            self.assertIn("01***", done.out)
            self.assertIn("http://***@proxy:3128", done.out)

    def testPasswordsOfAnyShapeAreMasked(self):
        for address, shown in (("http://me:pa@ss@proxy:1", "http://***@proxy:1"),
                               ("http://me:pa/ss@proxy:1", "http://***@proxy:1"),
                               ("me:pa@ss@proxy:1", "***@proxy:1"),
                               ("http://proxy:1", "http://proxy:1")):
            self.assertEqual(self.settings("--proxy", address)["proxy"]["value"], shown)
        found = self.settings("--backend", "https://me:p@ss@host/a@b", "--user-id", "me@example.com")
        self.assertEqual(found["backend"]["value"], "https://***@host/a@b")
        self.assertEqual(found["user_id"]["value"], "me@example.com")

    def testDocumentsDirectoryInForceIsShown(self):
        del self.environment["QXUPLOADER_DOCUMENTS"]
        for arguments in ((), ("--documents", "")):
            documents = self.settings(*arguments)["documents"]
            self.assertEqual((documents["value"], documents["origin"]),
                             (f"{self.home}/.local/share/qxawsuploader", "default"))
        documents = self.settings(XDG_DATA_HOME="/data")["documents"]
        self.assertEqual(documents["value"], "/data/qxawsuploader")

    def testConfigFlagWithADirectoryIsWrongUsage(self):
        done = self.run_program("config", "--config", self.home)
        self.assertEqual((done.status, done.out), (2, ""))
        self.assertIn(f"{self.home} is a directory, not a configuration file", done.err)

    def testMistakesInTheFileAreNamedWithFileAndReason(self):
        for text, reason in (("user_id = 7\n", '"user_id" is not a text'),
                             ('usr_id = "7"\n', 'no setting is named "usr_id"'),
                             ("user_id = \n", ":1:"),
                             ('environment = "live"\n', 'environment is "live"')):
            path = self.config(text)
            done = self.run_program("config")
            self.assertEqual(done.status, 2)
            self.assertIn(path, done.err)
            self.assertIn(reason, done.err)

    def testMissingConfigFileIsWrongUsage(self):
        done = self.run_program("config", "--config", "nowhere.toml")
        self.assertEqual(done.status, 2)
        self.assertIn("nowhere.toml", done.err)

    def testReadableTokenFileIsWarnedAbout(self):
        path = self.config('token = "secret"\n')
        self.assertNotIn("chmod", self.run_program("config").err)
        os.chmod(path, 0o644)
        self.assertIn("chmod 600", self.run_program("config").err)

    def answered_token(self, *arguments, **environment):
        """The token that a transfer would use. `actions` starts with it and needs no network."""
        done = self.run_program("upload", "nothing", "--scope", "s", "--user-id", "7", *arguments,
                                **environment)
        return done

    def testFailingTokenCommandSaysSo(self):
        done = self.answered_token("--token-command", "exit 3")
        self.assertEqual(done.status, 1)
        self.assertIn("--token-command failed with exit status 3", done.err)

    def testSilentTokenCommandSaysSo(self):
        done = self.answered_token(QXUPLOADER_TOKEN_COMMAND="true")
        self.assertEqual(done.status, 1)
        self.assertIn("QXUPLOADER_TOKEN_COMMAND printed nothing", done.err)

    def testTokenCloserToTheCommandLineWins(self):
        marker = self.home / "ran"
        command = f"touch {marker}; echo token"
        self.answered_token("--token", "given", QXUPLOADER_TOKEN_COMMAND=command)
        self.assertFalse(marker.exists())
        self.answered_token("--token-command", command, QXUPLOADER_TOKEN="given")
        self.assertTrue(marker.exists())


if __name__ == "__main__":
    unittest.main()
