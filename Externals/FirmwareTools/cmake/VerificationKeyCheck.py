#!/usr/bin/env python3
"""The configure-time check of the firmware containers' verification key.

The key must be a 4096-bit RSA key whose private half nobody can compute from
what the project has published: not the key of a private key kept in the
source tree (in any format a toolkit reads by default, found by content, not
by name), no modulus sharing a prime with one of those, with a public key or
certificate in the tree (the greatest common divisor of two moduli factors
both) or with a retired key listed in RetiredModuli.txt, and no modulus that
the cheap standard tests factor. Keys are compared by their numbers, never by
their bytes: BER allows many encodings of one key, and the same modulus under
another exponent is still signed by the same private key.

  VerificationKeyCheck.py <key> <source tree> <retired moduli> [<openssl>]

Prints what it passed over or could not read, one line each; a refusal goes
to the standard error with exit status 1.
"""
import base64
import binascii
import itertools
import math
import os
import re
import stat
import subprocess
import sys

BITS_WANTED = 4096
SIZE_CAP = 1 << 20
RSA_OID = bytes.fromhex("2a864886f70d010101")
# Keys a toolkit reads as RSA keys: rsaEncryption and RSASSA-PSS.
RSA_OIDS = (RSA_OID, bytes.fromhex("2a864886f70d01010a"))
# Elliptic-curve, Edwards-curve and DSA keys.
OTHER_KEY_OID_PREFIXES = (bytes.fromhex("2a8648ce3d"), bytes.fromhex("2b65"), bytes.fromhex("2a8648ce38"))
# Password-based encryption schemes of PKCS#5 and PKCS#12.
ENCRYPTION_OID_PREFIXES = (bytes.fromhex("2a864886f70d0105"), bytes.fromhex("2a864886f70d010c01"))
# The content types of PKCS#7, which a PKCS#12 file starts with.
PKCS7_OID_PREFIX = bytes.fromhex("2a864886f70d0107")
KEY_FILE_SUFFIXES = (".der", ".pem", ".key", ".crt", ".cer", ".cert", ".p12", ".pfx", ".pub", ".p8", ".pk8",
                     ".csr", ".p7b", ".ppk")
TRIAL_DIVISION_BOUND = 1 << 18
FERMAT_STEPS = 20000
# The squares modulo 64, which spare most square roots in Fermat's method.
SQUARES_MOD_64 = frozenset(i * i % 64 for i in range(64))
# Keys nest a few levels; far deeper nesting is no key.
MAX_DEPTH = 64


class Malformed(Exception):
    pass


class Refused(Exception):
    pass


# BER elements: (tag, content start, content end, end of element); lengths may
# take any valid form, indefinite ones on constructed elements only.
def element(data, pos, limit, depth=0):
    if depth > MAX_DEPTH:
        raise Malformed("elements nested too deeply")
    if pos + 2 > limit:
        raise Malformed("it ends inside an element")
    tag = data[pos]
    if tag & 0x1F == 0x1F:
        raise Malformed("a multi-byte tag")
    length = data[pos + 1]
    pos += 2
    if length == 0x80:
        if not tag & 0x20:
            raise Malformed("an indefinite length on a primitive element")
        start = pos
        while True:
            if pos + 2 > limit:
                raise Malformed("it ends inside an element")
            if data[pos] == 0 and data[pos + 1] == 0:
                return tag, start, pos, pos + 2
            pos = element(data, pos, limit, depth + 1)[3]
    if length == 0xFF:
        raise Malformed("a reserved length form")
    if length > 0x80:
        count = length - 0x80
        if pos + count > limit:
            raise Malformed("it ends inside an element")
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    if pos + length > limit:
        raise Malformed("an element longer than what holds it")
    return tag, pos, pos + length, pos + length


def children(data, start, end):
    out = []
    while start < end:
        child = element(data, start, end)
        out.append(child)
        start = child[3]
    return out


def unsigned(data, child):
    tag, start, end, _ = child
    if tag != 2:
        raise Malformed("tag %d where 2 belongs" % tag)
    if start == end:
        raise Malformed("an empty integer")
    if data[start] & 0x80:
        raise Malformed("a negative integer")
    return int.from_bytes(data[start:end], "big")


def expect(child, tag):
    if child[0] != tag:
        raise Malformed("tag %d where %d belongs" % (child[0], tag))


def verification_key(data):
    """The RSA public key of an X.509 SubjectPublicKeyInfo, read strictly."""
    outer = element(data, 0, len(data))
    expect(outer, 0x30)
    parts = children(data, outer[1], outer[2])
    if len(parts) != 2:
        raise Malformed("more content than its structure holds" if len(parts) > 2 else "it ends inside an element")
    algorithm, bits = parts
    expect(algorithm, 0x30)
    fields = children(data, algorithm[1], algorithm[2])
    if not fields:
        raise Malformed("it ends inside an element")
    expect(fields[0], 6)
    if data[fields[0][1]:fields[0][2]] != RSA_OID:
        raise Malformed("an algorithm other than RSA")
    if len(fields) > 2 or (len(fields) == 2 and (fields[1][0] != 5 or fields[1][1] != fields[1][2])):
        raise Malformed("RSA parameters other than NULL")
    expect(bits, 3)
    if bits[1] == bits[2] or data[bits[1]] != 0:
        raise Malformed("a public key that is no whole number of bytes")
    inner = data[bits[1] + 1:bits[2]]
    sequence = element(inner, 0, len(inner))
    expect(sequence, 0x30)
    numbers = children(inner, sequence[1], sequence[2])
    if len(numbers) != 2:
        raise Malformed("no RSA public key")
    n, e = (unsigned(inner, child) for child in numbers)
    if sequence[3] != len(inner):
        raise Malformed("data after the public key")
    if outer[3] != len(data):
        raise Malformed("data after the key")
    return n, e


class Findings:
    """What one file holds: RSA keys private and public, and whether it is encrypted."""

    def __init__(self):
        self.private = []  # dicts of the key's numbers
        self.public = []  # moduli
        self.encrypted = False
        self.other_algorithm = False
        self.malformed = None  # why the file, DER by its first byte, is not
        self.needs_openssl = False  # a PKCS#12 file, when there is no openssl to read it


def private_numbers(data, fields):
    values = [unsigned(data, child) for child in fields[:9]]
    key = {"n": values[1], "e": values[2], "exponents": [values[3], values[6], values[7]],
           "primes": [values[4], values[5]]}
    if len(fields) > 9 and fields[9][0] == 0x30:
        for info in children(data, fields[9][1], fields[9][2]):
            numbers = children(data, info[1], info[2])
            if len(numbers) >= 2:
                key["primes"].append(unsigned(data, numbers[0]))
                key["exponents"].append(unsigned(data, numbers[1]))
    return key


def walk(data, node, found, top, depth=0):
    """Looks for RSA keys in a BER element and everything nested in it."""
    try:
        if depth > MAX_DEPTH:
            raise Malformed("elements nested too deeply")
        walk_element(data, node, found, top, depth)
    except Malformed:
        pass


def walk_element(data, node, found, top, depth):
    tag, start, end, _ = node
    if tag in (0x04, 0x03):
        # An octet or bit string may hold DER of its own (PKCS#8, a
        # certificate's key, a PKCS#12 bag).
        inner = data[start + (1 if tag == 0x03 else 0):end]
        if inner[:1] in (b"\x30", b"\x31"):
            try:
                child = element(inner, 0, len(inner))
                if child[3] == len(inner):
                    walk(inner, child, found, False, depth + 1)
            except Malformed:
                pass
        return
    if not tag & 0x20:
        return
    fields = children(data, start, end)
    tags = [child[0] for child in fields]
    if tag == 0x30 and len(fields) >= 9 and tags[:9] == [2] * 9 and unsigned(data, fields[0]) in (0, 1):
        found.private.append(private_numbers(data, fields))
        return
    if tag == 0x30 and top and tags == [2, 2]:
        found.public.append(unsigned(data, fields[0]))
        return
    if tag == 0x30 and len(fields) == 2 and tags == [0x30, 0x04]:
        algorithm = children(data, fields[0][1], fields[0][2])
        if algorithm and algorithm[0][0] == 6:
            oid = data[algorithm[0][1]:algorithm[0][2]]
            if oid.startswith(ENCRYPTION_OID_PREFIXES):
                found.encrypted = True
                return
    if tag == 0x30 and len(fields) >= 2 and tags[0] == 0x30 and tags[1] == 0x03:
        algorithm = children(data, fields[0][1], fields[0][2])
        if algorithm and algorithm[0][0] == 6 and len(algorithm) <= 2:
            if data[algorithm[0][1]:algorithm[0][2]] in RSA_OIDS:
                bits = data[fields[1][1] + 1:fields[1][2]]
                key = element(bits, 0, len(bits))
                numbers = children(bits, key[1], key[2])
                if key[0] == 0x30 and len(numbers) == 2:
                    found.public.append(unsigned(bits, numbers[0]))
                return
            found.other_algorithm = True
            return
    for child in fields:
        if child[0] == 6 and data[child[1]:child[2]].startswith(OTHER_KEY_OID_PREFIXES):
            found.other_algorithm = True
        walk(data, child, found, False, depth + 1)


def read_der(data, found):
    node = element(data, 0, len(data))
    walk(data, node, found, True)


def is_pkcs12(data):
    try:
        node = element(data, 0, len(data))
        fields = children(data, node[1], node[2])
        if len(fields) < 2 or unsigned(data, fields[0]) != 3 or fields[1][0] != 0x30:
            return False
        content = children(data, fields[1][1], fields[1][2])
        return bool(content) and content[0][0] == 6 and data[content[0][1]:content[0][2]].startswith(
            PKCS7_OID_PREFIX)
    except Malformed:
        return False


def ssh_fields(blob):
    out = []
    pos = 0
    while pos + 4 <= len(blob):
        size = int.from_bytes(blob[pos:pos + 4], "big")
        if pos + 4 + size > len(blob):
            break
        out.append(blob[pos + 4:pos + 4 + size])
        pos += 4 + size
    return out, pos


def ssh_public(blob, found):
    fields, _ = ssh_fields(blob)
    if len(fields) >= 3 and fields[0] == b"ssh-rsa":
        found.public.append(int.from_bytes(fields[2], "big"))
    elif fields:
        found.other_algorithm = True


def read_openssh(blob, found):
    magic = b"openssh-key-v1\0"
    if not blob.startswith(magic):
        return
    blob = blob[len(magic):]
    # Cipher, key derivation and its options, then the count of keys.
    fields, _ = ssh_fields(blob)
    if len(fields) < 3:
        return
    cipher = fields[0]
    rest = blob[sum(4 + len(field) for field in fields[:3]):]
    count = int.from_bytes(rest[:4], "big")
    keys, _ = ssh_fields(rest[4:])
    for public in keys[:count]:
        ssh_public(public, found)
    if cipher != b"none":
        found.encrypted = True
        return
    if len(keys) <= count:
        return
    secret = keys[count]
    parts, _ = ssh_fields(secret[8:])
    if len(parts) >= 7 and parts[0] == b"ssh-rsa":
        n, e, d, _, p, q = (int.from_bytes(part, "big") for part in parts[1:7])
        found.private.append({"n": n, "e": e, "exponents": [d], "primes": [p, q]})


PUTTY = re.compile(rb"^PuTTY-User-Key-File-\d+: *(\S+)", re.M)
PEM = re.compile(rb"-----BEGIN ([A-Z0-9 #]+)-----(.*?)-----END \1-----", re.S)
SSH2_PUBLIC = re.compile(rb"---- BEGIN SSH2 PUBLIC KEY ----(.*?)---- END SSH2 PUBLIC KEY ----", re.S)
SSH_PUBLIC = re.compile(rb"(?:^|\s)ssh-rsa\s+([A-Za-z0-9+/]+=*)")


def read_putty(data, start, found):
    """A PuTTY key file: its header lines, the public and private parts as counted base64 lines."""
    lines = data[start:].splitlines()[1:]
    fields, blobs = {}, {}
    index = 0
    while index < len(lines):
        name, _, value = lines[index].partition(b":")
        name, value = name.strip(), value.strip()
        index += 1
        if name.startswith(b"PuTTY-User-Key-File"):
            break
        fields[name] = value
        if name in (b"Public-Lines", b"Private-Lines") and value.isdigit():
            count = int(value)
            blobs[name] = b"".join(line.strip() for line in lines[index:index + count])
            index += count
    try:
        public = base64.b64decode(blobs.get(b"Public-Lines", b""), validate=True)
        secret = base64.b64decode(blobs.get(b"Private-Lines", b""), validate=True)
    except (binascii.Error, ValueError):
        return
    ssh_public(public, found)
    if fields.get(b"Encryption", b"none") != b"none":
        found.encrypted = True
        return
    keys, _ = ssh_fields(public)
    parts, _ = ssh_fields(secret)
    if len(keys) >= 3 and keys[0] == b"ssh-rsa" and len(parts) >= 3:
        d, p, q = (int.from_bytes(part, "big") for part in parts[:3])
        found.private.append({"n": int.from_bytes(keys[2], "big"), "e": int.from_bytes(keys[1], "big"),
                              "exponents": [d], "primes": [p, q]})


def read_text(data, found):
    for match in PUTTY.finditer(data):
        read_putty(data, match.start(), found)
    for match in PEM.finditer(data):
        label, body = match.group(1), match.group(2)
        if label == b"ENCRYPTED PRIVATE KEY" or re.search(rb"Proc-Type:\s*4\s*,\s*ENCRYPTED", body):
            found.encrypted = True
            continue
        # RFC 1421 headers end at a blank line.
        lines = [line.strip() for line in body.splitlines()]
        if any(b":" in line for line in lines):
            lines = [line for line in lines if b":" not in line]
        try:
            der = base64.b64decode(b"".join(lines), validate=True)
        except (binascii.Error, ValueError):
            continue
        if label == b"OPENSSH PRIVATE KEY":
            read_openssh(der, found)
            continue
        try:
            read_der(der, found)
        except Malformed:
            pass
    for match in SSH2_PUBLIC.finditer(data):
        # RFC 4716 headers: "Tag: value", continued by a trailing backslash.
        lines, continued = [], False
        for line in match.group(1).splitlines():
            line = line.strip()
            header = continued or b":" in line
            continued = header and line.endswith(b"\\")
            if not header:
                lines.append(line)
        try:
            ssh_public(base64.b64decode(b"".join(lines), validate=True), found)
        except (binascii.Error, ValueError):
            pass
    for match in SSH_PUBLIC.finditer(data):
        try:
            ssh_public(base64.b64decode(match.group(1), validate=True), found)
        except (binascii.Error, ValueError):
            pass


def read_pkcs12(path, openssl, found):
    """A PKCS#12 file through the toolkit, with no password and with an empty one."""
    if not openssl:
        return False
    for extra in ([], ["-legacy"]):
        for password in (["-passin", "pass:"], ["-nomacver", "-passin", "pass:"]):
            try:
                result = subprocess.run([openssl, "pkcs12", "-in", path, "-nodes"] + password + extra,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            except OSError:
                return False
            except subprocess.TimeoutExpired:
                continue
            if result.returncode == 0:
                found.encrypted = False
                read_text(result.stdout, found)
                return True
    found.encrypted = True
    return True


def read_file(path, data, openssl):
    found = Findings()
    if any(mark in data for mark in (b"-----BEGIN ", b"ssh-rsa", b"---- BEGIN SSH2", b"PuTTY-User-Key-File")):
        read_text(data, found)
    if data[:1] == b"\x30":
        try:
            read_der(data, found)
        except Malformed as error:
            found.malformed = str(error)
        if is_pkcs12(data):
            if not read_pkcs12(path, openssl, found):
                found.needs_openssl = True
    return found


def tree_files(source_dir, skip):
    """The regular files of the tree but `skip` (an os.stat result); build trees are left out."""
    for folder, folders, files in os.walk(source_dir):
        at_top = folder == source_dir
        folders[:] = sorted(name for name in folders
                            if name != ".git" and not (at_top and name == "build")
                            and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt")))
        for name in sorted(files):
            path = os.path.join(folder, name)
            try:
                info = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(info.st_mode) or info.st_size > SIZE_CAP or os.path.samestat(info, skip):
                continue
            yield path


def small_primes(bound):
    sieve = bytearray([1]) * bound
    sieve[0:2] = b"\0\0"
    for i in range(2, math.isqrt(bound) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytes(len(range(i * i, bound, i)))
    return list(itertools.compress(range(bound), sieve))


def probably_prime(n):
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for base in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        x = pow(base, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def integer_root(n, k):
    x = 1 << -(-n.bit_length() // k)
    while True:
        y = ((k - 1) * x + n // x ** (k - 1)) // k
        if y >= x:
            return x
        x = y


def cheap_factoring(n):
    """Why the modulus's factors follow from it alone, or None."""
    primes = small_primes(TRIAL_DIVISION_BOUND)
    for p in primes:
        if n % p == 0:
            return "the factor %d" % p
    if probably_prime(n):
        return "it is prime"
    # A root has no factor below the trial bound, so its exponent is small.
    for k in primes:
        if k > n.bit_length() // (TRIAL_DIVISION_BOUND.bit_length() - 1):
            break
        if integer_root(n, k) ** k == n:
            return "a perfect power"
    a = math.isqrt(n)
    if a * a < n:
        a += 1
    b2 = a * a - n
    for _ in range(FERMAT_STEPS):
        if b2 & 63 in SQUARES_MOD_64:
            b = math.isqrt(b2)
            if b * b == b2:
                return "two primes close together"
        b2 += 2 * a + 1
        a += 1
    return None


def exponent_fits(n, exponents, public_exponents):
    """True when one of the private exponents (d, or d modulo p - 1) works for n."""
    for x in exponents:
        # The exponents of a key of n are below n; a longer one only costs time.
        if x <= 1 or x.bit_length() > BITS_WANTED:
            continue
        for e in public_exponents:
            if 1 < e < n and math.gcd(pow(2, e * x, n) - 2, n) > 1:
                return True
    return False


def retired_moduli(path):
    out = []
    try:
        with open(path) as listing:
            for number, line in enumerate(listing, 1):
                line = line.strip()
                if line and not line.startswith("#"):
                    out.append(int(line, 16))
    except OSError as error:
        raise Refused("%s: the list of retired moduli cannot be read (%s)." % (path, error.strerror))
    except ValueError:
        raise Refused("%s:%d: not a hexadecimal modulus." % (path, number))
    return out


def check(key, source_dir, retired_path, openssl, report):
    try:
        with open(key, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise Refused("%s: cannot be read (%s)." % (key, error.strerror))
    try:
        n, e = verification_key(data)
    except Malformed as error:
        raise Refused("%s: not an RSA key this build can read (%s)." % (key, error))
    if n.bit_length() != BITS_WANTED:
        raise Refused("%s: a %d-bit RSA key. The verification key must be a %d-bit RSA key."
                      % (key, n.bit_length(), BITS_WANTED))
    if n % 2 == 0 or e % 2 == 0 or not 1 < e < n:
        raise Refused("%s: not a valid RSA public key (modulus and exponent must be odd, 1 < exponent < modulus)."
                      % key)
    own = " Name the public key of your own signing key."
    why = cheap_factoring(n)
    if why:
        raise Refused("%s: an RSA modulus whose factors follow from the key alone (%s)." % (key, why) + own)
    shown_list = os.path.normpath(retired_path)
    for modulus in retired_moduli(retired_path):
        if modulus == n:
            raise Refused("%s: the same RSA key as a retired key (%s), whose private half is in the project's "
                          "history." % (key, shown_list) + own)
        if math.gcd(modulus, n) > 1:
            raise Refused("%s: an RSA modulus with a prime factor of a retired key (%s), whose private half is in "
                          "the project's history." % (key, shown_list) + own)
    not_secret = " in the source tree, whose private half is not secret." + own
    encrypted = []
    for path in tree_files(source_dir, os.stat(key)):
        shown = os.path.relpath(path, source_dir)
        try:
            with open(path, "rb") as handle:
                content = handle.read(SIZE_CAP + 1)
        except OSError:
            continue
        found = read_file(path, content, openssl)
        for other in found.private:
            if other["n"] == n:
                raise Refused("%s: the same RSA key as %s" % (key, shown) + not_secret)
            if any(number > 1 and math.gcd(number, n) > 1 for number in [other["n"]] + other["primes"]):
                raise Refused("%s: an RSA modulus with a prime factor of %s" % (key, shown) + not_secret)
            # With its modulus there, the comparisons above cover the key.
            public_exponents = [other["e"]] if other["e"] > 1 else [e, 65537]
            if other["n"] <= 1 and exponent_fits(n, other["exponents"], public_exponents):
                raise Refused("%s: an RSA key whose private exponent is in %s" % (key, shown) + not_secret)
        for modulus in found.public:
            if modulus != n and 1 < math.gcd(modulus, n) < n:
                raise Refused("%s: an RSA modulus that shares a prime factor with the RSA key in %s in the source "
                              "tree: the greatest common divisor of the two moduli factors both." % (key, shown)
                              + own)
        if found.needs_openssl:
            # Without a password it is as open as any key file.
            raise Refused("%s: %s in the source tree is a PKCS#12 file, and there is no openssl to read it: install "
                          "openssl." % (key, shown))
        if found.encrypted:
            encrypted.append(shown)
        elif not found.private and not found.public and (path.lower().endswith(KEY_FILE_SUFFIXES)
                                                         or data_is_der(content)):
            reason = found.malformed or "no key structure"
            if found.other_algorithm:
                reason = "an algorithm other than RSA"
            report("%s: passed over, no RSA key (%s)" % (shown, reason))
    for shown in encrypted:
        report("%s: encrypted, not checked" % shown)
    report("a key hidden in program code or data cannot be checked, nor an encrypted one or one in a file over "
           "%d MiB: keep the signing key's private half out of the source tree and its history" % (SIZE_CAP >> 20))


def data_is_der(content):
    if content[:1] != b"\x30":
        return False
    try:
        return element(content, 0, len(content))[3] == len(content)
    except Malformed:
        return False


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write("usage: VerificationKeyCheck.py <key> <source tree> <retired moduli> [<openssl>]\n")
        return 2
    # A file name need not be valid text.
    sys.stdout.reconfigure(errors="backslashreplace")
    sys.stderr.reconfigure(errors="backslashreplace")
    key, source_dir, retired_path = argv[1:4]
    openssl = argv[4] if len(argv) == 5 else ""
    try:
        check(key, os.path.realpath(source_dir), retired_path, openssl, lambda line: print(line, flush=True))
    except Refused as refusal:
        sys.stderr.write("%s\n" % refusal)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
