"""Messages show an address that cannot be used without the password in it."""
import os
import unittest

from Support import ProgramTest

IDENTITY = ("--user-id", "7", "--token", "t")


class Address(ProgramTest):
    def expectNoPassword(self, done, shown):
        self.assertEqual(done.status, 2, done.err)
        self.assertIn(shown, done.err)
        self.assertNotIn("sesame", done.out + done.err)

    def testMalformedAddressIsNamedWithoutItsPassword(self):
        for address, shown in (("htps://me:sesame@host", "htps://***@host"),
                               ("https:/me:sesame@host", "***@host"),
                               ("me:sesame@host", "***@host"),
                               ("https://me:sesame@host:port", "https://***@host:port"),
                               ("https://me:ses/sesame@host", "https://***@host")):
            for key in ("backend", "upload_server", "store"):
                given = {"backend": "http://127.0.0.1:9"} | {key: address}
                flags = [part for name, value in given.items()
                         for part in ("--" + name.replace("_", "-"), value)]
                done = self.run_program("upload", "a", "--scope", "s", *IDENTITY, *flags)
                self.expectNoPassword(done, f'{key} is "{shown}", not an http')

    def testMalformedAddressOfTheFileIsNamedWithoutItsPassword(self):
        path = self.file("named.toml", b'backend = "htps://me:sesame@host"\n')
        os.chmod(path, 0o600)
        done = self.run_program("upload", "a", "--scope", "s", *IDENTITY, "--config", path)
        self.expectNoPassword(done, f'{path}: backend is "htps://***@host", not an http')

    def testConfigShowsMalformedAddressesWithoutTheirPasswords(self):
        for address in ("https:/me:sesame@host", "me:sesame@host", "https://me:a/sesame@host"):
            for flag in ("--backend", "--upload-server", "--store", "--proxy"):
                for form in ((), ("--json",)):
                    done = self.run_program("config", *form, flag, address)
                    self.assertIn("***@host", done.out)
                    self.assertNotIn("sesame", done.out + done.err)


if __name__ == "__main__":
    unittest.main()
