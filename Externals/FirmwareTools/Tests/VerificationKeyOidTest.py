#!/usr/bin/env python3
"""Every object identifier the verification key check compares with is the DER
encoding of the dotted name it stands for. The encodings are computed here from
the dotted names (and, where openssl is given, compared with openssl's own), so
a misencoded identifier, which silently matches nothing, fails here.

  VerificationKeyOidTest.py <VerificationKeyCheck.py> [<openssl>]
"""
import ast
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = ""
OPENSSL = ""

SHA2 = "2.16.840.1.101.3.4.2."
# Each constant of the check that holds identifiers, by what it stands for: a dotted name, a list of
# them for a tuple, a dict for a table keyed by identifiers; None for bytes that are no identifier.
EXPECTED = {
    "RSA_OID": "1.2.840.113549.1.1.1",  # rsaEncryption
    "RSA_OIDS": ["1.2.840.113549.1.1.1", "1.2.840.113549.1.1.10"],  # and RSASSA-PSS
    # ANSI X9.62 (elliptic curves), Edwards curves, ANSI X9.57 (DSA)
    "OTHER_KEY_OID_PREFIXES": ["1.2.840.10045", "1.3.101", "1.2.840.10040"],
    # PKCS#5, PKCS#12's password-based encryption
    "ENCRYPTION_OID_PREFIXES": ["1.2.840.113549.1.5", "1.2.840.113549.1.12.1"],
    "PKCS7_OID_PREFIX": "1.2.840.113549.1.7",
    "PBES2_OID": "1.2.840.113549.1.5.13",
    "PBKDF2_OID": "1.2.840.113549.1.5.12",
    "SCRYPT_OID": "1.3.6.1.4.1.11591.4.11",
    "MAC_DIGESTS": {"1.3.14.3.2.26": "sha1", SHA2 + "4": "sha224", SHA2 + "1": "sha256", SHA2 + "2": "sha384",
                    SHA2 + "3": "sha512", SHA2 + "5": "sha512_224", SHA2 + "6": "sha512_256"},
    "PKCS7_DATA_OID": "1.2.840.113549.1.7.1",
    "PKCS12_PBE_OID_PREFIX": "1.2.840.113549.1.12.1",
    "PVK_MAGIC": None,
}


def encoded(dotted):
    """The content octets of the DER encoding of an object identifier (X.690 8.19)."""
    arcs = [int(arc) for arc in dotted.split(".")]
    subidentifiers = [40 * arcs[0] + arcs[1]] + arcs[2:]
    out = bytearray()
    for value in subidentifiers:
        septets = [value & 0x7F]
        value >>= 7
        while value:
            septets.append(0x80 | (value & 0x7F))
            value >>= 7
        out += bytes(reversed(septets))
    return bytes(out)


def expected_value(stands_for):
    if isinstance(stands_for, str):
        return encoded(stands_for)
    if isinstance(stands_for, list):
        return tuple(encoded(dotted) for dotted in stands_for)
    return {encoded(dotted): name for dotted, name in stands_for.items()}


def dotted_names(stands_for):
    if isinstance(stands_for, str):
        return [stands_for]
    return list(stands_for or [])


class ObjectIdentifiers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        found = importlib.util.spec_from_file_location("verification_key_check", SCRIPT)
        cls.check = importlib.util.module_from_spec(found)
        found.loader.exec_module(cls.check)
        with open(SCRIPT, encoding="utf-8") as source:
            cls.tree = ast.parse(source.read(), SCRIPT)

    def test_each_identifier_is_the_encoding_of_its_dotted_name(self):
        for name, stands_for in EXPECTED.items():
            if stands_for is None:
                continue
            with self.subTest(name=name):
                self.assertEqual(getattr(self.check, name), expected_value(stands_for))

    def test_every_hex_constant_of_the_check_is_in_the_table(self):
        # An identifier added to the check, or written where it is compared, must be named here.
        named = set()
        for statement in self.tree.body:
            if isinstance(statement, ast.Assign) and len(statement.targets) == 1 \
                    and isinstance(statement.targets[0], ast.Name):
                named.update(id(node) for node in ast.walk(statement.value))
                if any(self.is_hex(node) for node in ast.walk(statement.value)):
                    self.assertTrue(statement.targets[0].id in EXPECTED,
                                    "%s is not in the table here" % statement.targets[0].id)
        for node in ast.walk(self.tree):
            if self.is_hex(node):
                self.assertTrue(id(node) in named, "bytes.fromhex outside a named constant, line %d" % node.lineno)

    def test_the_encodings_here_are_openssls(self):
        if not OPENSSL:
            self.skipTest("no openssl given")
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "oid.der")
            for stands_for in EXPECTED.values():
                for dotted in dotted_names(stands_for):
                    with self.subTest(dotted=dotted):
                        subprocess.run([OPENSSL, "asn1parse", "-genstr", "OID:" + dotted, "-noout", "-out", out],
                                       check=True, stdout=subprocess.DEVNULL)
                        with open(out, "rb") as der:
                            content = der.read()
                        self.assertEqual(content[0], 6)
                        self.assertEqual(content[2:], encoded(dotted))

    @staticmethod
    def is_hex(node):
        return isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr == "fromhex"


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SCRIPT = sys.argv[1]
    OPENSSL = sys.argv[2] if len(sys.argv) > 2 else ""
    unittest.main(argv=sys.argv[:1], verbosity=2)
